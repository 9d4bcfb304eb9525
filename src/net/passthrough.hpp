#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_scan.hpp"
#include "core/output.hpp"

// Platform answers printed as they came, in place of the client's own envelope: a JSON object
// compactly with the answer's HTTP status added to its "meta", anything else byte for byte;
// the exit kind follows the status alone.
namespace velmora::passthrough {

// The value of an answer's body, read from the body's text on first use: an answer that is
// only printed never pays for a value tree. A value given outright is kept as given.
class BodyJson {
 public:
  BodyJson() = default;
  BodyJson(json::Value value) : value_(std::move(value)) {}
  BodyJson& operator=(json::Value value) {
    body_ = nullptr;
    value_ = std::move(value);
    return *this;
  }

  const json::Value& get() const;
  operator const json::Value&() const { return get(); }
  const json::Value* find(std::string_view key) const { return get().find(key); }
  // True when the value is to be read from the body's text rather than held as given.
  bool from_body() const { return body_ != nullptr; }

 private:
  friend struct RawApiResponse;
  const std::string* body_ = nullptr;
  mutable std::optional<json::Value> value_;
};

// An answer kept for printing.
struct RawApiResponse {
  std::uint16_t status = 0;
  std::string body;  // as received
  BodyJson json;     // the body parsed (any JSON value)
  // Where the body's large objects lie, found when it was checked: what its rewrite needs to
  // be written in blocks.
  json_scan::Layout layout;

  RawApiResponse() = default;
  RawApiResponse(std::uint16_t status, std::string body, json::Value json)
      : status(status), body(std::move(body)), json(std::move(json)) {}
  RawApiResponse(const RawApiResponse& other);
  RawApiResponse(RawApiResponse&& other) noexcept;
  // Copies and moves alike: `other` is already this answer's own.
  RawApiResponse& operator=(RawApiResponse other) noexcept;

  // An empty body, a gateway failure and a body that is not JSON are errors on this road; an
  // "error" member is not looked at.
  static Result<RawApiResponse> decode(std::uint16_t status, std::string body);

 private:
  // The body's value follows the body when the answer is copied or moved.
  void rebind();
};

// 0 below 400, 3 for 401 and 403, 5 for every other status.
ExitKind exit_kind_for_status(std::uint16_t status);

// The printed answer with the exit kind of its status. A decoded answer is not rewritten here:
// its text is made block by block as it is printed.
output::CommandOutput raw_json_output(const RawApiResponse& response);
output::CommandOutput raw_json_output(RawApiResponse&& response);

// The text to print for a body: a JSON object rewritten compactly (keys in byte order) with
// "meta"."http_status" set; any other body unchanged. `parsed` spares a second parse.
std::string json_stdout_from_parsed(std::string_view body, std::uint16_t status,
                                    const json::Value* parsed);
// The same for an answer's value: one read from the body is never built, the body's text is
// rewritten directly.
std::string json_stdout_from_parsed(std::string_view body, std::uint16_t status,
                                    const BodyJson* parsed);
std::string json_stdout_with_http_status(std::string_view body, std::uint16_t status);
// The text with one final line feed, unless it already ends with one.
std::string json_stdout(std::string text);

}  // namespace velmora::passthrough
