#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.hpp"

// The command line of the `branch` family: its 26 sub-commands in their fixed order, the
// argument groups of the lifecycle commands, the `sql` and `systems` trees, and the command
// ids that are not the plain dotted path of the words.
//
// Every command of the tree that runs carries its own runner, which reads its matches into its
// typed arguments (the `from` readers below) and calls its executor. Sub-groups whose options
// other modules describe (ontology, compute, composition, interaction, invoke, gateway, query,
// model, iam, auth, knowledge, filesystems) bring their runners with their trees.
namespace velmora::branch_args {

struct BranchListArgs {
  std::optional<std::uint32_t> limit;
  std::optional<std::string> cursor;

  static BranchListArgs from(const args::Matches& list);
};

// `show` and `delete`.
struct BranchKeyArgs {
  std::string branch;

  static BranchKeyArgs from(const args::Matches& matches);
};

// Shared by `create` and `update`; each value only when its option was given.
struct BranchPolicyArgs {
  std::optional<std::string> gateway_access;
  std::optional<bool> native_gateway_access;
  std::optional<std::string> exec_access;
  std::optional<bool> deletion_protected;
  std::optional<bool> is_default;
};

struct BranchCreateArgs {
  std::string branch;
  std::optional<std::string> display_name;
  std::optional<std::string> source;
  std::optional<std::string> mode;
  std::optional<std::string> idempotency_key;
  BranchPolicyArgs policy;
  args::JsonBodyArgs body;

  static BranchCreateArgs from(const args::Matches& create);
};

struct BranchUpdateArgs {
  std::string branch;
  std::optional<std::string> display_name;
  BranchPolicyArgs policy;
  args::JsonBodyArgs body;

  static BranchUpdateArgs from(const args::Matches& update);
};

// `idle`, `resume` and `repair`.
struct BranchActionArgs {
  std::string branch;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> reason;
  args::JsonBodyArgs body;

  static BranchActionArgs from(const args::Matches& action);
};

struct BranchCloneArgs {
  std::string source;
  std::string branch;
  std::optional<std::string> display_name;
  std::optional<std::string> mode;
  std::optional<std::string> snapshot;
  std::optional<std::string> idempotency_key;
  args::JsonBodyArgs body;

  static BranchCloneArgs from(const args::Matches& clone);
};

struct BranchSnapshotArgs {
  std::string source;
  std::string snapshot;
  std::optional<std::string> display_name;
  std::optional<std::string> idempotency_key;
  args::JsonBodyArgs body;

  static BranchSnapshotArgs from(const args::Matches& snapshot);
};

struct BranchPurgeArgs {
  bool all_non_default = false;
  std::vector<std::string> branches;  // "--branch", in the order given
  bool dry_run = false;
  std::optional<std::string> confirm;
  std::optional<std::string> idempotency_key;
  args::JsonBodyArgs body;

  static BranchPurgeArgs from(const args::Matches& purge);
};

enum class BranchSystemsCommand : std::uint8_t { kList, kDependencies };

struct BranchSystemsArgs {
  std::optional<BranchSystemsCommand> command;  // absent for a bare `branch systems`

  // From the matches of the command that runs: `systems`, `list` or `dependencies`.
  static BranchSystemsArgs from(const args::Matches& matches);
};

// The `branch` command with its whole tree. Ids are the dotted path of the words ("branch.list",
// "branch.sql.batch", "branch.iam.current_principal"), except:
//   - `branch query mutate --explain`: "branch.query.mutation.explain";
//   - `branch interaction CHANNEL`: "branch.interaction." and the route exactly as typed;
//   - `branch composition` alone: "branch.composition.help"; its sub-commands keep their
//     hyphens ("branch.composition.check-consumers").
args::Command command();

}  // namespace velmora::branch_args
