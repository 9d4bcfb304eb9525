#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "net/runtime.hpp"

// Inspection of one service of the selected session's instance: its registration, its
// environment and the selected branch's bindings of it, summarised with fixed advice; a
// readiness probe (`doctor`) or a log read (`logs`) adds one bounded command run in the
// service's guest. Nothing else is started, stopped or changed.
namespace velmora::service_diagnostics {

// `doctor`: a loopback HTTP readiness probe of the service's port.
struct Doctor {
  std::string health_path = "/health";
};

// `logs`: the tail of one file under /var/log/, optionally followed for a bounded interval.
struct Logs {
  std::string path;
  std::uint32_t lines = 100;  // 1..1000
  bool follow = false;
  std::uint32_t seconds = 15;  // 1..30
};

// The guest command's input: the program and its arguments and the guest-side time budget.
struct GuestCommand {
  json::Value argv;  // an array of texts
  std::uint64_t timeout_ms = 0;
};

// "service_log_path_invalid" unless the path lies under "/var/log/" without "/../" or NUL.
Result<void> check_log_path(std::string_view path);
// "service_health_path_invalid" unless the path starts with one "/" and holds no "?", "#",
// carriage return or line feed.
Result<void> check_health_path(std::string_view path);

// `tail` of the file (timed and followed with `follow`), the budget the seconds plus 2 s.
GuestCommand logs_command(const Logs& logs);
// A Python probe of "http://127.0.0.1:{port}{path}", no proxy, no redirects, 5 s budget.
GuestCommand doctor_command(std::uint64_t port, std::string_view health_path);

// Reads the service, its environment and (when the target names a branch) the branch's
// configuration, then runs the guest command for `doctor` or `logs` when the environment is
// running. At most one of `doctor` and `logs`. The document is the command's value whatever
// the probe found; `service_id` is a canonical UUID.
Result<json::Value> inspect(runtime::Runtime& rt, std::string_view service_id, const std::optional<Doctor>& doctor,
                            const std::optional<Logs>& logs);

}  // namespace velmora::service_diagnostics
