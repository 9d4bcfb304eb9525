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

const json::Value& BodyJson::get() const {
  if (!value_) {
    auto parsed = body_ ? json::parse(*body_) : std::expected<json::Value, json::ParseError>();
    value_ = parsed ? std::move(*parsed) : json::Value();
  }
  return *value_;
}

RawApiResponse::RawApiResponse(const RawApiResponse& other)
    : status(other.status), body(other.body), json(other.json), layout(other.layout) {
  rebind();
}

RawApiResponse::RawApiResponse(RawApiResponse&& other) noexcept
    : status(other.status),
      body(std::move(other.body)),
      json(std::move(other.json)),
      layout(std::move(other.layout)) {
  rebind();
}

RawApiResponse& RawApiResponse::operator=(RawApiResponse other) noexcept {
  status = other.status;
  body = std::move(other.body);
  json = std::move(other.json);
  layout = std::move(other.layout);
  rebind();
  return *this;
}

void RawApiResponse::rebind() {
  if (json.body_) json.body_ = &body;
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
  out.json.body_ = &out.body;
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
  if (!response.json.from_body())
    return output::CommandOutput::text(
        json_stdout_from_parsed(response.body, response.status, &response.json), kind);
  return output::CommandOutput::text(std::make_shared<const AnswerText>(std::move(response)), kind);
}

std::string json_stdout_from_parsed(std::string_view body, std::uint16_t status,
                                    const BodyJson* parsed) {
  if (!parsed) return json_stdout_from_parsed(body, status, static_cast<const json::Value*>(nullptr));
  if (!parsed->from_body()) return json_stdout_from_parsed(body, status, &parsed->get());
  // A value to be read from the body means the body was checked when the answer was decoded.
  if (!starts_object(body)) return json_stdout(std::string(body));
  return json_stdout(rewritten_object(body, status));
}

std::string json_stdout_from_parsed(std::string_view body, std::uint16_t status,
                                    const json::Value* parsed) {
  if (!parsed) {
    if (!json_scan::is_valid(body) || !starts_object(body)) return json_stdout(std::string(body));
    return json_stdout(rewritten_object(body, status));
  }
  if (!parsed->is_object()) return json_stdout(std::string(body));
  json::Value object = *parsed;
  json::Value* meta = object.find("meta");
  if (!meta || !meta->is_object()) {
    object.set("meta", json::Value::object());
    meta = object.find("meta");
  }
  meta->set("http_status", status);
  return json_stdout(json::write_compact(object));
}

std::string json_stdout_with_http_status(std::string_view body, std::uint16_t status) {
  return json_stdout_from_parsed(body, status, static_cast<const json::Value*>(nullptr));
}

std::string json_stdout(std::string text) {
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  return text;
}

}  // namespace velmora::passthrough
