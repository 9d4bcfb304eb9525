/*
 * Builds the `branch` command tree and the readers that turn its parsed matches back into typed
 * argument structs. Small builders make each lifecycle command, with the policy options shared by
 * `create` and `update`. `command()` attaches a runner to each leaf: most lifecycle commands read
 * their struct, build a request and send it for the session's target, while `idle`, `resume` and
 * `repair` share one runner keyed on the command's word. Option ids are looked up with underscores
 * where the long names have hyphens, so a renamed option must be renamed in its reader too.
 */
#include "branch/branch_args.hpp"

#include <string_view>
#include <utility>

#include "branch/auth/branch_auth_args.hpp"
#include "branch/branch.hpp"
#include "branch/branch_filesystems_args.hpp"
#include "branch/composition_args.hpp"
#include "branch/compute_resources.hpp"
#include "branch/gateway.hpp"
#include "branch/gateway_args.hpp"
#include "branch/iam_args.hpp"
#include "branch/knowledge/branch_knowledge_args.hpp"
#include "branch/ontology/ontology_args.hpp"
#include "branch/query/branch_query_args.hpp"
#include "branch/system_model_args.hpp"
#include "cli/invocation.hpp"
#include "help/help.hpp"

namespace velmora::branch_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::required_value;
using args::ValueParser;

// ----- command ids that are not the dotted path -----

// The route exactly as typed, slashes and case included.
std::string interaction_id(const Matches& interaction, std::string_view id_so_far) {
  // With no channel the id is left as it came in; otherwise one dot and the channel are appended
  // unchanged, so "x" with channel "Orders/New" gives "x.Orders/New".
  auto channel = interaction.value("channel");
  return channel ? std::string(id_so_far) + "." + *channel : std::string(id_so_far);
}

// ----- the groups described here -----

Arg text_option(std::string long_name, std::string value_name) {
  // An option that takes a free-form value, with no parser of its own.
  return Arg::option(std::move(long_name), std::move(value_name));
}

// Builds an option whose value parser is a choice over exactly the given names, so the readers
// only ever see one of them.
Arg choice(std::string long_name, std::string value_name, std::vector<std::string_view> names,
           std::string help) {
  std::vector<args::PossibleValue> values;
  // Each name becomes one possible value with no extra text and the boolean field left false.
  for (auto name : names) values.push_back({std::string(name), std::nullopt, false});
  return Arg::option(std::move(long_name), std::move(value_name))
      .with_parser(ValueParser::choice(std::move(values)))
      .with_help(std::move(help));
}

// A choice of the literal words "true" and "false", read back through `true_false_value`.
Arg true_false(std::string long_name, std::string value_name, std::string help) {
  return choice(std::move(long_name), std::move(value_name), {"true", "false"}, std::move(help));
}

// The five policy options, read back together by `policy_from` under the ids "gateway_access",
// "native_gateway_access", "exec_access", "deletion_protected" and "is_default".
void add_policy(Command& command) {
  command.arg(choice("gateway-access", "GATEWAY_ACCESS",
                     {"off", "platform_linked_instance_principals", "all_instance_principals"},
                     "Admission for platform-origin SQL/query/ontology credentials; independent "
                     "of native sign-in"));
  command.arg(true_false("native-gateway-access", "NATIVE_GATEWAY_ACCESS",
                         "Admit branch-native authenticated principals to data channels"));
  command.arg(choice("exec-access", "EXEC_ACCESS", {"off", "authorized_exec_principals"},
                     "Admit governed operations for every credential source; IAM still decides "
                     "each call"));
  command.arg(true_false("deletion-protected", "DELETION_PROTECTED",
                         "Protect this peer branch from deletion independently of its name or "
                         "default status"));
  command.arg(true_false("is-default", "IS_DEFAULT",
                         "Navigation default only; does not confer additional authority or "
                         "deletion protection"));
}

// `--limit` is parsed as an unsigned 32-bit number and read back with `value_u32`.
Command list_command() {
  Command list("list");
  list.arg(Arg::option("limit", "LIMIT").with_parser(ValueParser::u32()));
  list.arg(text_option("cursor", "CURSOR"));
  return list;
}

// Every command keyed by one branch starts here: the required `BRANCH` positional, read back as
// "branch" by each reader.
Command key_command(std::string word) {
  Command c(std::move(word));
  c.arg(Arg::positional("BRANCH").is_required());
  return c;
}

// Positional `BRANCH` first, then the create options, the policy group and finally the JSON body
// options.
Command create_command() {
  Command create = key_command("create");
  create.arg(text_option("display-name", "DISPLAY_NAME"));
  create.arg(text_option("source", "SOURCE"));
  create.arg(text_option("mode", "MODE"));
  create.arg(text_option("idempotency-key", "IDEMPOTENCY_KEY"));
  add_policy(create);
  args::JsonBodyArgs::add_to(create);
  return create;
}

