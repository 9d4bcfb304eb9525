#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "core/runtime.hpp"
#include "diagnostics/diagnostics_args.hpp"
#include "net/http.hpp"
#include "ops/diagnostics_scope.hpp"

// `ops diagnostics`: each sub-command becomes one platform request below its scope, built and
// checked locally before anything is sent, then sent once; the answer is passed through, or,
// for `request --format text` answered with a success, rendered as the text report.
namespace velmora::diagnostics {

using diagnostics_scope::DiagnosticsScope;
using diagnostics_scope::SelectedTarget;

// One diagnostics platform request.
struct DiagnosticsRequest {
  http::Method method = http::Method::kGet;
  std::string path;                  // escaped, starts with "/api/"
  std::optional<json::Value> query;  // the filters; none when no filter is given
  std::optional<json::Value> body;   // an object for the two POSTs
};

// ----- paths below a scope -----

// The scope's path, "diagnostics" and `kind` ("timeline" or "errors").
std::string query_path(const DiagnosticsScope& scope, std::string_view kind);
// The scope's path, "diagnostics", the collection ("requests", "events", "attempts",
// "profiles") and the record id.
std::string lookup_path(const DiagnosticsScope& scope, std::string_view collection, std::string_view id);
// The profiling sessions of a branch scope, one session, or an action on it; any other scope
// (an endpoint below a branch too) is "diagnostics_profile_scope_invalid".
Result<std::string> profile_session_path(const DiagnosticsScope& scope, std::optional<std::string_view> session_id,
                                         std::optional<std::string_view> action);

// ----- request builders -----
//
// Each resolves the scope first (asking for the selected target only when a level must come
// from it), then checks its identifiers and options in order; the first fault is returned and
// nothing is read from the network.

// The value trimmed, or "diagnostics_argument_invalid" naming `field`.
Result<std::string> required_text(std::string_view field, std::string_view value);

// `timeline` and `errors` (`kind`).
Result<DiagnosticsRequest> query_request(std::string_view kind, const diagnostics_args::DiagnosticsQueryArgs& args,
                                         const SelectedTarget& target);
Result<DiagnosticsRequest> event_request(const diagnostics_args::DiagnosticsEventArgs& args,
                                         const SelectedTarget& target);
Result<DiagnosticsRequest> attempt_request(const diagnostics_args::DiagnosticsAttemptArgs& args,
                                           const SelectedTarget& target);
// The profile of an attempt, looked up under the attempt's id.
Result<DiagnosticsRequest> profile_request(const diagnostics_args::DiagnosticsAttemptArgs& args,
                                           const SelectedTarget& target);
// The lookup of one request's evidence (`request REQUEST_ID`).
Result<DiagnosticsRequest> request_lookup(const diagnostics_args::DiagnosticsRequestArgs& args,
                                          const SelectedTarget& target);
// A plain arming (eight members) or a native enhanced capture (five members, with the
// expected head read from its file, at most 64 KiB).
Result<DiagnosticsRequest> profile_arm_request(const diagnostics_args::DiagnosticsProfileArmArgs& args,
                                               const SelectedTarget& target);
// GET (`profile-session`) or DELETE (`profile-cancel`) of one session.
Result<DiagnosticsRequest> profile_session_request(const diagnostics_args::DiagnosticsProfileSessionArgs& args,
                                                   http::Method method, const SelectedTarget& target);
// POST {"input": the given object} to the session's "execute".
Result<DiagnosticsRequest> profile_execute_request(const diagnostics_args::DiagnosticsProfileExecuteArgs& args,
                                                   const input::StdinText& stdin_text,
                                                   const SelectedTarget& target);

// The request of a sub-command.
Result<DiagnosticsRequest> build(const diagnostics_args::DiagnosticsCommand& command,
                                 const input::StdinText& stdin_text, const SelectedTarget& target);

// Runs `ops diagnostics`: resolves "--session" when given and makes sure of a sign-in (also
// for the bare group, which then answers "command_not_implemented"), builds the request and
// sends it once.
Result<output::CommandOutput> execute(runtime::Runtime& rt, const diagnostics_args::DiagnosticsArgs& args,
                                      const input::StdinText& stdin_text);

}  // namespace velmora::diagnostics
