#include "net/passthrough.hpp"

#include <algorithm>
#include <memory>

#include "core/huge_pages.hpp"
#include "core/json_scan.hpp"
#include "net/api_envelope.hpp"

namespace velmora::passthrough {

namespace {

// Room for the status added to "meta" and the final line feed, so that the output is
// allocated once.
constexpr std::size_t kOutputSlack = 64;

// What the rewrite of an object sets: "meta"."http_status" to the status, in the "meta" object
// there is, or in a new one in place of a missing "meta" or one that is no object. Never
// copied, as `top` points at `http_status`.
struct StatusMeta {
  explicit StatusMeta(std::uint16_t status)
      : code(std::to_string(status)), meta("{\"http_status\":" + code + "}") {}
  StatusMeta(const StatusMeta&) = delete;
  StatusMeta& operator=(const StatusMeta&) = delete;

  const std::string code;
  const std::string meta;
  const json_scan::Setting http_status{"http_status", code};
  const json_scan::Setting top{"meta", meta, &http_status};
};

// The compact rewrite of `body` with "meta"."http_status" set and a final line feed, made as
// it is checked; nothing when the body is not JSON.
std::optional<std::string> checked_object(std::string_view body, std::uint16_t status) {
  const StatusMeta meta(status);
  std::string out;
  out.reserve(body.size() + kOutputSlack);
  if (body.size() >= huge_pages::kWorthFrom) huge_pages::advise(out.data(), out.capacity());
  if (!json_scan::write_checked(body, out, &meta.top)) return std::nullopt;
  out.push_back('\n');
  return out;
}

bool starts_object(std::string_view body) {
  std::size_t at = body.find_first_not_of(" \t\r\n");
  return at != std::string_view::npos && body[at] == '{';
}

// The text to print for a value given outright: an object rewritten compactly with
// "meta"."http_status" set; the body unchanged for any other value.
std::string stdout_of_value(std::string_view body, std::uint16_t status, const json::Value& value) {
  if (!value.is_object()) return json_stdout(std::string(body));
  json::Value object = value;
  json::Value* meta = object.find("meta");
  if (!meta || !meta->is_object()) {
    object.set("meta", json::Value::object());
    meta = object.find("meta");
  }
  meta->set("http_status", status);
  return json_stdout(json::write_compact(object));
}

// Texts as large as an answer go out in pieces this large: few calls, each of them taken
// whole by a pipe's reader well before the next.
constexpr std::size_t kPiece = std::size_t{256} << 10;

// A printed answer, held once: its rewrite, or the body as received and the line feed it lacks.
class AnswerText final : public output::TextSource {
 public:
  AnswerText(std::string text, bool add_line_feed)
      : text_(std::move(text)), add_line_feed_(add_line_feed) {}

  std::expected<void, int> write(const output::BlockWriter& write) const override {
    const std::string_view text = text_;
    for (std::size_t at = 0; at < text.size(); at += kPiece)
      if (auto done = write(text.substr(at, kPiece)); !done) return done;
    if (add_line_feed_) return write("\n");
    return {};
  }

 private:
  std::string text_;
  bool add_line_feed_;
};

}  // namespace

const json::Value& RawApiResponse::value() const {
  if (!value_) {
    auto parsed =
        value_from_body_ ? json::parse(body) : std::expected<json::Value, json::ParseError>();
    value_ = parsed ? std::move(*parsed) : json::Value();
  }
  return *value_;
}

Result<RawApiResponse> RawApiResponse::decode(std::uint16_t status, std::string body) {
  if (api_envelope::is_blank(body)) {
    if (api_envelope::is_gateway_status(status))
      return fail(api_envelope::gateway_response_error(status, 0, "empty_response"));
    return fail(CliError("api_response_empty", "Velmora API response was empty", status,
                         ExitKind::kRemote));
  }
  RawApiResponse out;
  // An object is checked and rewritten for printing in one walk; anything else is printed as
  // it came and only checked.
  std::optional<std::string> printed;
  const bool valid = starts_object(body) ? (printed = checked_object(body, status)).has_value()
                                         : json_scan::is_valid(body);
  if (!valid) {
    // The reader tells where the fault lies.
    auto value = json::parse(body);
    return fail(api_envelope::invalid_json_response_error(
        status, body.size(), value ? std::string("invalid JSON") : value.error().to_string()));
  }
  out.status = status;
  out.body = std::move(body);
  out.value_from_body_ = true;
  if (printed) out.printed_ = std::move(*printed);
  return out;
}

ExitKind exit_kind_for_status(std::uint16_t status) {
  if (status < 400) return ExitKind::kSuccess;
  if (status == 401 || status == 403) return ExitKind::kAuth;
  return ExitKind::kRemote;
}

output::CommandOutput raw_json_output(const RawApiResponse& response) {
  return raw_json_output(RawApiResponse(response));
}

output::CommandOutput raw_json_output(RawApiResponse&& response) {
  const ExitKind kind = exit_kind_for_status(response.status);
  // A value given outright has no checked body to rewrite.
  if (!response.value_from_body())
    return output::CommandOutput::text(answer_stdout(response), kind);
  // The body is not held on once its rewrite is made.
  std::shared_ptr<const AnswerText> text;
  if (!response.printed_.empty()) {
    text = std::make_shared<const AnswerText>(std::move(response.printed_), false);
  } else {
    const bool ends_line = !response.body.empty() && response.body.back() == '\n';
    text = std::make_shared<const AnswerText>(std::move(response.body), !ends_line);
  }
  return output::CommandOutput::text(std::move(text), kind);
}

std::string answer_stdout(const RawApiResponse& answer) {
  if (!answer.value_from_body()) return stdout_of_value(answer.body, answer.status, answer.value());
  if (!answer.printed().empty()) return answer.printed();
  return json_stdout(answer.body);
}

std::string json_stdout_with_http_status(std::string_view body, std::uint16_t status) {
  if (starts_object(body))
    if (auto printed = checked_object(body, status)) return std::move(*printed);
  return json_stdout(std::string(body));
}

std::string json_stdout(std::string text) {
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  return text;
}

}  // namespace velmora::passthrough
