#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "net/http.hpp"
#include "net/platform_request.hpp"
#include "net/runtime.hpp"
#include "ops/operation_args.hpp"

// `ops operation`: each sub-command is one platform request below "/api/operations" whose
// answer is printed as the platform gave it; `wait` polls one operation until it is terminal
// (see ops/operation_wait.hpp). The client knows nothing of operation kinds or states beyond
// what the wait needs.
namespace velmora::operation {

// "/api/operations", "/api/operations/kinds", "/api/operations/{id}" and
// "/api/operations/{id}/{action}"; the id is escaped as one segment.
std::string operations_path();
std::string kinds_path();
std::string operation_path(std::string_view operation_id);
std::string operation_action_path(std::string_view operation_id, std::string_view action);

// Adds a key when the value is present (an empty text included).
void insert_text(json::Value& object, std::string_view key, const std::optional<std::string>& value);
void insert_u32(json::Value& object, std::string_view key, std::optional<std::uint32_t> value);

// The organisation, instance and branch ids of the session's target.
using SessionScope = std::tuple<std::string, std::string, std::string>;

// True when `list` names no scope filter of its own and so narrows by the session, if any.
bool list_uses_session_scope(const operation_args::OperationListArgs& args);
// The query of `list`, the session's scope applied where the options leave it out; nothing
// when no key was added.
std::optional<json::Value> operation_list_query(operation_args::OperationListArgs args,
                                                const std::optional<SessionScope>& scope);

// The body of `enqueue`: the given JSON object, or {} without a body option
// ("operation_body_invalid" when it is not an object), held as its checked compact text.
Result<json::Body> optional_body(const args::JsonBodyArgs& body, const input::StdinText& stdin_text);
// {"reason": REASON} as typed, or {}.
json::Value cancel_body(const operation_args::OperationCancelArgs& args);

// The sub-commands: each sends its request and passes the answer through with the exit class
// of its status; `wait` polls until the operation is terminal.
Result<output::CommandOutput> kinds(runtime::Runtime& rt);
Result<output::CommandOutput> list(runtime::Runtime& rt, const operation_args::OperationListArgs& args);
Result<output::CommandOutput> enqueue(runtime::Runtime& rt, const operation_args::OperationEnqueueArgs& args,
                                      const input::StdinText& stdin_text);
Result<output::CommandOutput> show(runtime::Runtime& rt, const operation_args::OperationShowArgs& args);
Result<output::CommandOutput> wait(runtime::Runtime& rt, const operation_args::OperationWaitArgs& args);
Result<output::CommandOutput> cancel(runtime::Runtime& rt, const operation_args::OperationCancelArgs& args);

}  // namespace velmora::operation
