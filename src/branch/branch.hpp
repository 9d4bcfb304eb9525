#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "branch/branch_args.hpp"
#include "cli/args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/object_text.hpp"
#include "core/output.hpp"
#include "core/state.hpp"
#include "net/http.hpp"
#include "net/platform_request.hpp"
#include "net/runtime.hpp"

// The `branch` family: the lifecycle requests of the branches of the selected instance, the
// branch actions, the summary of the session's branch and its installed systems.
namespace velmora::branch {

// ----- paths below the branch collection of the selected instance -----

// "/api/orgs/{org}/projects/{project}/instances/{instance}/branches", each key escaped.
std::string branch_collection_path(const state::SessionTargetState& target);
// The collection path and the escaped branch key.
std::string branch_resource_path(const state::SessionTargetState& target, std::string_view branch);
// The resource path and a fixed word ("idle", "clone", "snapshots", "summary"), unescaped.
std::string branch_action_path(const state::SessionTargetState& target, std::string_view branch,
                               std::string_view action);
// The collection path and "/purge".
std::string branch_purge_path(const state::SessionTargetState& target);

// Where a request goes, with the keys it needs; the path exists only once the session's
// target is known.
struct BranchPath {
  enum class Kind : std::uint8_t { kCollection, kResource, kAction, kPurge };
  Kind kind = Kind::kCollection;
  std::string branch;  // the resource or action branch (the source for clone and snapshots)
  std::string action;  // the word after the branch, for kAction

  static BranchPath collection() { return {}; }
  static BranchPath resource(std::string branch) { return {Kind::kResource, std::move(branch), {}}; }
  static BranchPath action_of(std::string branch, std::string word) {
    return {Kind::kAction, std::move(branch), std::move(word)};
  }
  static BranchPath clone(std::string source) { return action_of(std::move(source), "clone"); }
  static BranchPath snapshots(std::string source) { return action_of(std::move(source), "snapshots"); }
  static BranchPath purge() { return {Kind::kPurge, {}, {}}; }

  // What follows the collection path: "", "/{branch}", "/{branch}/{action}" or "/purge".
  std::string tail() const;
  std::string render(const state::SessionTargetState& target) const;
  friend bool operator==(const BranchPath&, const BranchPath&) = default;
};

using platform_request::PlatformRequest;

// ----- the lifecycle and action requests, checked locally -----
//
// Each is built before the session is resolved, its path relative to the branch collection
// (`BranchPath::tail`). Each checks its keys and body options before anything else happens,
// in the order the options come, and sets the keys of its explicit options on the body
// object, each only when given. No idempotency key is made up.

PlatformRequest list_request(const branch_args::BranchListArgs& args);
Result<PlatformRequest> show_request(const branch_args::BranchKeyArgs& args);
Result<PlatformRequest> delete_request(const branch_args::BranchKeyArgs& args);
Result<PlatformRequest> create_request(const branch_args::BranchCreateArgs& args,
                                       const input::StdinText& stdin_text);
Result<PlatformRequest> update_request(const branch_args::BranchUpdateArgs& args,
                                       const input::StdinText& stdin_text);
Result<PlatformRequest> clone_request(const branch_args::BranchCloneArgs& args,
                                      const input::StdinText& stdin_text);
Result<PlatformRequest> snapshot_request(const branch_args::BranchSnapshotArgs& args,
                                         const input::StdinText& stdin_text);
Result<PlatformRequest> purge_request(const branch_args::BranchPurgeArgs& args,
                                      const input::StdinText& stdin_text);
// POST on the branch's action path: "idle", "resume" or "repair".
Result<PlatformRequest> action_request(const branch_args::BranchActionArgs& args,
                                       std::string_view action, const input::StdinText& stdin_text);

// ----- executors -----

// Resolves the session, puts its target's branch collection before the request's path and
// sends it. A request that failed its local checks is reported as it is: a bad key or body
// never resolves the session nor causes a request.
Result<output::CommandOutput> send(runtime::Runtime& rt, Result<PlatformRequest> request);

// The summary of the session's branch, passed through once a successful answer names it.
Result<output::CommandOutput> summary(runtime::Runtime& rt);

// The systems installed on the session's branch, or their dependency graph, as the branch's
// Core engine discloses them.
Result<output::CommandOutput> systems(runtime::Runtime& rt,
                                      const branch_args::BranchSystemsArgs& args);

// The disclosure interaction of `branch systems`: the systems (also for a bare `systems`) or
// their dependency graph.
json::Value systems_body(const branch_args::BranchSystemsArgs& args);

// ----- request bodies -----

// The body options as one JSON object, kept as its compact text; none given is an empty object;
// any other JSON value is "branch_body_invalid".
Result<object_text::ObjectText> object_body(const args::JsonBodyArgs& options,
                                            const input::StdinText& stdin_text);

// Sets `key` to the text when given, replacing what the body held; leaves it alone otherwise.
void insert_text(object_text::ObjectText& body, std::string key,
                 const std::optional<std::string>& value);

// The policy options that were given: two texts, then three booleans.
void insert_policy(object_text::ObjectText& body, const branch_args::BranchPolicyArgs& policy);

// "source" = {"snapshot_branch_key", "type": "snapshot"} when a snapshot is given; a body that
// already holds "source" is "branch_clone_snapshot_source_conflict" and stays as it was.
Result<void> insert_snapshot_source(object_text::ObjectText& body,
                                    const std::optional<std::string>& snapshot);

// ----- checks -----

// The branch the session targets, as a checked key: "branch_target_required" when the target
// names none (or only white space), "branch_key_invalid" (field "target.branch") when it is
// not a branch key.
Result<std::string> selected_branch(const state::SessionTargetState& target);

// Passes when the answer's value at `pointer` is the text `expected`: "selected_branch_
// response_invalid" for a body that is not JSON, "selected_branch_response_mismatch" otherwise;
// both carry the answer's status.
Result<void> require_response_branch(std::string_view body, std::uint16_t status,
                                     std::string_view pointer, std::string_view expected);

}  // namespace velmora::branch
