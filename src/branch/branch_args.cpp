#include "branch/branch_args.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "branch/branch_filesystems_args.hpp"
#include "branch/composition_args.hpp"
#include "branch/compute_resources.hpp"
#include "branch/gateway_args.hpp"
#include "branch/iam_args.hpp"
#include "branch/system_model_args.hpp"
#include "branch_auth/branch_auth_args.hpp"
#include "branch_knowledge/branch_knowledge_args.hpp"
#include "branch_query/branch_query_args.hpp"
#include "ontology/ontology_args.hpp"

namespace velmora::branch_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::required_value;
using args::ValueParser;

// ----- the words, in the order the parser lists them -----

constexpr std::array<std::pair<std::string_view, BranchSub>, 26> kSubs = {{
    {"filesystems", BranchSub::kFilesystems}, {"ontology", BranchSub::kOntology},
    {"compute", BranchSub::kCompute},         {"composition", BranchSub::kComposition},
    {"interaction", BranchSub::kInteraction}, {"list", BranchSub::kList},
    {"summary", BranchSub::kSummary},         {"show", BranchSub::kShow},
    {"create", BranchSub::kCreate},           {"update", BranchSub::kUpdate},
    {"idle", BranchSub::kIdle},               {"resume", BranchSub::kResume},
    {"repair", BranchSub::kRepair},           {"clone", BranchSub::kClone},
    {"snapshot", BranchSub::kSnapshot},       {"delete", BranchSub::kDelete},
    {"purge", BranchSub::kPurge},             {"sql", BranchSub::kSql},
    {"invoke", BranchSub::kInvoke},           {"gateway", BranchSub::kGateway},
    {"query", BranchSub::kQuery},             {"model", BranchSub::kModel},
    {"iam", BranchSub::kIam},                 {"systems", BranchSub::kSystems},
    {"auth", BranchSub::kAuth},               {"knowledge", BranchSub::kKnowledge},
}};

// ----- command ids that are not the dotted path -----

// The route exactly as typed, slashes and case included.
std::string interaction_id(const Matches& interaction, std::string_view id_so_far) {
  auto channel = interaction.value("channel");
  return channel ? std::string(id_so_far) + "." + *channel : std::string(id_so_far);
}

// ----- the groups described here -----

Arg text_option(std::string long_name, std::string value_name) {
  return Arg::option(std::move(long_name), std::move(value_name));
}

Arg choice(std::string long_name, std::string value_name, std::vector<std::string_view> names,
           std::string help) {
  std::vector<args::PossibleValue> values;
  for (auto name : names) values.push_back({std::string(name), std::nullopt, false});
  return Arg::option(std::move(long_name), std::move(value_name))
      .with_parser(ValueParser::choice(std::move(values)))
      .with_help(std::move(help));
}

Arg true_false(std::string long_name, std::string value_name, std::string help) {
  return choice(std::move(long_name), std::move(value_name), {"true", "false"}, std::move(help));
}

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

Command list_command() {
  Command list("list");
  list.arg(Arg::option("limit", "LIMIT").with_parser(ValueParser::u32()));
  list.arg(text_option("cursor", "CURSOR"));
  return list;
}

Command key_command(std::string word) {
  Command c(std::move(word));
  c.arg(Arg::positional("BRANCH").is_required());
  return c;
}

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

Command update_command() {
  Command update = key_command("update");
  update.arg(text_option("display-name", "DISPLAY_NAME"));
  add_policy(update);
  args::JsonBodyArgs::add_to(update);
  return update;
}

Command action_command(std::string word) {
  Command action = key_command(std::move(word));
  action.arg(text_option("idempotency-key", "IDEMPOTENCY_KEY"));
  action.arg(text_option("reason", "REASON"));
  args::JsonBodyArgs::add_to(action);
  return action;
}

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

Command snapshot_command() {
  Command snapshot("snapshot");
  snapshot.arg(Arg::positional("SOURCE").is_required());
  snapshot.arg(Arg::positional("SNAPSHOT").is_required());
  snapshot.arg(text_option("display-name", "DISPLAY_NAME"));
  snapshot.arg(text_option("idempotency-key", "IDEMPOTENCY_KEY"));
  args::JsonBodyArgs::add_to(snapshot);
  return snapshot;
}

Command purge_command() {
  Command purge("purge");
  purge.arg(Arg::flag("all-non-default"));
  purge.arg(Arg::option("branch", "BRANCHES").with_id("branches").repeatable());
  purge.arg(Arg::flag("dry-run"));
  purge.arg(text_option("confirm", "CONFIRM"));
  purge.arg(text_option("idempotency-key", "IDEMPOTENCY_KEY"));
  args::JsonBodyArgs::add_to(purge);
  return purge;
}

Command sql_command() {
  Command run("run");
  args::RunArgs::add_to(run);
  Command batch("batch");
  args::RunBatchArgs::add_to(batch);
  Command sql("sql");
  sql.subcommand(std::move(run));
  sql.subcommand(std::move(batch));
  return sql;
}

