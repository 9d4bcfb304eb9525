#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/output.hpp"

// Platform answers printed as they came, in place of the client's own envelope: a JSON object
// compactly with the answer's HTTP status added to its "meta", anything else byte for byte;
// the exit kind follows the status alone.
namespace velmora::passthrough {

// An answer kept for printing.
struct RawApiResponse {
  std::uint16_t status = 0;
  std::string body;  // as received
  json::Value json;  // the body parsed (any JSON value)

  // An empty body, a gateway failure and a body that is not JSON are errors on this road; an
  // "error" member is not looked at.
  static Result<RawApiResponse> decode(std::uint16_t status, std::string body);
};

// 0 below 400, 3 for 401 and 403, 5 for every other status.
ExitKind exit_kind_for_status(std::uint16_t status);

// The printed answer with the exit kind of its status.
output::CommandOutput raw_json_output(const RawApiResponse& response);

// The text to print for a body: a JSON object rewritten compactly (keys in byte order) with
// "meta"."http_status" set; any other body unchanged. `parsed` spares a second parse.
std::string json_stdout_from_parsed(std::string_view body, std::uint16_t status,
                                    const json::Value* parsed);
std::string json_stdout_with_http_status(std::string_view body, std::uint16_t status);
// The text with one final line feed, unless it already ends with one.
std::string json_stdout(std::string text);

}  // namespace velmora::passthrough
