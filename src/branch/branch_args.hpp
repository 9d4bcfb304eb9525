#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/args.hpp"

// The command line of the `branch` family: its 26 sub-commands in their fixed order, the
// argument groups of the lifecycle commands, the `sql` and `systems` trees, and the command
// ids that are not the plain dotted path of the words.
//
// Sub-groups whose options other modules describe (ontology, compute, composition,
// interaction, invoke, gateway, query, model, iam, auth, knowledge, filesystems) are handed
// over as their parsed matches (`GroupArgs`): their own `_args` module reads them, and the
// groups whose commands carry their own runners never reach the branch executor.
namespace velmora::branch_args {

// The sub-commands, in the order the parser lists them.
enum class BranchSub : std::uint8_t {
  kFilesystems, kOntology, kCompute, kComposition, kInteraction, kList, kSummary, kShow,
  kCreate, kUpdate, kIdle, kResume, kRepair, kClone, kSnapshot, kDelete, kPurge, kSql, kInvoke,
  kGateway, kQuery, kModel, kIam, kSystems, kAuth, kKnowledge,
};

struct BranchListArgs {
  std::optional<std::uint32_t> limit;
  std::optional<std::string> cursor;
};

// `show` and `delete`.
struct BranchKeyArgs {
  std::string branch;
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
};

struct BranchUpdateArgs {
  std::string branch;
  std::optional<std::string> display_name;
  BranchPolicyArgs policy;
  args::JsonBodyArgs body;
};

// `idle`, `resume` and `repair`.
struct BranchActionArgs {
  std::string branch;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> reason;
  args::JsonBodyArgs body;
};

struct BranchCloneArgs {
  std::string source;
  std::string branch;
  std::optional<std::string> display_name;
  std::optional<std::string> mode;
  std::optional<std::string> snapshot;
  std::optional<std::string> idempotency_key;
  args::JsonBodyArgs body;
};

struct BranchSnapshotArgs {
  std::string source;
  std::string snapshot;
  std::optional<std::string> display_name;
  std::optional<std::string> idempotency_key;
  args::JsonBodyArgs body;
};

struct BranchPurgeArgs {
  bool all_non_default = false;
  std::vector<std::string> branches;  // "--branch", in the order given
  bool dry_run = false;
  std::optional<std::string> confirm;
  std::optional<std::string> idempotency_key;
  args::JsonBodyArgs body;
};

using BranchSqlCommand = std::variant<args::RunArgs, args::RunBatchArgs>;

struct BranchSqlArgs {
  std::optional<BranchSqlCommand> command;  // absent for a bare `branch sql`
};

enum class BranchSystemsCommand : std::uint8_t { kList, kDependencies };

struct BranchSystemsArgs {
  std::optional<BranchSystemsCommand> command;  // absent for a bare `branch systems`
};

// A sub-group read by the module that describes it: the matches of its word.
struct GroupArgs {
  args::Matches matches;

  // True when the group was typed alone: no sub-command, and no words kept for a group whose
  // options are not described yet.
  bool bare() const { return !matches.subcommand() && matches.pending_words().empty(); }
};

struct BranchCommand {
  BranchSub sub;
  // Nothing for `summary`.
  std::variant<std::monostate, BranchListArgs, BranchKeyArgs, BranchCreateArgs, BranchUpdateArgs,
               BranchActionArgs, BranchCloneArgs, BranchSnapshotArgs, BranchPurgeArgs,
               BranchSqlArgs, BranchSystemsArgs, GroupArgs>
      group;
};

struct BranchArgs {
  std::optional<BranchCommand> command;  // absent for a bare `branch`

  // From the matches of the `branch` word.
  static BranchArgs from(const args::Matches& matches);
};

// The `branch` command with its whole tree. Ids are the dotted path of the words ("branch.list",
// "branch.sql.batch", "branch.iam.current_principal"), except:
//   - `branch query mutate --explain`: "branch.query.mutation.explain";
//   - `branch interaction CHANNEL`: "branch.interaction." and the route exactly as typed;
//   - `branch composition` alone: "branch.composition.help"; its sub-commands keep their
//     hyphens ("branch.composition.check-consumers").
args::Command command();

}  // namespace velmora::branch_args
