#pragma once

#include <cstdint>
#include <optional>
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

  RawApiResponse() = default;
  // An answer whose value is given outright rather than read from its body.
  RawApiResponse(std::uint16_t status, std::string body, json::Value value)
      : status(status), body(std::move(body)), value_(std::move(value)) {}

  // An empty body, a gateway failure and a body that is not JSON are errors on this road; an
  // "error" member is not looked at.
  static Result<RawApiResponse> decode(std::uint16_t status, std::string body);

  // The body's value (any JSON value). A decoded answer's is read from the body's text on
  // first use, so an answer that is only printed never pays for a value tree; one given
  // outright is kept as given; a body that does not parse reads as null.
  const json::Value& value() const;
  // True when the value is to be read from the body's text rather than held as given.
  bool value_from_body() const { return value_from_body_; }
  // The text to print for a decoded object, made when the body was checked; empty for any
  // other answer.
  const std::string& printed() const { return printed_; }

 private:
  friend output::CommandOutput raw_json_output(RawApiResponse&& response);

  bool value_from_body_ = false;
  std::string printed_;
  mutable std::optional<json::Value> value_;
};

// 0 below 400, 3 for 401 and 403, 5 for every other status.
ExitKind exit_kind_for_status(std::uint16_t status);

// The printed answer with the exit kind of its status. A decoded answer was rewritten when it
// was checked: that text is written in large pieces.
output::CommandOutput raw_json_output(const RawApiResponse& response);
output::CommandOutput raw_json_output(RawApiResponse&& response);

// The text to print for a body: a JSON object rewritten compactly (keys in byte order) with
// "meta"."http_status" set; any other body unchanged.
std::string json_stdout_with_http_status(std::string_view body, std::uint16_t status);
// The same for an answer: a value read from the body is never built, the body's text is
// rewritten directly; a value given outright is what is rewritten.
std::string answer_stdout(const RawApiResponse& answer);
// The text with one final line feed, unless it already ends with one.
std::string json_stdout(std::string text);

}  // namespace velmora::passthrough
