#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "core/state.hpp"
#include "net/runtime.hpp"
#include "ops/usage_args.hpp"

// `ops usage resources`: one POST of a usage query to the scope's usage endpoint, the answer
// passed through. The body is the user's object with the fields the options name filled in; a
// field that both set is refused rather than silently overwritten.
namespace velmora::usage {

// `ops usage` alone: its help page, once a "--session" given is resolved.
Result<output::CommandOutput> bare_group(runtime::Runtime& rt);
// `ops usage resources`: the usage request.
Result<output::CommandOutput> resources(runtime::Runtime& rt, const usage_args::UsageResourcesArgs& args,
                                        const input::StdinText& stdin_text);

// "/api/platform/usage/resources", or the scope's path and "usage", "resources". Scope errors
// of the options become "usage_scope_invalid"; the session's own errors pass through.
Result<std::string> path(const usage_args::UsageResourcesArgs& args, const runtime::Runtime& rt);
// The same with the selected target supplied by the caller (asked only when needed).
Result<std::string> path_with(const usage_args::UsageResourcesArgs& args,
                              const std::function<Result<state::SessionTargetState>()>& selected_target);

// The request body: the given object (or {}) with the option fields set.
Result<json::Value> body(usage_args::UsageResourcesArgs args, const input::StdinText& stdin_text);

// Puts the value under the key, or "usage_argument_conflict" when the object already holds it
// (whatever its value, null included).
Result<void> set(json::Value& object, std::string_view key, json::Value value, std::string_view flag);

}  // namespace velmora::usage
