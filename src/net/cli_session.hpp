#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/state.hpp"
#include "net/request_context.hpp"
#include "net/runtime.hpp"

// CLI sessions on the platform: resolving the session named by "--session" into the runtime,
// and the requests behind the `session` commands. Every request carries the stored bearer
// token; each answer's status is recorded for the output's meta.
namespace velmora::cli_session {

// Name check, credential (signing in when none is stored), one GET of the session, answer
// check; the result replaces the runtime's resolved session. Every call sends its request.
Result<void> resolve_cli_session_target(runtime::Runtime& rt);
// The same, but nothing at all without "--session".
Result<void> resolve_cli_session_target_if_present(runtime::Runtime& rt);

// Resolves the session, then reads its branch target (`Runtime::selected_target`).
Result<state::SessionTargetState> resolve_selected_target(runtime::Runtime& rt);

// GET "/api/cli/sessions/{name}": the answer's data.
Result<json::Value> fetch_cli_session(request_context::RequestContext& context, std::string_view name);
// The session's data; for the run's own session name it is also checked and becomes the
// resolved session. Needs a stored credential.
Result<json::Value> session_show(runtime::Runtime& rt, const std::string& name);
// GET "/api/cli/sessions" with the "status" query only when a filter is given.
Result<json::Value> session_list(request_context::RequestContext& context,
                                 const std::optional<std::string>& status);

// POST "/api/cli/sessions" for a branch target; for the run's own session name the answer is
// checked and becomes the resolved session.
Result<json::Value> create_branch_session(runtime::Runtime& rt, const std::string& name,
                                          const state::SessionTargetState& target,
                                          const std::optional<std::string>& purpose);
// POST "/api/v2/spaces/{space}/cli-sessions"; the answer must name that very space.
Result<json::Value> create_space_session(runtime::Runtime& rt, const std::string& name,
                                         std::string_view space,
                                         const std::optional<std::string>& purpose);
// POST "/api/cli/sessions/{name}/close", then forgets the Core grants bound to that session.
Result<json::Value> close_session(runtime::Runtime& rt, const std::string& name);

// ----- the session answer -----

// The session of an answer's "data" ({"cli_session": {"target": ...}}): a branch session
// (keys checked by the state-name rule) or a space session (canonical space UUID, whose
// "branch_id" must name the same UUID). "cli_session_response_invalid" with the detail
// "field" names the first place that failed.
Result<runtime::ResolvedCliSession> parse_cli_session(const json::Value& data);
// The text under a key: a JSON text that is not blank, returned untrimmed.
Result<std::string> response_string(const json::Value& value, std::string_view key);
// The state-name rule on org, project, instance and branch, in this order.
Result<void> validate_target(const state::SessionTargetState& target);
// {"branch_key", "instance_key", "org_key", "project_key"}; "branch_key" null without a branch.
json::Value target_payload(const state::SessionTargetState& target);
// The canonical text of a hyphenated, non-nil UUID of exactly 36 characters (either case).
std::optional<std::string> space_id(std::string_view text);

// "space_invalid" "A space is named by its UUID", 400, with the "usage" detail.
CliError space_invalid();

}  // namespace velmora::cli_session
