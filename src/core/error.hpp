#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

// The program's one error type. A failure is built where it is detected, carried up
// unchanged (or extended, or replaced) and printed once by the top-level flow.
namespace velmora::error {

// What class of failure happened; the top-level flow turns it into the exit code.
enum class ExitKind : std::uint8_t {
  kSuccess = 0,         // never carried by an error
  kUsage = 1,           // bad argument or use of the command line
  kInput = 2,           // unusable input data, local file or state
  kAuth = 3,            // authentication or authorisation
  kTransport = 4,       // could not send or read, client time budget, bare gateway failure
  kRemote = 5,          // the remote side failed or answered something unusable
  kNotImplemented = 6,  // the command exists but is not implemented
  kInternal = 7,        // internal failure or local environment failure
};

// The process exit code of an exit kind: 0, 2, 3, 4, 5, 6, 69, 70.
int exit_code(ExitKind kind);

class CliError {
 public:
  std::string code;
  std::string message;
  std::uint16_t status = 500;
  ExitKind exit_kind = ExitKind::kInternal;
  // Absent until the first detail is added; generic map, so keys stay in byte order.
  std::optional<json::Object> details;

  CliError() = default;
  CliError(std::string code_, std::string message_, std::uint16_t status_, ExitKind kind_)
      : code(std::move(code_)), message(std::move(message_)), status(status_), exit_kind(kind_) {}

  // Adds one detail; an existing key is replaced.
  CliError& with_detail(std::string key, json::Value value) &;
  CliError&& with_detail(std::string key, json::Value value) &&;

  // A new error with this one's status and exit kind that still says why: the old error's
  // details (a transport's "reason", a platform's "remote_details"), and its code and message
  // as "source_code" and "source_message" (these two win over a detail of the same name).
  CliError remap(std::string new_code, std::string new_message) const&;

  // The detail under a key, or null.
  const json::Value* detail(std::string_view key) const;

  // "command_not_implemented", 501, kind 6, detail "command".
  static CliError not_implemented(std::string command);
  // "client_request_timeout", 408, kind 4, for a client-side time budget that ran out.
  static CliError client_request_timeout(std::chrono::nanoseconds budget, std::string phase,
                                         std::string reason);
};

// Milliseconds of a budget as the timeout detail reports it: whole, rounded down.
std::uint64_t whole_millis(std::chrono::nanoseconds budget);

template <class T>
using Result = std::expected<T, CliError>;

// Shorthand for returning a failure: `return fail(CliError{...});`
inline std::unexpected<CliError> fail(CliError e) { return std::unexpected<CliError>(std::move(e)); }

}  // namespace velmora::error

namespace velmora {
using error::CliError;
using error::ExitKind;
using error::Result;
using error::fail;
}  // namespace velmora
