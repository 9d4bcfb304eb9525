#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "net/http.hpp"
#include "net/platform_request.hpp"
#include "net/runtime.hpp"
#include "ops/diagnostics/diagnostics_args.hpp"
#include "ops/diagnostics_scope.hpp"

// `ops diagnostics`: each sub-command becomes one platform request below its scope, built and
// checked locally before anything is sent, then sent once; the answer is passed through, or,
// for `request --format text` answered with a success, rendered as the text report.
namespace velmora::diagnostics {

using diagnostics_scope::DiagnosticsScope;
using diagnostics_scope::SelectedTarget;

using platform_request::PlatformRequest;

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

// ----- the request of a sub-command -----

// Resolves the scope first (asking for the selected target only when a level must come from
// it), then checks the identifiers and options in order; the first fault is returned and
// nothing is read from the network. `profile-arm` sends a plain arming (eight members) or a
// native enhanced capture (five members, with the expected head read from its file, at most
// 64 KiB); `profile-execute` sends {"input": the given object}.
Result<PlatformRequest> build(const diagnostics_args::DiagnosticsCommand& command,
                              const input::StdinText& stdin_text, const SelectedTarget& target);

// Runs `ops diagnostics`: resolves "--session" when given and makes sure of a sign-in (also
// for the bare group, which then answers "command_not_implemented"), builds the request and
// sends it once.
Result<output::CommandOutput> execute(runtime::Runtime& rt, const diagnostics_args::DiagnosticsArgs& args,
                                      const input::StdinText& stdin_text);

}  // namespace velmora::diagnostics
