/*
 * Builds the `branch` commands' requests with paths relative to the branch collection, so keys and
 * body options are checked before the session is resolved. `send` then resolves the target, puts
 * the collection path in front and executes the request. Body helpers parse the optional JSON
 * object and set only the options that were given, overriding matching keys in it. `summary`
 * requests the session branch's summary and rejects a successful answer that names another branch.
 * `systems` sends a disclosure read through the Core transport.
 */
#include "branch/branch.hpp"

#include "core/keys.hpp"
#include "net/cli_session.hpp"
#include "net/core_transport.hpp"
#include "net/passthrough.hpp"
#include "net/transport.hpp"

namespace velmora::branch {

namespace {

// Remote-kind errors carry the platform's answer status rather than a local usage status.
CliError remote_error(std::string code, std::string message, std::uint16_t status) {
  return CliError(std::move(code), std::move(message), status, ExitKind::kRemote);
}

}  // namespace

// ----- paths -----

std::string branch_collection_path(const state::SessionTargetState& target) {
  // Built fresh from the target each time; every other path and rendered `BranchPath` here starts
  // with it.
  return transport::platform_path(
      {"orgs", target.org, "projects", target.project, "instances", target.instance, "branches"});
}

std::string branch_resource_path(const state::SessionTargetState& target, std::string_view branch) {
  return branch_collection_path(target) + "/" + transport::path_segment(branch);
}

std::string branch_action_path(const state::SessionTargetState& target, std::string_view branch,
                               std::string_view action) {
  // The action word is appended unescaped while the branch key is escaped, so callers pass only
  // fixed words.
  return branch_resource_path(target, branch) + "/" + std::string(action);
}

std::string branch_purge_path(const state::SessionTargetState& target) {
  return branch_collection_path(target) + "/purge";
}

// For example, a resource "main" gives "/main", a clone of "dev" gives "/dev/clone", a collection
// gives "", and a purge gives "/purge" whatever its branch field holds.
std::string BranchPath::tail() const {
  std::string out;
  if (kind == Kind::kPurge) return out.append("/purge");
  if (kind == Kind::kCollection) return out;
  out.append("/").append(transport::path_segment(branch));
  if (kind == Kind::kAction) out.append("/").append(action);
  return out;
}

// `render` gives the same text as `branch_resource_path` and `branch_action_path` for the same
// keys.
std::string BranchPath::render(const state::SessionTargetState& target) const {
  return branch_collection_path(target) + tail();
}

namespace {

// The request holds only the tail; `send` supplies the collection prefix once the session is
// known.
PlatformRequest on(http::Method method, const BranchPath& path) { return {method, path.tail()}; }

PlatformRequest with_body(http::Method method, const BranchPath& path, json::Body body) {
  return on(method, path).with_body(std::move(body));
}

}  // namespace

// ----- the lifecycle and action requests -----

PlatformRequest list_request(const branch_args::BranchListArgs& args) {
  // Limit and cursor become the query; listing has no key or body to check, so it cannot fail
  // locally.
  return on(http::Method::kGet, BranchPath::collection())
      .with_query(transport::pagination_query(args.limit, args.cursor));
}

Result<PlatformRequest> show_request(const branch_args::BranchKeyArgs& args) {
  // The field name "branch" is the one named in the key error.
  auto branch = keys::branch_key("branch", args.branch);
  if (!branch) return fail(std::move(branch.error()));
  return on(http::Method::kGet, BranchPath::resource(std::move(*branch)));
}

Result<PlatformRequest> delete_request(const branch_args::BranchKeyArgs& args) {
  auto branch = keys::branch_key("branch", args.branch);
  if (!branch) return fail(std::move(branch.error()));
  return on(http::Method::kDelete, BranchPath::resource(std::move(*branch)));
}

Result<PlatformRequest> create_request(const branch_args::BranchCreateArgs& args,
                                       const input::StdinText& stdin_text) {
  auto branch = keys::branch_key("branch", args.branch);
  if (!branch) return fail(std::move(branch.error()));
  // When no source is given, `insert_text` below skips "source_branch_key".
  auto source = keys::optional_branch_key("source", args.source);
  if (!source) return fail(std::move(source.error()));
  // The body object is parsed first, and explicit options are then set over it. A display name
  // given both in the body and as an option ends up with the option's value.
  auto body = object_body(args.body, stdin_text);
  if (!body) return fail(std::move(body.error()));
  body->set("branch_key", *branch);
  insert_text(*body, "display_name", args.display_name);
  insert_text(*body, "source_branch_key", *source);
  insert_text(*body, "mode", args.mode);
  insert_text(*body, "idempotency_key", args.idempotency_key);
  // Policy options are set last, overriding the same keys in the body.
  insert_policy(*body, args.policy);
  return with_body(http::Method::kPost, BranchPath::collection(),
                   std::move(*body).into_body());
}

Result<PlatformRequest> update_request(const branch_args::BranchUpdateArgs& args,
                                       const input::StdinText& stdin_text) {
  auto branch = keys::branch_key("branch", args.branch);
  if (!branch) return fail(std::move(branch.error()));
  auto body = object_body(args.body, stdin_text);
  if (!body) return fail(std::move(body.error()));
  insert_text(*body, "display_name", args.display_name);
  insert_policy(*body, args.policy);
  return with_body(http::Method::kPatch, BranchPath::resource(std::move(*branch)),
                   std::move(*body).into_body());
}

Result<PlatformRequest> clone_request(const branch_args::BranchCloneArgs& args,
                                      const input::StdinText& stdin_text) {
  // Keys are checked in option order: source, then branch, then snapshot. The source goes into the
  // path "/{source}/clone", and the new branch goes into the body's branch_key.
  auto source = keys::branch_key("source", args.source);
  if (!source) return fail(std::move(source.error()));
  auto branch = keys::branch_key("branch", args.branch);
  if (!branch) return fail(std::move(branch.error()));
  auto snapshot = keys::optional_branch_key("snapshot", args.snapshot);
  if (!snapshot) return fail(std::move(snapshot.error()));
  auto body = object_body(args.body, stdin_text);
  if (!body) return fail(std::move(body.error()));
  body->set("branch_key", std::move(*branch));
  insert_text(*body, "display_name", args.display_name);
  insert_text(*body, "mode", args.mode);
  // A conflict fails after the body was partly filled, but the failed request is never sent.
  if (auto sourced = insert_snapshot_source(*body, *snapshot); !sourced)
    return fail(std::move(sourced.error()));
  insert_text(*body, "idempotency_key", args.idempotency_key);
  return with_body(http::Method::kPost, BranchPath::clone(std::move(*source)),
                   std::move(*body).into_body());
}

Result<PlatformRequest> snapshot_request(const branch_args::BranchSnapshotArgs& args,
                                         const input::StdinText& stdin_text) {
  // The source branch goes into the path "/{source}/snapshots", and the new snapshot's key goes
  // into the body's branch_key.
  auto source = keys::branch_key("source", args.source);
  if (!source) return fail(std::move(source.error()));
  auto snapshot = keys::branch_key("snapshot", args.snapshot);
  if (!snapshot) return fail(std::move(snapshot.error()));
  auto body = object_body(args.body, stdin_text);
  if (!body) return fail(std::move(body.error()));
  body->set("branch_key", std::move(*snapshot));
  insert_text(*body, "display_name", args.display_name);
  insert_text(*body, "idempotency_key", args.idempotency_key);
  return with_body(http::Method::kPost, BranchPath::snapshots(std::move(*source)),
                   std::move(*body).into_body());
}

Result<PlatformRequest> purge_request(const branch_args::BranchPurgeArgs& args,
                                      const input::StdinText& stdin_text) {
  // Each key is checked. An empty list leaves "branch_keys" unset, and all_non_default and dry_run
  // are written only when true, so false is never sent.
  auto branches = keys::branch_keys("branch", args.branches);
  if (!branches) return fail(std::move(branches.error()));
  auto body = object_body(args.body, stdin_text);
  if (!body) return fail(std::move(body.error()));
  if (args.all_non_default) body->set("all_non_default", true);
  if (!branches->empty()) body->set("branch_keys", json::Value(*branches));
  if (args.dry_run) body->set("dry_run", true);
  insert_text(*body, "confirm", args.confirm);
  insert_text(*body, "idempotency_key", args.idempotency_key);
  return with_body(http::Method::kPost, BranchPath::purge(),
                   std::move(*body).into_body());
}

Result<PlatformRequest> action_request(const branch_args::BranchActionArgs& args,
                                       std::string_view action, const input::StdinText& stdin_text) {
  auto branch = keys::branch_key("branch", args.branch);
  if (!branch) return fail(std::move(branch.error()));
  auto body = object_body(args.body, stdin_text);
  if (!body) return fail(std::move(body.error()));
  insert_text(*body, "idempotency_key", args.idempotency_key);
  insert_text(*body, "reason", args.reason);
  return with_body(http::Method::kPost,
                   BranchPath::action_of(std::move(*branch), std::string(action)),
                   std::move(*body).into_body());
}

// Dependencies ask for the dependency subgraph; any other command, including a bare `systems`,
// searches systems with a limit of 2048.
json::Value systems_body(const branch_args::BranchSystemsArgs& args) {
  if (args.command == branch_args::BranchSystemsCommand::kDependencies)
    return json::Object{{"operation", "subgraph"}, {"view", "dependency"}};
  return json::Object{{"kind", "system"}, {"limit", 2048}, {"operation", "search"}};
}

// ----- request bodies -----

Result<object_text::ObjectText> object_body(const args::JsonBodyArgs& options,
                                            const input::StdinText& stdin_text) {
  // The error code and message are fixed here so every branch body reports the same
  // "branch_body_invalid".
  return input::parse_optional_object_text(options.source(), stdin_text, "branch_body_invalid",
                                           "Branch request body must be a JSON object");
}

void insert_text(object_text::ObjectText& body, std::string key,
                 const std::optional<std::string>& value) {
  if (value) body.set(std::move(key), json::Value(*value));
}

void insert_policy(object_text::ObjectText& body, const branch_args::BranchPolicyArgs& policy) {
  insert_text(body, "gateway_access", policy.gateway_access);
  insert_text(body, "exec_access", policy.exec_access);
  // Each boolean is tested only for presence, so a given false is still written to the body.
  for (auto [key, value] : {std::pair{"native_gateway_access", policy.native_gateway_access},
                            {"deletion_protected", policy.deletion_protected},
                            {"is_default", policy.is_default}})
    if (value) body.set(key, json::Value(*value));
}

Result<void> insert_snapshot_source(object_text::ObjectText& body,
                                    const std::optional<std::string>& snapshot) {
  // Without a snapshot, the body is left as it was, including any "source" it already holds.
  if (!snapshot) return {};
  if (body.contains("source"))
    return fail(CliError("branch_clone_snapshot_source_conflict",
                         "branch clone --snapshot cannot be combined with a source body", 400,
                         ExitKind::kUsage));
  body.set("source", json::Object{{"snapshot_branch_key", *snapshot}, {"type", "snapshot"}});
  return {};
}

// ----- checks -----

Result<std::string> selected_branch(const state::SessionTargetState& target) {
  // White space alone counts as no branch, giving "branch_target_required" rather than a key
  // error.
  if (!target.branch || keys::trim(*target.branch).empty())
    return fail(CliError("branch_target_required", "CLI session target branch is required", 400,
                         ExitKind::kUsage)
                    .with_detail("reason",
                                 "select a session target branch before running branch systems"));
  return keys::branch_key("target.branch", *target.branch);
}

Result<void> require_response_branch(std::string_view body, std::uint16_t status,
                                     std::string_view pointer, std::string_view expected) {
  // The raw answer is text, so it is parsed here. A parse failure keeps the answer's status and
  // the parser's reason.
  auto parsed = json::parse(body);
  if (!parsed)
    return fail(remote_error("selected_branch_response_invalid",
                             "Velmora returned an invalid selected-branch response", status)
                    .with_detail("reason", parsed.error().to_string()));
  const json::Value* actual = json::pointer(*parsed, pointer);
  // Only an exact string match passes. A missing or non-string value is reported as "missing".
  if (actual && actual->is_string() && actual->as_string() == expected) return {};
  return fail(remote_error("selected_branch_response_mismatch",
                           "Velmora response does not match the CLI session branch", status)
                  .with_detail("expected_branch", std::string(expected))
                  .with_detail("actual_branch", actual && actual->is_string()
                                                    ? actual->as_string()
                                                    : std::string("missing")));
}

// ----- executors -----

namespace {

// Where the summary answer names the branch it describes; `require_response_branch` compares it
// with the session's branch.
constexpr const char* kSummaryBranchPointer = "/data/summary/runtime/branch/branch_key";

}  // namespace

Result<output::CommandOutput> send(runtime::Runtime& rt, Result<PlatformRequest> request) {
  // A request that failed its local checks returns here, before the session is resolved.
  if (!request) return fail(std::move(request.error()));
  auto target = cli_session::resolve_selected_target(rt);
  if (!target) return fail(std::move(target.error()));
  return platform_request::execute(rt, std::move(*request).below(branch_collection_path(*target)));
}

Result<output::CommandOutput> summary(runtime::Runtime& rt) {
  auto target = cli_session::resolve_selected_target(rt);
  if (!target) return fail(std::move(target.error()));
  auto branch = selected_branch(*target);
  if (!branch) return fail(std::move(branch.error()));
  // The raw request returns the unparsed body, so `require_response_branch` parses it and the
  // pass-through keeps it byte for byte.
  auto answer = platform_request::raw(
      rt, PlatformRequest{http::Method::kGet, branch_action_path(*target, *branch, "summary")});
  if (!answer) return fail(std::move(answer.error()));
  // Only successful answers are checked. An error answer passes through unchanged, so the
  // platform's own error reaches the user.
  if (http::is_success(answer->status))
    if (auto checked = require_response_branch(answer->body, answer->status, kSummaryBranchPointer,
                                               *branch);
        !checked)
      return fail(std::move(checked.error()));
  // Once checked, the answer is passed through as raw JSON without being re-encoded.
  return passthrough::raw_json_output(std::move(*answer));
}

// The transport resolves the session and admits the read.
Result<output::CommandOutput> systems(runtime::Runtime& rt,
                                      const branch_args::BranchSystemsArgs& args) {
  return core_transport::execute(rt, "disclosure", "read", systems_body(args));
}

}  // namespace velmora::branch
