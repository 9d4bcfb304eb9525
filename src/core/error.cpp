/*
 * Implements the behaviour of the error type: turning an exit kind into a process exit code,
 * adding and looking up details, remapping one error into another, and the two ready-made errors.
 * Details are added through with_detail. Its rvalue overload lets a freshly built error be chained
 * straight into a return. remap and both factory functions are built on that chaining.
 */
#include "core/error.hpp"

#include <limits>

namespace velmora::error {

int exit_code(ExitKind kind) {
  switch (kind) {
    case ExitKind::kSuccess: return 0;
    case ExitKind::kUsage: return 2;
    case ExitKind::kInput: return 3;
    case ExitKind::kAuth: return 4;
    case ExitKind::kTransport: return 5;
    case ExitKind::kRemote: return 6;
    case ExitKind::kNotImplemented: return 69;
    case ExitKind::kInternal: return 70;
  }
  // A value outside the enum falls out of the switch and gets 70, the same code as kInternal.
  return 70;
}

// Creates the map only on first use, so an error that is never given a detail keeps details absent
// rather than holding an empty object.
CliError& CliError::with_detail(std::string key, json::Value value) & {
  if (!details) details.emplace();
  (*details)[std::move(key)] = std::move(value);
  return *this;
}

// Forwards to the lvalue overload through a cast, then moves the whole error out. A chain such as
// CliError(...).with_detail(...).with_detail(...) therefore works on one object without copies.
CliError&& CliError::with_detail(std::string key, json::Value value) && {
  static_cast<CliError&>(*this).with_detail(std::move(key), std::move(value));
  return std::move(*this);
}

CliError CliError::remap(std::string new_code, std::string new_message) const& {
  CliError out(std::move(new_code), std::move(new_message), status, exit_kind);
  out.details = details;
  // These are added after the old details are copied, so they overwrite any old detail of the same
  // name. For example, an old code "timeout" becomes the detail source_code "timeout".
  out.with_detail("source_code", code).with_detail("source_message", message);
  return out;
}

const json::Value* CliError::detail(std::string_view key) const {
  if (!details) return nullptr;
  auto it = details->find(key);
  return it == details->end() ? nullptr : &it->second;
}

CliError CliError::not_implemented(std::string command) {
  return CliError("command_not_implemented", "CLI command is not implemented yet", 501,
                  ExitKind::kNotImplemented)
      .with_detail("command", std::move(command));
}

std::uint64_t whole_millis(std::chrono::nanoseconds budget) {
  // A zero or negative budget reports 0. Otherwise integer division rounds down: 1'999'999 ns
  // gives 1 ms.
  if (budget.count() <= 0) return 0;
  // nanoseconds fit in int64, so whole milliseconds always fit in uint64.
  return static_cast<std::uint64_t>(budget.count() / 1'000'000);
}

CliError CliError::client_request_timeout(std::chrono::nanoseconds budget, std::string phase,
                                          std::string reason) {
  return CliError("client_request_timeout",
                  "The Velmora CLI request exceeded its explicit client-side time budget", 408,
                  ExitKind::kTransport)
      .with_detail("source", "client")
      .with_detail("phase", std::move(phase))
      .with_detail("timeout_ms", whole_millis(budget))
      .with_detail("retry_safety", "inspect_state_after_dispatch")
      .with_detail("reason", std::move(reason))
      .with_detail("safe_next_action",
                   "Inspect server-side state before retrying any mutation; read-only and "
                   "idempotent commands may be retried with a larger documented "
                   "--request-timeout-ms budget where supported");
}

}  // namespace velmora::error
