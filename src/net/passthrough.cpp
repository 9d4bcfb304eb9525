#include "net/passthrough.hpp"

#include "net/api_envelope.hpp"

namespace velmora::passthrough {

Result<RawApiResponse> RawApiResponse::decode(std::uint16_t status, std::string body) {
  if (api_envelope::is_blank(body)) {
    if (api_envelope::is_gateway_status(status))
      return fail(api_envelope::gateway_response_error(status, 0, "empty_response"));
    return fail(CliError("api_response_empty", "Velmora API response was empty", status,
                         ExitKind::kRemote));
  }
  auto value = json::parse(body);
  if (!value)
    return fail(api_envelope::invalid_json_response_error(status, body.size(),
                                                          value.error().to_string()));
  return RawApiResponse{status, std::move(body), std::move(*value)};
}

ExitKind exit_kind_for_status(std::uint16_t status) {
  if (status < 400) return ExitKind::kSuccess;
  if (status == 401 || status == 403) return ExitKind::kAuth;
  return ExitKind::kRemote;
}

output::CommandOutput raw_json_output(const RawApiResponse& response) {
  return output::CommandOutput::text(
      json_stdout_from_parsed(response.body, response.status, &response.json),
      exit_kind_for_status(response.status));
}

std::string json_stdout_from_parsed(std::string_view body, std::uint16_t status,
                                    const json::Value* parsed) {
  std::expected<json::Value, json::ParseError> own;
  if (!parsed) {
    own = json::parse(body);
    if (own) parsed = &*own;
  }
  if (!parsed || !parsed->is_object()) return json_stdout(std::string(body));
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
  return json_stdout_from_parsed(body, status, nullptr);
}

std::string json_stdout(std::string text) {
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  return text;
}

}  // namespace velmora::passthrough