// Unlike `create`, only the display name and the policy group can be changed besides the JSON
// body.
Command update_command() {
  Command update = key_command("update");
  update.arg(text_option("display-name", "DISPLAY_NAME"));
  add_policy(update);
  args::JsonBodyArgs::add_to(update);
  return update;
}

// One shape serves `idle`, `resume` and `repair`; the word becomes the command name that
// `send_action` passes on.
Command action_command(std::string word) {
  Command action = key_command(std::move(word));
  action.arg(text_option("idempotency-key", "IDEMPOTENCY_KEY"));
  action.arg(text_option("reason", "REASON"));
  args::JsonBodyArgs::add_to(action);
  return action;
}

// Positionals bind in the order added, so `clone SRC NEW` reads "SRC" as "source" and "NEW" as
// "branch".
Command clone_command() {
  Command clone("clone");
  clone.arg(Arg::positional("SOURCE").is_required());
  clone.arg(Arg::positional("BRANCH").is_required());
  clone.arg(text_option("display-name", "DISPLAY_NAME"));
  clone.arg(text_option("mode", "MODE"));
  clone.arg(text_option("snapshot", "SNAPSHOT"));
  clone.arg(text_option("idempotency-key", "IDEMPOTENCY_KEY"));
  args::JsonBodyArgs::add_to(clone);
  return clone;
}

// `SOURCE` then `SNAPSHOT`, both required; the readers find them as "source" and "snapshot".
Command snapshot_command() {
  Command snapshot("snapshot");
  snapshot.arg(Arg::positional("SOURCE").is_required());
  snapshot.arg(Arg::positional("SNAPSHOT").is_required());
  snapshot.arg(text_option("display-name", "DISPLAY_NAME"));
  snapshot.arg(text_option("idempotency-key", "IDEMPOTENCY_KEY"));
  args::JsonBodyArgs::add_to(snapshot);
  return snapshot;
}

// Selection of the branches to purge is by `--all-non-default`, by `--branch`, or by both; no rule
// between them is set here.
Command purge_command() {
  Command purge("purge");
  purge.arg(Arg::flag("all-non-default"));
  // `--branch` may repeat; its explicit id "branches" is the key `BranchPurgeArgs::from` reads
  // with `values`.
  purge.arg(Arg::option("branch", "BRANCHES").with_id("branches").repeatable());
  purge.arg(Arg::flag("dry-run"));
  purge.arg(text_option("confirm", "CONFIRM"));
  purge.arg(text_option("idempotency-key", "IDEMPOTENCY_KEY"));
  args::JsonBodyArgs::add_to(purge);
  return purge;
}

// ----- reading back -----

std::optional<bool> true_false_value(const Matches& m, std::string_view id) {
  // Absent stays absent; a present value counts as true only when it is exactly "true", so the
  // choice parser's "false" gives false.
  auto v = m.value(id);
  if (!v) return std::nullopt;
  return *v == "true";
}

// Field order follows the aggregate order of `BranchPolicyArgs`, so reordering its members would
// silently swap these values.
BranchPolicyArgs policy_from(const Matches& m) {
  return {m.value("gateway_access"), true_false_value(m, "native_gateway_access"),
          m.value("exec_access"), true_false_value(m, "deletion_protected"),
          true_false_value(m, "is_default")};
}

// ----- runners -----

using args::Invocation;
using Output = Result<output::CommandOutput>;

// A lifecycle command: its request, checked locally, then sent for the session's target.
template <class Args, auto Request>
constexpr args::Runner send_request = args::send_built<Args, Request, branch::send>;

// `idle`, `resume` and `repair`: a POST on the branch's path and the command's own word.
Output send_action(const Invocation& inv) {
  // The action request gets the parsed args, the matched word ("idle", "resume" or "repair") and
  // any stdin text for the body.
  return branch::send(inv.rt, branch::action_request(BranchActionArgs::from(inv.matches),
                                                      inv.matches.name(), inv.stdin_text));
}

// `summary` takes no arguments and works only from the runtime.
Output run_summary(const Invocation& inv) { return branch::summary(inv.rt); }

// One runner for the bare `systems`, `list` and `dependencies`; `BranchSystemsArgs::from` tells
// them apart by the matched name.
constexpr args::Runner run_systems = args::run_step<BranchSystemsArgs, branch::systems>;

Output branch_help(const Invocation&) { return help::render_topic({"branch"}); }

Output sql_help(const Invocation&) { return help::render_topic({"branch", "sql"}); }

// `sql run` and `sql batch` each carry their own arguments and executor; a bare `sql` renders the
// "branch sql" help topic.
Command sql_command() {
  Command run("run");
  args::RunArgs::add_to(run);
  run.runs(args::run_step<args::RunArgs, gateway::execute_run>);
  Command batch("batch");
  args::RunBatchArgs::add_to(batch);
  batch.runs(args::run_step<args::RunBatchArgs, gateway::execute_run_batch>);
  Command sql("sql");
  sql.subcommand(std::move(run));
  sql.subcommand(std::move(batch));
  sql.runs(sql_help);
  return sql;
}

