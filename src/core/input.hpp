#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/file_read.hpp"
#include "core/json.hpp"
#include "core/object_text.hpp"

// JSON bodies, JSON-lines batches and text values from the command line, checked with
// uniform errors. Standard input is read once by the top-level flow and handed in as text;
// nothing here reads it.
namespace velmora::input {

struct Inline {
  std::string text;
};
struct File {
  std::string path;
};
struct Stdin {};

using InputSource = std::variant<Inline, File, Stdin>;
using StdinText = std::optional<std::string>;

// "inline", "file" or "stdin".
const char* source_name(const InputSource& source);

std::optional<InputSource> source_from_parts(const std::optional<std::string>& inline_text,
                                             const std::optional<std::string>& file_path,
                                             bool use_stdin);

// Reads a whole file as UTF-8 text ("json_input_read_failed" with "path" and "reason"); a
// file (or a device, or a pipe) holding more than `max_bytes` is "json_input_too_large".
Result<std::string> read_text_file(const std::string& path,
                                   std::uint64_t max_bytes = file_read::kMaxInputBytes,
                                   std::size_t spare = 0);
Result<json::Value> parse(const InputSource& source, const StdinText& stdin_text);
// The same check for a body sent as it was given, kept as its compact text rather than a
// tree: the bytes sent are those `parse` then `json::write_compact` would give, and the
// errors are those of `parse`.
Result<json::Body> parse_body(const InputSource& source, const StdinText& stdin_text);

inline constexpr const char* kBodyOptionsReason = "provide --body-json, --body-file, or --body-stdin";

Result<json::Value> parse_required_object(const std::optional<InputSource>& source,
                                          const StdinText& stdin_text, std::string missing_code,
                                          std::string missing_message, std::string not_object_code,
                                          std::string not_object_message);
Result<json::Value> parse_optional_object(const std::optional<InputSource>& source,
                                          const StdinText& stdin_text, std::string not_object_code,
                                          std::string not_object_message);
// The same checks and errors for an object the program only looks up and adds members to,
// kept as its compact text rather than a tree (see object_text).
Result<object_text::ObjectText> parse_required_object_text(
    const std::optional<InputSource>& source, const StdinText& stdin_text,
    std::string_view missing_code, std::string_view missing_message,
    std::string_view not_object_code, std::string_view not_object_message);
Result<object_text::ObjectText> parse_optional_object_text(const std::optional<InputSource>& source,
                                                           const StdinText& stdin_text,
                                                           std::string_view not_object_code,
                                                           std::string_view not_object_message);
Result<std::vector<json::Value>> parse_jsonl_objects(const InputSource& source,
                                                     const StdinText& stdin_text);

Result<std::string> required_text(std::string_view code, std::string_view message,
                                  std::string_view field, std::string_view value);
Result<std::optional<std::string>> optional_text(std::string_view code, std::string_view message,
                                                 std::string_view field,
                                                 const std::optional<std::string>& value);
Result<void> push_optional_text(json::Value& object, std::string_view code,
                                std::string_view message, std::string_view key,
                                const std::optional<std::string>& value);
Result<void> push_limit(json::Value& object, std::optional<std::uint32_t> limit,
                        std::uint32_t min, std::uint32_t max, std::string_view code,
                        std::string_view message, std::string_view reason);

// "stdin_read_failed" for a failed read of standard input.
CliError stdin_read_failed(std::string reason);

// A path shown in error details: bytes that are not valid UTF-8 become U+FFFD.
std::string display_path(std::string_view path);

// True when UTF-8 text holds a control character: U+0000 to U+001F or U+007F to U+009F.
bool has_control(std::string_view text);

}  // namespace velmora::input