Command systems_command() {
  Command systems("systems");
  systems.subcommand(Command("list"));
  systems.subcommand(Command("dependencies"));
  return systems;
}

// ----- reading back -----

std::optional<bool> true_false_value(const Matches& m, std::string_view id) {
  auto v = m.value(id);
  if (!v) return std::nullopt;
  return *v == "true";
}

BranchPolicyArgs policy_from(const Matches& m) {
  return {m.value("gateway_access"), true_false_value(m, "native_gateway_access"),
          m.value("exec_access"), true_false_value(m, "deletion_protected"),
          true_false_value(m, "is_default")};
}

BranchSqlArgs sql_from(const Matches& m) {
  const Matches* sub = m.subcommand();
  if (!sub) return {};
  if (sub->name() == "run") return {args::RunArgs::from(*sub)};
  return {args::RunBatchArgs::from(*sub)};
}

BranchSystemsArgs systems_from(const Matches& m) {
  const Matches* sub = m.subcommand();
  if (!sub) return {};
  return {sub->name() == "dependencies" ? BranchSystemsCommand::kDependencies
                                        : BranchSystemsCommand::kList};
}

decltype(BranchCommand::group) group_from(BranchSub sub, const Matches& m) {
  switch (sub) {
    case BranchSub::kList: {
      std::optional<std::uint32_t> limit;
      if (auto v = m.value_u64("limit")) limit = static_cast<std::uint32_t>(*v);
      return BranchListArgs{limit, m.value("cursor")};
    }
    case BranchSub::kSummary:
      return std::monostate{};
    case BranchSub::kShow:
    case BranchSub::kDelete:
      return BranchKeyArgs{required_value(m, "branch")};
    case BranchSub::kCreate:
      return BranchCreateArgs{required_value(m, "branch"), m.value("display_name"),
                              m.value("source"), m.value("mode"), m.value("idempotency_key"),
                              policy_from(m), args::JsonBodyArgs::from(m)};
    case BranchSub::kUpdate:
      return BranchUpdateArgs{required_value(m, "branch"), m.value("display_name"), policy_from(m),
                              args::JsonBodyArgs::from(m)};
    case BranchSub::kIdle:
    case BranchSub::kResume:
    case BranchSub::kRepair:
      return BranchActionArgs{required_value(m, "branch"), m.value("idempotency_key"),
                              m.value("reason"), args::JsonBodyArgs::from(m)};
    case BranchSub::kClone:
      return BranchCloneArgs{required_value(m, "source"), required_value(m, "branch"),
                             m.value("display_name"), m.value("mode"), m.value("snapshot"),
                             m.value("idempotency_key"), args::JsonBodyArgs::from(m)};
    case BranchSub::kSnapshot:
      return BranchSnapshotArgs{required_value(m, "source"), required_value(m, "snapshot"),
                                m.value("display_name"), m.value("idempotency_key"),
                                args::JsonBodyArgs::from(m)};
    case BranchSub::kPurge:
      return BranchPurgeArgs{m.flag("all_non_default"), m.values("branches"), m.flag("dry_run"),
                             m.value("confirm"), m.value("idempotency_key"),
                             args::JsonBodyArgs::from(m)};
    case BranchSub::kSql:
      return sql_from(m);
    case BranchSub::kSystems:
      return systems_from(m);
    default:
      return GroupArgs{m};
  }
}

}  // namespace

BranchArgs BranchArgs::from(const Matches& matches) {
  const Matches* sub = matches.subcommand();
  if (!sub) return {};
  for (auto [word, kind] : kSubs)
    if (sub->name() == word) return {BranchCommand{kind, group_from(kind, *sub)}};
  return {};  // the parser only matches the words above
}

args::Command command() {
  Command branch("branch");
  branch.subcommand(branch_filesystems_args::command());
  branch.subcommand(ontology_args::command());
  branch.subcommand(compute_resources::command());
  branch.subcommand(composition_args::command());
  branch.subcommand(composition_args::interaction_command().with_id_fn(interaction_id));
  branch.subcommand(list_command());
  branch.subcommand(Command("summary"));
  branch.subcommand(key_command("show"));
  branch.subcommand(create_command());
  branch.subcommand(update_command());
  branch.subcommand(action_command("idle"));
  branch.subcommand(action_command("resume"));
  branch.subcommand(action_command("repair"));
  branch.subcommand(clone_command());
  branch.subcommand(snapshot_command());
  branch.subcommand(key_command("delete"));
  branch.subcommand(purge_command());
  branch.subcommand(sql_command());
  branch.subcommand(gateway_args::invoke_command());
  branch.subcommand(gateway_args::command());
  branch.subcommand(branch_query_args::command());
  branch.subcommand(system_model_args::command());
  branch.subcommand(iam_args::command());
  branch.subcommand(systems_command());
  branch.subcommand(branch_auth_args::command());
  branch.subcommand(branch_knowledge_args::command());
  return branch;
}

}  // namespace velmora::branch_args
