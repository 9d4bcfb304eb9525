/*
 * Tests the `branch` command line through the shared test helpers. One set of tables checks the
 * command id each line resolves to and whether it reads standard input up front. Another checks
 * the usage error kind that each bad line produces. Further tests walk the command table to check
 * the order of subcommands and that every leaf has a runner. `runs_at` finds the deepest matched
 * command that has a runner, and `group_of` reads a leaf's typed argument group back, so the
 * remaining tests check the values that runners receive.
 */
#include "app/command_table.hpp"
#include "branch/branch_args.hpp"

#include <gtest/gtest.h>

#include "cli/args.hpp"
#include "support/command_line.hpp"
#include "support/words.hpp"

// The `branch` command line: words, command ids, the standard-input rule and the records
// read back from it.
namespace velmora::branch_args::branch_args_test {
namespace {

using testing::joined;

using Words = std::vector<std::string>;

// Placed before each test's words, so every line is parsed as if it began with `branch`.
const Words kBranch = {"branch"};

// "<command id>" with " stdin" when standard input is read up front, or "error:<kind>".
std::string outcome(const Words& words) {
  // A refused line must carry the code cli_usage_invalid, and its "kind" detail is what tells the
  // usage cases apart.
  auto cli = testing::parse_line(kBranch, words);
  if (!cli) {
    EXPECT_EQ(cli.error().code, "cli_usage_invalid") << joined(words);
    return "error:" + cli.error().detail("kind")->as_string();
  }
  // For example, {"create", "preview", "--body-stdin"} yields "branch.create stdin", while the
  // same line without the flag yields "branch.create".
  return cli->command_id() + (cli->requests_stdin() ? " stdin" : "");
}

TEST(BranchArgs, CommandIdsAndStandardInput) {
  // A "-" reads standard input only for --batch-jsonl, not for --sql-file, and "./-" is taken as a
  // file name. --explain changes the id of `query mutate`, and bare `composition` resolves to its
  // help id.
  const std::pair<Words, const char*> table[] = {
      {{}, "branch"},
      {{"list"}, "branch.list"},
      {{"list", "--limit", "0", "--cursor", "abc"}, "branch.list"},
      {{"summary"}, "branch.summary"},
      {{"show", "main"}, "branch.show"},
      {{"create", "preview"}, "branch.create"},
      {{"create", "preview", "--body-stdin"}, "branch.create stdin"},
      {{"update", "preview", "--body-stdin"}, "branch.update stdin"},
      {{"idle", "preview", "--body-stdin"}, "branch.idle stdin"},
      {{"resume", "preview", "--body-stdin"}, "branch.resume stdin"},
      {{"repair", "preview"}, "branch.repair"},
      {{"clone", "main", "preview", "--body-stdin"}, "branch.clone stdin"},
      {{"snapshot", "main", "snap", "--body-stdin"}, "branch.snapshot stdin"},
      {{"delete", "preview"}, "branch.delete"},
      {{"purge", "--body-stdin"}, "branch.purge stdin"},
      {{"purge"}, "branch.purge"},
      {{"sql"}, "branch.sql"},
      {{"sql", "run", "select 1"}, "branch.sql.run"},
      {{"sql", "run", "--sql-file", "-"}, "branch.sql.run"},
      {{"sql", "batch", "--batch-jsonl", "-"}, "branch.sql.batch stdin"},
      {{"sql", "batch", "--batch-stdin"}, "branch.sql.batch stdin"},
      {{"sql", "batch", "--batch-jsonl", "./-"}, "branch.sql.batch"},
      {{"systems"}, "branch.systems"},
      {{"systems", "list"}, "branch.systems.list"},
      {{"systems", "dependencies"}, "branch.systems.dependencies"},
      {{"invoke", "orders.place"}, "branch.invoke"},
      {{"gateway"}, "branch.gateway"},
      {{"gateway", "execute", "--surface-kind", "sql", "--surface-key", "k", "--action", "read"},
       "branch.gateway.execute"},
      {{"model"}, "branch.model"},
      {{"model", "read"}, "branch.model.read"},
      {{"iam"}, "branch.iam"},
      {{"iam", "current-principal"}, "branch.iam.current_principal"},
      {{"iam", "resolve-platform-principals", "--principal", "55555555-5555-4555-8555-555555555555"},
       "branch.iam.resolve_platform_principals"},
      {{"ontology"}, "branch.ontology"},
      {{"ontology", "facets", "K"}, "branch.ontology.facets"},
      {{"ontology", "generate", "--entry", "e", "--out", "f.ts"}, "branch.ontology.generate"},
      {{"query"}, "branch.query"},
      {{"query", "describe"}, "branch.query.describe"},
      {{"query", "mutate"}, "branch.query.mutate"},
      {{"query", "mutate", "--explain"}, "branch.query.mutation.explain"},
      {{"interaction", "exec"}, "branch.interaction.exec"},
      {{"interaction", "query/explain"}, "branch.interaction.query/explain"},
      {{"composition"}, "branch.composition.help"},
      {{"composition", "check-consumers"}, "branch.composition.check-consumers"},
      {{"composition", "planning-status", "x"}, "branch.composition.planning-status"},
      {{"compute"}, "branch.compute"},
      {{"compute", "resources"}, "branch.compute.resources"},
      {{"compute", "resources", "show"}, "branch.compute.resources.show"},
      {{"compute", "resources", "set", "--cpu-weight", "2", "--reason", "r", "--idempotency-key",
        "0190a3f2-1c2b-7d4e-8f60-123456789abc"},
       "branch.compute.resources.set"},
      {{"filesystems"}, "branch.filesystems"},
      {{"filesystems", "ls", "00000000-0000-0000-0000-000000000001"}, "branch.filesystems.ls"},
      {{"knowledge"}, "branch.knowledge"},
      {{"knowledge", "access-labels"}, "branch.knowledge.access_labels"},
      {{"knowledge", "category"}, "branch.knowledge.category"},
      {{"knowledge", "document", "publish"}, "branch.knowledge.document.publish"},
      {{"auth"}, "branch.auth"},
      // Global options at any depth.
      {{"list", "--session", "s"}, "branch.list"},
      {{"--session", "s", "show", "main", "--profile", "p"}, "branch.show"},
  };
  for (const auto& [words, wanted] : table) EXPECT_EQ(outcome(words), wanted) << joined(words);
}

TEST(BranchArgs, UsageErrors) {
  // `help` and `--help` are refused because the only page is the bare command. With "--limit -1"
  // the "-1" is taken as an option, so the value is missing, whereas "--limit=-1" is an invalid
  // value. A value of 4294967296 overflows the limit. Repeating a single-valued option, or giving
  // two body sources, is a conflict.
  const std::pair<Words, const char*> table[] = {
      {{"nope"}, "error:unrecognized_subcommand"},
      {{"help"}, "error:unrecognized_subcommand"},
      {{"--help"}, "error:unknown_argument"},
      {{"summary", "extra"}, "error:unknown_argument"},
      {{"summary", "--limit", "1"}, "error:unknown_argument"},
      {{"show"}, "error:missing_required_argument"},
      {{"show", "a", "b"}, "error:unknown_argument"},
      {{"clone", "main"}, "error:missing_required_argument"},
      {{"snapshot", "main"}, "error:missing_required_argument"},
      {{"create", "x", "--gateway-access", "everyone"}, "error:invalid_value"},
      {{"create", "x", "--exec-access", "on"}, "error:invalid_value"},
      {{"update", "x", "--is-default", "yes"}, "error:invalid_value"},
      {{"create", "x", "--native-gateway-access"}, "error:missing_value"},
      {{"list", "--limit", "-1"}, "error:missing_value"},
      {{"list", "--limit=-1"}, "error:invalid_value"},
      {{"list", "--limit", "4294967296"}, "error:invalid_value"},
      {{"list", "--limit", "ten"}, "error:invalid_value"},
      {{"idle", "x", "--reason", "a", "--reason", "b"}, "error:argument_conflict"},
      {{"purge", "--dry-run", "--dry-run"}, "error:argument_conflict"},
      {{"create", "x", "--body-json", "{}", "--body-stdin"}, "error:argument_conflict"},
      {{"delete", "x", "--reason", "r"}, "error:unknown_argument"},
      {{"sql", "nope"}, "error:unrecognized_subcommand"},
      {{"systems", "show"}, "error:unrecognized_subcommand"},
      {{"systems", "list", "--limit", "1"}, "error:unknown_argument"},
      {{"interaction"}, "error:missing_required_argument"},
      {{"composition", "help"}, "error:unrecognized_subcommand"},
  };
  for (const auto& [words, wanted] : table) EXPECT_EQ(outcome(words), wanted) << joined(words);
}

TEST(BranchArgs, SubCommandsInTheirOrder) {
  // `find_subcommand` answers nullptr when the name is absent, and the ASSERT stops the test
  // before that pointer is dereferenced.
  const args::Command* branch = command_table::root().find_subcommand("branch");
  ASSERT_NE(branch, nullptr);
  Words names;
  for (const auto& sub : branch->subcommands) names.push_back(sub.name);
  // The order is the one declared in the command table, not alphabetical, so a reorder there fails
  // this test.
  EXPECT_EQ(names, (Words{"filesystems", "ontology", "compute", "composition", "interaction",
                          "list", "summary", "show", "create", "update", "idle", "resume",
                          "repair", "clone", "snapshot", "delete", "purge", "sql", "invoke",
                          "gateway", "query", "model", "iam", "systems", "auth", "knowledge"}));
}

// Every command that can end a line under `branch` answers with a runner of its own, so no
// leaf falls back to a runner above it that would have to route by its name.
TEST(BranchArgs, EveryLeafCarriesItsRunner) {
  Words without;
  // The lambda takes itself as `self` so it can recurse. Paths start with a space, for example "
  // branch list", and any command with no subcommands and no runner is collected.
  auto visit = [&](auto& self, const args::Command& command, const std::string& path) -> void {
    const std::string here = path + " " + command.name;
    if (command.subcommands.empty() && !command.runner) without.push_back(here);
    for (const auto& sub : command.subcommands) self(self, sub, here);
  };
  const args::Command* branch = command_table::root().find_subcommand("branch");
  ASSERT_NE(branch, nullptr);
  visit(visit, *branch, "");
  EXPECT_EQ(without, Words{});
  EXPECT_NE(branch->runner, nullptr);  // the bare word prints its page
}

// The words of the command whose runner answers `velmora branch <words>`: the deepest one on
// the path that has a runner, as the dispatcher chooses it.
std::string runs_at(const Words& words) {
  auto cli = testing::parse_line(kBranch, words);
  EXPECT_TRUE(cli) << joined(words);
  if (!cli) return {};
  std::string runs;
  std::string path;
  // The loop walks the matched chain from `branch` down to the deepest subcommand. Each command
  // with a runner overwrites `runs`, so the last, deepest one wins; for example {"summary"} gives
  // "branch summary".
  for (const args::Matches* m = &*cli->command; m; m = m->subcommand()) {
    path += (path.empty() ? "" : " ") + m->name();
    if (m->command().runner) runs = path;
  }
  return runs;
}

// The typed arguments the runner of `velmora branch <words>` reads, when that runner belongs to
// the command `word`.
template <class Group>
Group group_of(const Words& words, std::string_view word) {
  // If no leaf is chosen, an empty group is returned. Otherwise the leaf must be the expected
  // command and must hold its own runner before its arguments are read.
  auto leaf = testing::chosen_leaf(kBranch, words);
  if (!leaf) return {};
  EXPECT_EQ(leaf->name(), word) << joined(words);
  EXPECT_NE(leaf->command().runner, nullptr) << joined(words);
  return Group::from(*leaf);
}

TEST(BranchArgs, ReadsBackTheLifecycleGroups) {
  EXPECT_EQ(runs_at({}), "branch");

  auto list = group_of<BranchListArgs>({"list"}, "list");
  // Options that are not given leave their optional fields empty rather than holding a default.
  EXPECT_FALSE(list.limit);
  EXPECT_FALSE(list.cursor);
  list = group_of<BranchListArgs>({"list", "--limit", "4294967295", "--cursor", "c"},
                                  "list");
  // 4294967295, the largest 32-bit unsigned value, is accepted, while 4294967296 is refused in
  // UsageErrors.
  EXPECT_EQ(list.limit, 4294967295u);
  EXPECT_EQ(list.cursor, "c");

  // The branch name is kept exactly as typed, with its spaces; no trimming happens during parsing.
  EXPECT_EQ(group_of<BranchKeyArgs>({"delete", " main "}, "delete").branch, " main ");

  auto create = group_of<BranchCreateArgs>(
      {"create", "preview", "--source", "main", "--display-name", "Draft", "--mode", "routeable",
       "--idempotency-key", "k1", "--gateway-access", "off", "--native-gateway-access", "false",
       "--is-default", "true", "--body-json", "{}"},
      "create");
  EXPECT_EQ(create.branch, "preview");
  EXPECT_EQ(create.source, "main");
  EXPECT_EQ(create.display_name, "Draft");
  EXPECT_EQ(create.mode, "routeable");
  EXPECT_EQ(create.idempotency_key, "k1");
  EXPECT_EQ(create.policy.gateway_access, "off");
  EXPECT_EQ(create.policy.native_gateway_access, false);
  // Policy flags that are not given stay unset, which is distinct from the explicit false given
  // for native_gateway_access.
  EXPECT_FALSE(create.policy.exec_access);
  EXPECT_FALSE(create.policy.deletion_protected);
  EXPECT_EQ(create.policy.is_default, true);
  EXPECT_EQ(create.body.body_json, "{}");

  auto update = group_of<BranchUpdateArgs>(
      {"update", "tenant_a", "--is-default", "false", "--deletion-protected", "true"},
      "update");
  EXPECT_EQ(update.policy.is_default, false);
  EXPECT_EQ(update.policy.deletion_protected, true);
  EXPECT_FALSE(update.policy.native_gateway_access);
  EXPECT_FALSE(update.display_name);

  auto action = group_of<BranchActionArgs>(
      {"repair", "preview", "--reason", "", "--body-file", "b.json"}, "repair");
  EXPECT_EQ(action.branch, "preview");
  // An empty --reason is held as an empty string, not as an absent value.
  EXPECT_EQ(action.reason, "");
  EXPECT_EQ(action.body.body_file, std::filesystem::path("b.json"));
  EXPECT_EQ(group_of<BranchActionArgs>({"resume", "x"}, "resume").branch, "x");

  auto clone = group_of<BranchCloneArgs>({"clone", "main", "preview", "--snapshot", "snap"},
                                         "clone");
  EXPECT_EQ(clone.source, "main");
  EXPECT_EQ(clone.branch, "preview");
  EXPECT_EQ(clone.snapshot, "snap");

  auto snapshot = group_of<BranchSnapshotArgs>({"snapshot", "main", "release_snapshot"},
                                               "snapshot");
  EXPECT_EQ(snapshot.source, "main");
  EXPECT_EQ(snapshot.snapshot, "release_snapshot");

  auto purge = group_of<BranchPurgeArgs>(
      {"purge", "--branch", "a", "--dry-run", "--branch", "b", "--confirm", "c"},
      "purge");
  // Repeated --branch values are collected in the order given, around the other options.
  EXPECT_EQ(purge.branches, (Words{"a", "b"}));
  EXPECT_TRUE(purge.dry_run);
  EXPECT_FALSE(purge.all_non_default);
  EXPECT_EQ(purge.confirm, "c");
  EXPECT_TRUE(group_of<BranchPurgeArgs>({"purge"}, "purge").branches.empty());

  EXPECT_EQ(runs_at({"summary"}), "branch summary");
}

TEST(BranchArgs, ReadsBackTheNestedTreesAndHandsOverTheOtherGroups) {
  EXPECT_EQ(runs_at({"sql"}), "branch sql");
  // The runner belongs to the `run` leaf, and the SQL text comes from its positional word.
  auto run = group_of<args::RunArgs>({"sql", "run", "select 1", "--write"}, "run");
  EXPECT_EQ(run.sql, "select 1");
  auto batch = group_of<args::RunBatchArgs>({"sql", "batch", "--batch-stdin"}, "batch");
  EXPECT_TRUE(batch.batch.requests_stdin());

  // Bare `systems` selects no command; `list` and `dependencies` each select their own enumerator.
  EXPECT_FALSE(group_of<BranchSystemsArgs>({"systems"}, "systems").command);
  EXPECT_EQ(group_of<BranchSystemsArgs>({"systems", "list"}, "list").command,
            BranchSystemsCommand::kList);
  EXPECT_EQ(group_of<BranchSystemsArgs>({"systems", "dependencies"}, "dependencies").command,
            BranchSystemsCommand::kDependencies);

  EXPECT_EQ(runs_at({"model"}), "branch model");
  // Positional words after `facets` do not change which command runs.
  EXPECT_EQ(runs_at({"ontology", "facets", "K"}), "branch ontology facets");
}

}  // namespace
}  // namespace velmora::branch_args::branch_args_test
