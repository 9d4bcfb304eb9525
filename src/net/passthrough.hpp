#pragma once

#include <cstddef>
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

// The most that printing adds to an answer's text: the status set in "meta" (a member or an
// object more) and the final line feed. A buffer that receives an answer keeps this much room
// past it, so that the answer is printed from where it was received.
inline constexpr std::size_t kPrintRoom = 64;

// An answer kept for a caller that reads it (its value, or its text as received) before it is
// printed or instead. An answer that is only printed takes pass_through() instead.
struct RawApiResponse {
  std::uint16_t status = 0;
  std::string body;  // as received

  RawApiResponse() = default;
  // An answer whose value is given outright rather than read from its body.
  RawApiResponse(std::uint16_t status, std::string body, json::Value value)
      : status(status), body(std::move(body)), value_(std::move(value)) {}

  // An empty body, a gateway failure and a body that is not JSON are errors on this road (the
  // reader's account of the fault, line and column included); an "error" member is not
  // looked at.
  static Result<RawApiResponse> decode(std::uint16_t status, std::string body);

  // The body's value (any JSON value). A decoded answer's is read from the body's text on
  // first use, so an answer that is only printed never pays for a value tree; one given
  // outright is kept as given; a body that does not parse reads as null.
  const json::Value& value() const;
  // True when the value is to be read from the body's text rather than held as given.
  bool value_from_body() const { return value_from_body_; }

 private:
  bool value_from_body_ = false;
  mutable std::optional<json::Value> value_;
};

// An answer that is only printed: refused as RawApiResponse::decode refuses it, and otherwise
// checked and rewritten in the buffer it was received in (an object compactly, with its status
// in "meta"), in the same walk, and printed from there with the exit kind of its status. The
// text as received is not kept.
Result<output::CommandOutput> pass_through(std::uint16_t status, std::string body);

// 0 below 400, 3 for 401 and 403, 5 for every other status.
ExitKind exit_kind_for_status(std::uint16_t status);

// The printed answer with the exit kind of its status, written in large pieces. A decoded
// answer given up is rewritten where its body lies; one kept is copied first.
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
