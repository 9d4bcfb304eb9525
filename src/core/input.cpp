/*
 * Turns a command's input source (inline text, a file or standard input) into JSON values, compact
 * object text or request bodies. It also checks short text options and limit options. Each failure
 * is reported as a CliError with status 400. Every parser goes through source_text, which reads a
 * file into a string the caller owns and looks at inline and standard-input text where it already
 * is. The body and object-text paths first run json_scan::check and, when it passes, build compact
 * text through compact_rewrite. When the check fails, they rerun json::parse only to produce the
 * error. Mistakes in how the command was called carry the usage exit kind; unreadable or invalid
 * data carries the input kind.
 */
#include "core/input.hpp"

#include "core/file_read.hpp"
#include "core/json_scan.hpp"
#include "core/keys.hpp"

namespace velmora::input {

namespace {

// Used for mistakes in how the command was called (a missing or non-object input, empty text, an
// out-of-range limit), hence kUsage rather than kInput.
CliError caller_error(std::string_view code, std::string_view message) {
  return CliError(std::string(code), std::string(message), 400, ExitKind::kUsage);
}

CliError read_failed(const std::string& path, std::string reason) {
  return CliError("json_input_read_failed", "JSON input could not be read", 400, ExitKind::kInput)
      .with_detail("path", display_path(path))
      .with_detail("reason", std::move(reason));
}

}  // namespace

// Any source that is neither inline nor a file is reported as "stdin".
const char* source_name(const InputSource& source) {
  if (std::holds_alternative<Inline>(source)) return "inline";
  if (std::holds_alternative<File>(source)) return "file";
  return "stdin";
}

std::string display_path(std::string_view path) { return json::lossy_utf8(path); }

// Flags C0 controls and DEL byte by byte, plus the C1 controls U+0080..U+009F, whose UTF-8 form is
// 0xC2 followed by 0x80..0x9F. For example, "a\x7Fb" and "\xC2\x85" both return true. A lone 0xC2
// at the very end is not flagged.
bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

std::optional<InputSource> source_from_parts(const std::optional<std::string>& inline_text,
                                             const std::optional<std::string>& file_path,
                                             bool use_stdin) {
  // Inline text takes precedence over a file, and a file over standard input. If none is given,
  // the result is nullopt.
  if (inline_text) return InputSource{Inline{*inline_text}};
  if (file_path) return InputSource{File{*file_path}};
  if (use_stdin) return InputSource{Stdin{}};
  return std::nullopt;
}

Result<std::string> read_text_file(const std::string& path, std::uint64_t max_bytes,
                                   std::size_t spare) {
  auto text = file_read::read_whole(path, {.max_bytes = max_bytes, .spare = spare});
  // A file that is too large gets its own code and the limit, ahead of the generic read failure.
  if (!text && text.error().too_large) {
    return fail(CliError("json_input_too_large", "JSON input is too large", 400, ExitKind::kInput)
                    .with_detail("path", display_path(path))
                    .with_detail("reason", text.error().reason())
                    .with_detail("limit_bytes", max_bytes));
  }
  if (!text) return fail(read_failed(path, text.error().reason()));
  // Bytes that read without error but are not valid UTF-8 are reported as a read failure with that
  // reason.
  if (!json::is_valid_utf8(*text)) return fail(read_failed(path, "stream did not contain valid UTF-8"));
  return std::move(*text);
}

namespace {

// The text of the source: a file is read into `held`; inline text and standard input are
// looked at where they are, so a large body is not copied.
Result<std::string_view> source_text(const InputSource& source, const StdinText& stdin_text,
                                     std::string& held, std::size_t spare = 0) {
  // The view points into source, so it is valid only as long as source is.
  if (auto i = std::get_if<Inline>(&source)) return std::string_view(i->text);
  if (auto f = std::get_if<File>(&source)) {
    auto text = read_text_file(f->path, file_read::kMaxInputBytes, spare);
    if (!text) return fail(std::move(text.error()));
    held = std::move(*text);
    return std::string_view(held);
  }
  // A StdinText holding no value gives an empty view rather than an error.
  return stdin_text ? std::string_view(*stdin_text) : std::string_view();
}

CliError invalid_input(const InputSource& source, const json::ParseError& error) {
  return CliError("json_input_invalid", "JSON input is invalid", 400, ExitKind::kInput)
      .with_detail("source", source_name(source))
      .with_detail("reason", error.to_string());
}

// The compact form of the checked document `text`, with room for `spare` bytes more. Written
// in blocks, so that a large object's members are put in order without holding its text a
// second time; compact text is never longer than the text it comes from.
std::string compact_rewrite(std::string_view text, const json_scan::Layout& layout,
                            std::size_t spare) {
  // Collects every block that write_compact hands over. take returns true so that writing
  // continues.
  struct Collect final : json_scan::BlockSink {
    std::string compact;
    bool take(std::string_view block) override {
      compact.append(block);
      return true;
    }
  } collect;
  collect.compact.reserve(text.size() + spare);
  std::string last;
  // Whatever write_compact leaves in last is appended after all the blocks.
  json_scan::write_compact(text, layout, nullptr, last, collect);
  collect.compact.append(last);
  return std::move(collect.compact);
}

}  // namespace

Result<json::Value> parse(const InputSource& source, const StdinText& stdin_text) {
  std::string held;
  auto text = source_text(source, stdin_text, held);
  if (!text) return fail(std::move(text.error()));
  auto value = json::parse(*text);
  if (!value) return fail(invalid_input(source, value.error()));
  return std::move(*value);
}

Result<json::Body> parse_body(const InputSource& source, const StdinText& stdin_text) {
  std::string held;
  auto text = source_text(source, stdin_text, held);
  if (!text) return fail(std::move(text.error()));
  // A document that passes the check is compacted straight from its text, without building a tree.
  auto layout = json_scan::check(*text);
  if (!layout) {
    // The reader runs again only to say what is wrong and where.
    auto value = json::parse(*text);
    if (!value) return fail(invalid_input(source, value.error()));
    // The check may refuse text that the tree reader accepts. In that case the parsed value
    // becomes the body.
    return json::Body(std::move(*value));
  }
  return json::Body::compact_text(compact_rewrite(*text, *layout, 0));
}

namespace {

// The value of the source, which must be a JSON object (the caller's error when it is not).
Result<json::Value> parse_object(const InputSource& source, const StdinText& stdin_text,
                                 std::string_view not_object_code,
                                 std::string_view not_object_message) {
  auto value = parse(source, stdin_text);
  if (!value) return value;
  // A well-formed JSON value that is not an object counts as a mistake by the caller (kUsage), not
  // as bad input.
  if (!value->is_object()) return fail(caller_error(not_object_code, not_object_message));
  return value;
}

}  // namespace

Result<json::Value> parse_required_object(const std::optional<InputSource>& source,
                                          const StdinText& stdin_text, std::string missing_code,
                                          std::string missing_message, std::string not_object_code,
                                          std::string not_object_message) {
  if (!source) {
    // Having no source at all means a required body is missing. The reason detail is the same
    // fixed text used by the object-text variant.
    return fail(caller_error(missing_code, missing_message).with_detail("reason", kBodyOptionsReason));
  }
  return parse_object(*source, stdin_text, not_object_code, not_object_message);
}

Result<json::Value> parse_optional_object(const std::optional<InputSource>& source,
                                          const StdinText& stdin_text, std::string not_object_code,
                                          std::string not_object_message) {
  // No source gives an empty object rather than an error.
  if (!source) return json::Value::object();
  return parse_object(*source, stdin_text, not_object_code, not_object_message);
}

namespace {

Result<object_text::ObjectText> parse_object_text(const InputSource& source,
                                                  const StdinText& stdin_text,
                                                  std::string_view not_object_code,
                                                  std::string_view not_object_message) {
  std::string held;
  // kSpare bytes are reserved past a file's content, so the ObjectText can add to it in place.
  auto text = source_text(source, stdin_text, held, object_text::kSpare);
  if (!text) return fail(std::move(text.error()));
  auto layout = json_scan::check(*text);
  if (!layout) {
    // The reader runs again only to say what is wrong and where.
    auto value = json::parse(*text);
    if (!value) return fail(invalid_input(source, value.error()));
    if (!value->is_object()) return fail(caller_error(not_object_code, not_object_message));
    return object_text::ObjectText::from_value(*value);
  }
  // check has already found the text valid, so only the first non-whitespace byte needs looking
  // at. A document starting with anything but '{' is not an object. For example, "[1]" is refused
  // here.
  const std::size_t first = text->find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || (*text)[first] != '{')
    return fail(caller_error(not_object_code, not_object_message));
  std::vector<std::size_t> top_keys;
  // Text already in its compact form is sent as it came: a file's text where it was read.
  if (object_text::is_compact(*text, &top_keys)) {
    // A file's text already sits in held. Inline and stdin text are only viewed, so they are
    // copied into held with kSpare bytes of room.
    if (!std::holds_alternative<File>(source)) {
      held.reserve(text->size() + object_text::kSpare);
      held.assign(*text);
    }
    return object_text::ObjectText::from_compact(std::move(held), std::move(top_keys));
  }
  std::string compact = compact_rewrite(*text, *layout, object_text::kSpare);
  // Frees held's memory now that compact has its own text, so the input is not held twice.
  std::string().swap(held);
  if (object_text::is_compact(compact, &top_keys))
    return object_text::ObjectText::from_compact(std::move(compact), std::move(top_keys));
  // The rewrite always gives compact text; should it ever not, the tree says the same.
  auto value = json::parse(compact);
  if (!value) return fail(invalid_input(source, value.error()));
  return object_text::ObjectText::from_value(*value);
}

}  // namespace

