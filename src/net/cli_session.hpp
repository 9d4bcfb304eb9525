#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/request_context.hpp"
#include "core/runtime.hpp"
#include "core/state.hpp"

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

// "space_invalid" "A space is named by its UUID", 400, with the "usage" detail.
CliError space_invalid();

}  // namespace velmora::cli_session
