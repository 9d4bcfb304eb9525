#include "net/passthrough.hpp"

#include <memory>

#include "core/json_scan.hpp"
#include "net/api_envelope.hpp"

namespace velmora::passthrough {

namespace {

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

// A printed answer, held once: the buffer it was received in, rewritten there or kept as it
// came, and the line feed it lacks.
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

// The printed form of a body, made in the body's own buffer: a JSON object rewritten
// compactly (keys in byte order) with "meta"."http_status" set and a final line feed, checked
// in the same walk; any other JSON unchanged, with the line feed it lacks. Nothing when the
// body is not JSON, `fault` (when given) telling why.
std::shared_ptr<const AnswerText> printed(std::string body, std::uint16_t status,
                                          json::ParseError* fault) {
  if (starts_object(body)) {
    const StatusMeta meta(status);
    if (!json_scan::compact_in_place(body, &meta.top, fault)) return nullptr;
    return std::make_shared<const AnswerText>(std::move(body), true);
  }
  if (auto refused = json_scan::fault_of(body)) {
    if (fault) *fault = std::move(*refused);
    return nullptr;
  }
  const bool ends_line = !body.empty() && body.back() == '\n';
  return std::make_shared<const AnswerText>(std::move(body), !ends_line);
}

// A copy of a body with the room printing it may need.
std::string copy_to_print(std::string_view body) {
  std::string copy;
  copy.reserve(body.size() + kPrintRoom);
  copy.append(body);
  return copy;
}

// An empty body is no answer; at a gateway status it is the gateway's failure.
std::optional<CliError> refused_as_empty(std::uint16_t status, std::string_view body) {
  if (!api_envelope::is_blank(body)) return std::nullopt;
  if (api_envelope::is_gateway_status(status))
    return api_envelope::gateway_response_error(status, 0, "empty_response");
  return CliError("api_response_empty", "Velmora API response was empty", status,
                  ExitKind::kRemote);
}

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
  if (auto empty = refused_as_empty(status, body)) return fail(std::move(*empty));
  if (auto fault = json_scan::fault_of(body))
    return fail(api_envelope::invalid_json_response_error(status, body.size(), fault->to_string()));
  RawApiResponse out;
  out.status = status;
  out.body = std::move(body);
  out.value_from_body_ = true;
  return out;
}

Result<output::CommandOutput> pass_through(std::uint16_t status, std::string body) {
  if (auto empty = refused_as_empty(status, body)) return fail(std::move(*empty));
  const std::size_t size = body.size();
  json::ParseError fault;
  auto text = printed(std::move(body), status, &fault);
  if (!text)
    return fail(api_envelope::invalid_json_response_error(status, size, fault.to_string()));
  return output::CommandOutput::text(std::move(text), exit_kind_for_status(status));
}

ExitKind exit_kind_for_status(std::uint16_t status) {
  if (status < 400) return ExitKind::kSuccess;
  if (status == 401 || status == 403) return ExitKind::kAuth;
  return ExitKind::kRemote;
}

output::CommandOutput raw_json_output(const RawApiResponse& response) {
  if (!response.value_from_body()) return raw_json_output(RawApiResponse(response));
  return output::CommandOutput::text(
      printed(copy_to_print(response.body), response.status, nullptr),
      exit_kind_for_status(response.status));
}

output::CommandOutput raw_json_output(RawApiResponse&& response) {
  const ExitKind kind = exit_kind_for_status(response.status);
  // A value given outright has no checked body to rewrite.
  if (!response.value_from_body())
    return output::CommandOutput::text(answer_stdout(response), kind);
  // Checked when it was decoded: the body is rewritten where it lies.
  return output::CommandOutput::text(printed(std::move(response.body), response.status, nullptr),
                                     kind);
}

std::string answer_stdout(const RawApiResponse& answer) {
  if (!answer.value_from_body()) return stdout_of_value(answer.body, answer.status, answer.value());
  if (auto text = printed(copy_to_print(answer.body), answer.status, nullptr)) return text->text();
  return json_stdout(answer.body);
}

std::string json_stdout_with_http_status(std::string_view body, std::uint16_t status) {
  if (auto text = printed(copy_to_print(body), status, nullptr)) return text->text();
  return json_stdout(std::string(body));
}

std::string json_stdout(std::string text) {
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  return text;
}

}  // namespace velmora::passthrough
