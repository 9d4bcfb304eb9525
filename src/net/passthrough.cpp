#include "net/passthrough.hpp"

#include <algorithm>
#include <memory>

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

// A valid JSON object rewritten compactly with "meta"."http_status" set, straight from its text.
std::string rewritten_object(std::string_view body, std::uint16_t status) {
  const StatusMeta meta(status);
  std::string out;
  out.reserve(body.size() + kOutputSlack);
  json_scan::write_compact(body, out, &meta.top);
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

// A decoded answer's printed text, made as it is written: a large answer is held once, as
// received, and never again as its rewrite.
class AnswerText final : public output::TextSource {
 public:
  explicit AnswerText(RawApiResponse answer) : answer_(std::move(answer)) {}

  std::expected<void, int> write(const output::BlockWriter& write) const override {
    const std::string& body = answer_.body;
    if (!starts_object(body)) {
      if (auto done = write(body); !done) return done;
      if (body.empty() || body.back() != '\n') return write("\n");
      return {};
    }
    const StatusMeta meta(answer_.status);
    Blocks blocks(write);
    std::string buffer;
    buffer.reserve(std::min(body.size(), json_scan::kBlock) + kOutputSlack);
    if (!json_scan::write_compact(body, answer_.layout, &meta.top, buffer, blocks))
      return std::unexpected(blocks.error);
    buffer.push_back('\n');
    return write(buffer);
  }

 private:
  // The writer seen as a sink of the rewrite, keeping the error that stopped it.
  struct Blocks final : json_scan::BlockSink {
    explicit Blocks(const output::BlockWriter& write) : write(write) {}
    bool take(std::string_view block) override {
      auto done = write(block);
      if (!done) error = done.error();
      return done.has_value();
    }
    const output::BlockWriter& write;
    int error = 0;
  };

  RawApiResponse answer_;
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
  auto layout = json_scan::check(body);
  if (!layout) {
    // The reader tells where the fault lies.
    auto value = json::parse(body);
    return fail(api_envelope::invalid_json_response_error(
        status, body.size(), value ? std::string("invalid JSON") : value.error().to_string()));
  }
  RawApiResponse out;
  out.status = status;
  out.body = std::move(body);
  out.value_from_body_ = true;
  out.layout = std::move(*layout);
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
  return output::CommandOutput::text(std::make_shared<const AnswerText>(std::move(response)), kind);
}

std::string answer_stdout(const RawApiResponse& answer) {
  if (!answer.value_from_body()) return stdout_of_value(answer.body, answer.status, answer.value());
  // A value to be read from the body means the body was checked when the answer was decoded.
  if (!starts_object(answer.body)) return json_stdout(answer.body);
  return json_stdout(rewritten_object(answer.body, answer.status));
}

std::string json_stdout_with_http_status(std::string_view body, std::uint16_t status) {
  if (!json_scan::is_valid(body) || !starts_object(body)) return json_stdout(std::string(body));
  return json_stdout(rewritten_object(body, status));
}

std::string json_stdout(std::string text) {
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  return text;
}

}  // namespace velmora::passthrough