Result<object_text::ObjectText> parse_required_object_text(
    const std::optional<InputSource>& source, const StdinText& stdin_text,
    std::string_view missing_code, std::string_view missing_message,
    std::string_view not_object_code, std::string_view not_object_message) {
  if (!source) {
    return fail(caller_error(missing_code, missing_message).with_detail("reason", kBodyOptionsReason));
  }
  return parse_object_text(*source, stdin_text, not_object_code, not_object_message);
}

Result<object_text::ObjectText> parse_optional_object_text(const std::optional<InputSource>& source,
                                                           const StdinText& stdin_text,
                                                           std::string_view not_object_code,
                                                           std::string_view not_object_message) {
  // No source gives a default-built ObjectText rather than an error.
  if (!source) return object_text::ObjectText();
  return parse_object_text(*source, stdin_text, not_object_code, not_object_message);
}

Result<std::vector<json::Value>> parse_jsonl_objects(const InputSource& source,
                                                     const StdinText& stdin_text) {
  std::string held;
  auto text = source_text(source, stdin_text, held);
  if (!text) return fail(std::move(text.error()));
  std::vector<json::Value> out;
  std::string_view rest = *text;
  std::uint64_t line_no = 0;
  while (!rest.empty()) {
    ++line_no;
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // The last line may lack a line feed. In that case rest becomes empty, which ends the loop.
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    // A trailing CR is removed only when a line feed followed it, so CRLF input parses line by
    // line.
    if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos) line.remove_suffix(1);
    line = keys::trim(line);
    if (line.empty()) continue;
    auto value = json::parse(line);
    auto line_error = [&](const char* message, std::string reason) {
      return CliError("jsonl_input_invalid", message, 400, ExitKind::kInput)
          .with_detail("source", source_name(source))
          .with_detail("line", line_no)
          .with_detail("reason", std::move(reason));
    };
    // The error names the line number and the source kind, but not the line's text.
    if (!value) return fail(line_error("JSONL input is invalid", value.error().to_string()));
    if (!value->is_object())
      return fail(line_error("JSONL batch lines must be JSON objects", "line must be an object"));
    out.push_back(std::move(*value));
  }
  return out;
}

