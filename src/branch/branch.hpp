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
#include "core/state.hpp"

// The `branch` family: the lifecycle requests of the branches of the selected instance, the
// branch actions, the summary of the session's branch and its installed systems.
namespace velmora::branch {

// ----- request bodies -----

// The body options as one JSON object; none given is an empty object; any other JSON value is
// "branch_body_invalid".
Result<json::Value> object_body(const args::JsonBodyArgs& options,
                                const input::StdinText& stdin_text);

// Sets `key` to the text when given, replacing what the body held; leaves it alone otherwise.
void insert_text(json::Value& body, std::string key, const std::optional<std::string>& value);

// The policy options that were given: two texts, then three booleans.
void insert_policy(json::Value& body, const branch_args::BranchPolicyArgs& policy);

// "source" = {"snapshot_branch_key", "type": "snapshot"} when a snapshot is given; a body that
// already holds "source" is "branch_clone_snapshot_source_conflict" and stays as it was.
Result<void> insert_snapshot_source(json::Value& body, const std::optional<std::string>& snapshot);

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
