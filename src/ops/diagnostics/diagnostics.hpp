#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "cli/invocation.hpp"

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

// ----- the request of each sub-command -----

// Each resolves the scope first (asking for the selected target only when a level must come
// from it), then checks the identifiers and options in order; the first fault is returned and
// nothing is read from the network. `profile-arm` sends a plain arming (eight members) or a
// native enhanced capture (five members, with the expected head read from its file, at most
// 64 KiB); `profile-execute` sends {"input": the given object}.
Result<PlatformRequest> request_lookup(const diagnostics_args::DiagnosticsRequestArgs& args,
                                       const SelectedTarget& target);
Result<PlatformRequest> timeline_request(const diagnostics_args::DiagnosticsQueryArgs& args,
                                         const SelectedTarget& target);
Result<PlatformRequest> errors_request(const diagnostics_args::DiagnosticsQueryArgs& args,
                                       const SelectedTarget& target);
Result<PlatformRequest> event_request(const diagnostics_args::DiagnosticsEventArgs& args,
                                      const SelectedTarget& target);
Result<PlatformRequest> attempt_request(const diagnostics_args::DiagnosticsAttemptArgs& args,
                                        const SelectedTarget& target);
Result<PlatformRequest> profile_request(const diagnostics_args::DiagnosticsAttemptArgs& args,
                                        const SelectedTarget& target);
Result<PlatformRequest> profile_arm_request(const diagnostics_args::DiagnosticsProfileArmArgs& args,
                                            const SelectedTarget& target);
Result<PlatformRequest> profile_session_request(const diagnostics_args::DiagnosticsProfileSessionArgs& args,
                                                const SelectedTarget& target);
Result<PlatformRequest> profile_cancel_request(const diagnostics_args::DiagnosticsProfileSessionArgs& args,
                                               const SelectedTarget& target);
Result<PlatformRequest> profile_execute_request(const diagnostics_args::DiagnosticsProfileExecuteArgs& args,
                                                const input::StdinText& stdin_text, const SelectedTarget& target);

// ----- running -----

// Resolves "--session" when given and makes sure of a sign-in; every command, the bare group
// too, does this first.
Result<void> prepare(runtime::Runtime& rt);
// Sends the request once; a successful answer to `request --format text` is printed as the
// text report, anything else passes through.
Result<output::CommandOutput> send(runtime::Runtime& rt, const PlatformRequest& request, bool text_report);
// The group typed alone: "command_not_implemented" once signed in.
Result<output::CommandOutput> bare_group(const args::Invocation& inv);

// Only `request --format text` asks for the text report.
inline bool text_report(const diagnostics_args::DiagnosticsRequestArgs& args) { return args.format == "text"; }
inline bool text_report(const auto&) { return false; }

// The request `Build` makes from the arguments (and standard input when it reads a body).
template <class Args, auto Build>
Result<PlatformRequest> build(const Args& args, const input::StdinText& stdin_text, const SelectedTarget& target) {
  if constexpr (std::is_invocable_v<decltype(Build), const Args&, const SelectedTarget&>)
    return Build(args, target);
  else
    return Build(args, stdin_text, target);
}

// The runner of a sub-command whose request `Build` makes from its arguments.
template <class Args, auto Build>
Result<output::CommandOutput> sends(const args::Invocation& inv) {
  if (auto ready = prepare(inv.rt); !ready) return fail(std::move(ready.error()));
  const Args args = Args::from(inv.matches);
  auto request = build<Args, Build>(args, inv.stdin_text, [&rt = inv.rt] { return rt.selected_target(); });
  if (!request) return fail(std::move(request.error()));
  return send(inv.rt, *request, text_report(args));
}

}  // namespace velmora::diagnostics