Result<std::string> required_text(std::string_view code, std::string_view message,
                                  std::string_view field, std::string_view value) {
  // Text that is blank once keys::trim is applied counts as empty. Otherwise the trimmed text, not
  // the original, is returned.
  std::string_view trimmed = keys::trim(value);
  if (trimmed.empty()) {
    return fail(caller_error(code, message)
                    .with_detail("field", std::string(field))
                    .with_detail("reason", "must not be empty"));
  }
  return std::string(trimmed);
}

Result<std::optional<std::string>> optional_text(std::string_view code, std::string_view message,
                                                 std::string_view field,
                                                 const std::optional<std::string>& value) {
  // An absent value stays absent without error. A present value must be non-empty after trimming.
  if (!value) return std::optional<std::string>();
  auto t = required_text(code, message, field, *value);
  if (!t) return fail(std::move(t.error()));
  return std::optional<std::string>(std::move(*t));
}

Result<void> push_optional_text(json::Value& object, std::string_view code,
                                std::string_view message, std::string_view key,
                                const std::optional<std::string>& value) {
  if (!value) return {};
  // The key doubles as the field name in the error, and the trimmed text is what gets stored.
  auto t = required_text(code, message, key, *value);
  if (!t) return fail(std::move(t.error()));
  object.set(std::string(key), std::move(*t));
  return {};
}

Result<void> push_limit(json::Value& object, std::optional<std::uint32_t> limit,
                        std::uint32_t min, std::uint32_t max, std::string_view code,
                        std::string_view message, std::string_view reason) {
  if (!limit) return {};
  // min and max are both inclusive. With 1..100, for example, 0 and 101 fail while 100 is stored.
  if (*limit < min || *limit > max) {
    return fail(caller_error(code, message)
                    .with_detail("field", "limit")
                    .with_detail("reason", std::string(reason)));
  }
  object.set("limit", *limit);
  return {};
}

// Error for a failed read of standard input, with kInput and the reason passed in.
CliError stdin_read_failed(std::string reason) {
  return CliError("stdin_read_failed", "stdin could not be read", 400, ExitKind::kInput)
      .with_detail("reason", std::move(reason));
}

}  // namespace velmora::input
