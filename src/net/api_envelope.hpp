#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"

// The platform's answer envelope, {"data"} or {"error"}, and what the client makes of answers
// that do not keep to it: an empty body, a body that is not JSON, and the bare pages an
// upstream gateway returns when it cuts a request off.
namespace velmora::api_envelope {

// The member "error" of an answer.
struct RemoteError {
  std::string code;
  std::string message;
  std::optional<std::uint16_t> status;
  std::optional<json::Value> details;  // absent when missing or null

  // The error of the body's "error" member, or none when that member is unusable: "code" or
  // "message" missing or not text, a "status" that is not an integer from 0 to 65535, or one
  // of these members given twice. `body` is the raw text the value was parsed from, needed to
  // see repeated members.
  static std::optional<RemoteError> decode(const json::Value& member, std::string_view body);

  // The remote code and message, the remote status (else the HTTP status), exit kind 3 for
  // 401 and 403 and 5 otherwise, and the remote details under "remote_details".
  CliError to_cli_error(std::uint16_t http_status) const;
};

struct ApiEnvelope {
  std::optional<RemoteError> error;
  std::optional<json::Value> data;  // present (possibly null) when the body had "data"
  std::uint16_t status = 0;

  static Result<ApiEnvelope> decode(std::uint16_t status, std::string_view body);
  // The data of a successful answer; a remote error wins over data, and an answer of 400 or
  // more without a usable error is "api_response_missing_data" even when it holds data.
  Result<json::Value> into_data() &&;
};

// "api_response_missing_data": an answer with neither a usable error nor the data of a result.
CliError missing_data_error(std::uint16_t status);

// 502, 503, 504 and 524: the statuses with which a gateway in front of the platform answers
// when it gave up on the request.
bool is_gateway_status(std::uint16_t status);

// "upstream_gateway_failure" (exit kind 4); `kind` is "empty_response" or "non_json_response".
CliError gateway_response_error(std::uint16_t status, std::size_t body_bytes, std::string_view kind);
// A body that is not JSON: the gateway failure for gateway statuses, else "api_response_invalid".
CliError invalid_json_response_error(std::uint16_t status, std::size_t body_bytes,
                                     std::string reason);
// The error that explains a failed byte download (status 400 or more).
CliError binary_error(std::uint16_t status, std::string_view body);

// True when the body holds nothing but white space.
bool is_blank(std::string_view body);

}  // namespace velmora::api_envelope