// A bare `systems` lists the systems, as `systems list` does.
Command systems_command() {
  // Both sub-commands and the bare group share `run_systems`, so the only difference is the name
  // the reader sees.
  Command systems("systems");
  systems.subcommand(Command("list").runs(run_systems));
  systems.subcommand(Command("dependencies").runs(run_systems));
  systems.runs(run_systems);
  return systems;
}

}  // namespace

// Both fields are optional, so an empty `branch list` sends neither a limit nor a cursor.
BranchListArgs BranchListArgs::from(const Matches& m) {
  return {m.value_u32("limit"), m.value("cursor")};
}

BranchKeyArgs BranchKeyArgs::from(const Matches& m) { return {required_value(m, "branch")}; }

// Optional values stay empty when their options were omitted, so the request only carries what was
// typed.
BranchCreateArgs BranchCreateArgs::from(const Matches& m) {
  return {required_value(m, "branch"), m.value("display_name"), m.value("source"),
          m.value("mode"), m.value("idempotency_key"), policy_from(m),
          args::JsonBodyArgs::from(m)};
}

BranchUpdateArgs BranchUpdateArgs::from(const Matches& m) {
  return {required_value(m, "branch"), m.value("display_name"), policy_from(m),
          args::JsonBodyArgs::from(m)};
}

BranchActionArgs BranchActionArgs::from(const Matches& m) {
  return {required_value(m, "branch"), m.value("idempotency_key"), m.value("reason"),
          args::JsonBodyArgs::from(m)};
}

BranchCloneArgs BranchCloneArgs::from(const Matches& m) {
  return {required_value(m, "source"), required_value(m, "branch"), m.value("display_name"),
          m.value("mode"), m.value("snapshot"), m.value("idempotency_key"),
          args::JsonBodyArgs::from(m)};
}

BranchSnapshotArgs BranchSnapshotArgs::from(const Matches& m) {
  return {required_value(m, "source"), required_value(m, "snapshot"), m.value("display_name"),
          m.value("idempotency_key"), args::JsonBodyArgs::from(m)};
}

BranchPurgeArgs BranchPurgeArgs::from(const Matches& m) {
  // The purge branches come back in the order the `--branch` options were given; flags default to
  // false when absent.
  return {m.flag("all_non_default"), m.values("branches"), m.flag("dry_run"), m.value("confirm"),
          m.value("idempotency_key"), args::JsonBodyArgs::from(m)};
}

BranchSystemsArgs BranchSystemsArgs::from(const Matches& m) {
  // The checks are on the name of the command that matched: "dependencies", then "list"; anything
  // else, the bare `systems`, leaves the command empty.
  if (m.name() == "dependencies") return {BranchSystemsCommand::kDependencies};
  if (m.name() == "list") return {BranchSystemsCommand::kList};
  return {};
}

// Sub-commands are added in a fixed order; the bare `branch` renders the branch help topic.
args::Command command() {
  Command branch("branch");
  branch.subcommand(branch_filesystems_args::command());
  branch.subcommand(ontology_args::command());
  branch.subcommand(compute_resources::command());
  branch.subcommand(composition_args::command());
  // Only the interaction group replaces the default id, appending the channel as typed through
  // `interaction_id`.
  branch.subcommand(composition_args::interaction_command().with_id_fn(interaction_id));
  // Each lifecycle leaf is paired with its own args struct and request builder through
  // `send_request`.
  branch.subcommand(list_command().runs(send_request<BranchListArgs, branch::list_request>));
  branch.subcommand(Command("summary").runs(run_summary));
  branch.subcommand(key_command("show").runs(send_request<BranchKeyArgs, branch::show_request>));
  branch.subcommand(create_command().runs(send_request<BranchCreateArgs, branch::create_request>));
  branch.subcommand(update_command().runs(send_request<BranchUpdateArgs, branch::update_request>));
  branch.subcommand(action_command("idle").runs(send_action));
  branch.subcommand(action_command("resume").runs(send_action));
  branch.subcommand(action_command("repair").runs(send_action));
  branch.subcommand(clone_command().runs(send_request<BranchCloneArgs, branch::clone_request>));
  branch.subcommand(
      snapshot_command().runs(send_request<BranchSnapshotArgs, branch::snapshot_request>));
  branch.subcommand(
      key_command("delete").runs(send_request<BranchKeyArgs, branch::delete_request>));
  branch.subcommand(purge_command().runs(send_request<BranchPurgeArgs, branch::purge_request>));
  branch.subcommand(sql_command());
  branch.subcommand(gateway_args::invoke_command());
  branch.subcommand(gateway_args::command());
  branch.subcommand(branch_query_args::command());
  branch.subcommand(system_model_args::command());
  branch.subcommand(iam_args::command());
  branch.subcommand(systems_command());
  branch.subcommand(branch_auth_args::command());
  branch.subcommand(branch_knowledge_args::command());
  branch.runs(branch_help);
  return branch;
}

}  // namespace velmora::branch_args
