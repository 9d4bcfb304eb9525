/*
 * Builds and sends the platform requests of the `operation` sub-commands. Paths come from
 * transport::platform_path, and query and body objects are built from the parsed arguments by
 * insert_text and insert_u32. Each request then goes through send to platform_request::execute.
 * Only `list` reads state beyond its arguments: when no scope filter is typed, it resolves the
 * session target and fills the session's organisation or instance id into the query. `wait` hands
 * its work to operation_wait.
 */
#include "ops/operation.hpp"

#include "net/cli_session.hpp"
#include "net/transport.hpp"
#include "ops/operation_wait.hpp"

namespace velmora::operation {

namespace {

using operation_args::OperationListArgs;
using platform_request::PlatformRequest;

}  // namespace

std::string operations_path() { return transport::platform_path({"operations"}); }
std::string kinds_path() { return transport::platform_path({"operations", "kinds"}); }
std::string operation_path(std::string_view operation_id) {
  return transport::platform_path({"operations", operation_id});
}
std::string operation_action_path(std::string_view operation_id, std::string_view action) {
  return transport::platform_path({"operations", operation_id, action});
}

// Both helpers leave the object untouched for an absent value, which is what lets
// operation_list_query detect a query with no keys.
void insert_text(json::Value& object, std::string_view key, const std::optional<std::string>& value) {
  if (value) object.set(std::string(key), *value);
}

void insert_u32(json::Value& object, std::string_view key, std::optional<std::uint32_t> value) {
  if (value) object.set(std::string(key), *value);
}

// Only the six resource-id filters count as scope. Request, draft and source revision ids, state
// and the flags leave the session free to narrow the list.
bool list_uses_session_scope(const OperationListArgs& a) {
  return !(a.org_id || a.project_id || a.instance_id || a.instance_database_id || a.branch_id ||
           a.endpoint_id);
}

// The arguments are taken by value so the session's ids can be written into this copy. The scope
// is read by position: 0 is the organisation and 1 the instance, and the branch is not used.
// Example: with no filters and session scope (o1, i1, b1), the query is {"instance_id":"i1"}; with
// --request-id r it is {"request_id":"r","org_id":"o1"} instead.
std::optional<json::Value> operation_list_query(OperationListArgs a,
                                                const std::optional<SessionScope>& scope) {
  if (scope && list_uses_session_scope(a)) {
    // A lookup by the request, draft or revision that started an operation may land anywhere
    // in the organisation, so the session narrows it to the organisation only.
    if (a.request_id || a.draft_id || a.source_revision_id)
      a.org_id = std::get<0>(*scope);
    else
      a.instance_id = std::get<1>(*scope);
  }
  json::Value q = json::Value::object();
  insert_text(q, "state", a.state);
  insert_text(q, "operation_kind", a.operation_kind);
  insert_text(q, "request_id", a.request_id);
  insert_text(q, "draft_id", a.draft_id);
  insert_text(q, "source_revision_id", a.source_revision_id);
  insert_text(q, "org_id", a.org_id);
  insert_text(q, "project_id", a.project_id);
  insert_text(q, "instance_id", a.instance_id);
  insert_text(q, "instance_database_id", a.instance_database_id);
  insert_text(q, "branch_id", a.branch_id);
  insert_text(q, "endpoint_id", a.endpoint_id);
  if (a.non_terminal) q.set("non_terminal", true);
  insert_text(q, "liveness", a.liveness);
  if (a.orphaned) q.set("orphaned", true);
  if (a.long_running) q.set("long_running", true);
  insert_u32(q, "limit", a.limit);
  insert_u32(q, "offset", a.offset);
  // This happens only when nothing was typed and no session scope was applied; the caller then
  // sends the request without a query.
  if (q.size() == 0) return std::nullopt;
  return q;
}

// A parse error is passed up as it came. On success, the parsed object is moved into its body
// form.
Result<json::Body> optional_body(const args::JsonBodyArgs& body, const input::StdinText& stdin_text) {
  auto object = input::parse_optional_object_text(body.source(), stdin_text, "operation_body_invalid",
                                                  "Operation body JSON must be an object");
  if (!object) return fail(std::move(object.error()));
  return std::move(*object).into_body();
}

// Always an object, so the cancel request carries a body even without --reason.
json::Value cancel_body(const operation_args::OperationCancelArgs& args) {
  json::Value body = json::Value::object();
  insert_text(body, "reason", args.reason);
  return body;
}

namespace {

Result<output::CommandOutput> send(request_context::RequestContext& context, const PlatformRequest& request) {
  return platform_request::execute(context, request);
}

}  // namespace

Result<output::CommandOutput> kinds(runtime::Runtime& rt) { return send(rt, {http::Method::kGet, kinds_path()}); }

// The session is consulted only when no scope filter is typed. The target is resolved before the
// selected scope is read, and a failure in either step ends the command before any request is
// sent.
Result<output::CommandOutput> list(runtime::Runtime& rt, const OperationListArgs& a) {
  std::optional<SessionScope> scope;
  if (list_uses_session_scope(a)) {
    if (auto resolved = cli_session::resolve_cli_session_target_if_present(rt); !resolved)
      return fail(std::move(resolved.error()));
    auto selected = rt.optional_selected_scope();
    if (!selected) return fail(std::move(selected.error()));
    scope = std::move(*selected);
  }
  PlatformRequest request{http::Method::kGet, operations_path()};
  if (auto q = operation_list_query(a, scope)) request = std::move(request).with_query(std::move(*q));
  return send(rt, std::move(request));
}

Result<output::CommandOutput> enqueue(runtime::Runtime& rt, const operation_args::OperationEnqueueArgs& a,
                                      const input::StdinText& stdin_text) {
  auto body = optional_body(a.body, stdin_text);
  if (!body) return fail(std::move(body.error()));
  // The body is checked before the request is built, so invalid JSON never reaches the platform.
  return send(rt, PlatformRequest{http::Method::kPost, operations_path()}.with_body(std::move(*body)));
}

Result<output::CommandOutput> show(runtime::Runtime& rt, const operation_args::OperationShowArgs& a) {
  return send(rt, {http::Method::kGet, operation_path(a.key)});
}

Result<output::CommandOutput> wait(runtime::Runtime& rt, const operation_args::OperationWaitArgs& a) {
  // The runtime serves as the request context, and its system() serves as the clock for deadlines
  // and pauses.
  return operation_wait::wait_operation(
      rt, rt.system(), operation_wait::WaitOptions::from_args(a.operation_id, a.timeout_ms, a.interval_ms));
}

Result<output::CommandOutput> cancel(runtime::Runtime& rt, const operation_args::OperationCancelArgs& a) {
  return send(rt, PlatformRequest{http::Method::kPost, operation_action_path(a.operation_id, "cancel")}
                      .with_body(cancel_body(a)));
}

}  // namespace velmora::operation
