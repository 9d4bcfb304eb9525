#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "core/system.hpp"
#include "net/http.hpp"
#include "net/platform_request.hpp"
#include "net/runtime.hpp"
#include "tenancy/environments_args.hpp"
#include "tenancy/resource_group.hpp"

// The environments of the selected session's instance: one request below the instance, a
// command posted to an environment's command queue with an optional bounded wait, and the
// executor of `tenancy instance environments`. Other tenancy commands (the reconnect request
// of a service, service inspection) read instance resources through `request` too.
namespace velmora::environments {

// A waited command is polled every half second, at most this many times.
inline constexpr std::uint32_t kMaxStatusRequests = 600;
inline constexpr std::chrono::milliseconds kPollInterval{500};

// One request below the instance of the session named by "--session": the session is
// resolved anew on every call, the instance path is the target's (its branch never counts),
// and the request's relative path follows it after one "/" as it stands (callers build it
// from fixed words and escaped identifiers). The whole answer parsed as JSON comes back for a
// status below 400; 400 or more is "environment_request_failed" with the answer under
// "response".
Result<json::Value> request(runtime::Runtime& rt, platform_request::PlatformRequest request);
// The same without a query.
Result<json::Value> request(runtime::Runtime& rt, http::Method method,
                            std::string_view relative_path,
                            const std::optional<json::Value>& body);

// A command for an environment's command queue.
struct Submission {
  std::string environment_id;  // canonical UUID
  std::string operation;       // "start", "stop", "sync", "exec"
  json::Value input;           // an object
  std::string request_id;      // canonical UUID
  std::uint64_t expected_revision = 0;
  bool wait = false;

  // {"input": input with "request_id" and "expected_revision" set, "operation": operation}.
  json::Value body() const;
};

// Posts the command. Without wait the submission answer comes back unchanged; with wait the
// command is polled (`wait_for_command`) and its last status answer comes back. The
// submission itself is never sent twice.
Result<json::Value> submit(runtime::Runtime& rt, const Submission& submission);

// The id of the submitted command at "/data/command/id": "environment_response_invalid" when
// it is missing, not a text, or empty.
Result<std::string> submitted_command_id(const json::Value& submission_answer);

// True when "/data/command/state" is one of "requested", "queued", "running", "pending".
bool is_pending(const json::Value& status_answer);

// Asks for the command's status until it leaves the pending states, pausing `kPollInterval`
// on the system's clock after each pending answer; after `kMaxStatusRequests` pending answers
// it gives up with "environment_command_pending". The first error of a status request ends
// the wait with that error.
Result<json::Value> wait_for_command(system::System& sys, std::string_view command_id,
                                     const std::function<Result<json::Value>()>& status);

// ----- the executor -----

// What the sub-commands that do not send a fixed route send, built from their own arguments,
// each path relative to the instance.
platform_request::PlatformRequest access_request(const environments_args::AccessArgs& args);
platform_request::PlatformRequest os_updates_mode_request(const environments_args::OsUpdatesModeArgs& args);
platform_request::PlatformRequest os_updates_install_request(
    const environments_args::OsUpdatesInstallArgs& args);
// A lifecycle command with its input ("{}" unless given).
Submission submission(std::string operation, const environments_args::Lifecycle& lifecycle,
                      json::Value input = json::Value::object());
Submission stop_submission(const environments_args::StopArgs& args);
Submission exec_submission(const environments_args::ExecArgs& args);

// The runners' ends. Each prints the answer as compact JSON, exactly as it stands (no
// envelope, no final line feed), with exit kind 0. A route's request is built (its body read
// and judged) before any session is resolved.
Result<output::CommandOutput> execute(runtime::Runtime& rt, const resource_group::Route& route,
                                      const resource_group::RouteArgs& args,
                                      const input::StdinText& stdin_text);
Result<output::CommandOutput> send(runtime::Runtime& rt, platform_request::PlatformRequest request);
Result<output::CommandOutput> submit_command(runtime::Runtime& rt, const Submission& submission);

}  // namespace velmora::environments
