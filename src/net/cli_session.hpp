#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/runtime.hpp"

// The CLI session named by "--session", as the platform reports it: fetched on every call
// and kept in the runtime for the accessors that read the selected target.
namespace velmora::cli_session {

// "cli_session_required" without "--session"; otherwise the name check, a credential (signing
// in when none is stored), GET "/api/cli/sessions/{name}" and the answer's check. Each call
// sends the request again; the result replaces an earlier one.
Result<void> resolve_cli_session_target(runtime::Runtime& rt);

// The session answer's "data" read as a branch or a space session
// ("cli_session_response_invalid" with the detail "field" naming what failed).
Result<runtime::ResolvedCliSession> parse_cli_session(const json::Value& data);

}  // namespace velmora::cli_session
