#include "branch/composition_args.hpp"

#include <array>
#include <utility>

#include "net/core_routes.hpp"

namespace velmora::composition_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::required_value;
using args::ValueParser;

constexpr std::array<std::pair<std::string_view, CompositionSub>, 16> kSubs = {{
    {"show", CompositionSub::kShow},
    {"model", CompositionSub::kModel},
    {"check-consumers", CompositionSub::kCheckConsumers},
    {"foundation", CompositionSub::kFoundation},
    {"upgrade-foundation", CompositionSub::kUpgradeFoundation},
    {"bootstrap", CompositionSub::kBootstrap},
    {"resolve", CompositionSub::kResolve},
    {"plan", CompositionSub::kPlan},
    {"planning-status", CompositionSub::kPlanningStatus},
    {"planning-capacity", CompositionSub::kPlanningCapacity},
    {"cancel-plan", CompositionSub::kCancelPlan},
    {"apply", CompositionSub::kApply},
    {"status", CompositionSub::kStatus},
    {"detail", CompositionSub::kDetail},
    {"review", CompositionSub::kReview},
    {"abandon", CompositionSub::kAbandon},
}};

// The option group each sub-command carries.
enum class Group : std::uint8_t { kNone, kBody, kPlanning, kPlanningStatus, kOperationId, kOperationBody };

Group group_of(CompositionSub sub) {
  switch (sub) {
    case CompositionSub::kCheckConsumers:
    case CompositionSub::kUpgradeFoundation:
    case CompositionSub::kResolve:
      return Group::kBody;
    case CompositionSub::kPlan:
      return Group::kPlanning;
    case CompositionSub::kPlanningStatus:
      return Group::kPlanningStatus;
    case CompositionSub::kCancelPlan:
    case CompositionSub::kStatus:
    case CompositionSub::kDetail:
      return Group::kOperationId;
    case CompositionSub::kApply:
    case CompositionSub::kReview:
    case CompositionSub::kAbandon:
      return Group::kOperationBody;
    default:
      return Group::kNone;
  }
}

Arg view_option() {
  return Arg::option("view", "VIEW")
      .with_parser(ValueParser::choice({{"full", std::nullopt, false},
                                        {"receipt-v1", std::nullopt, false}}))
      .with_default("full");
}

Arg operation_id() { return Arg::positional("OPERATION_ID").is_required(); }

Command sub_command(std::string_view word, Group group) {
  Command c{std::string(word)};
  switch (group) {
    case Group::kNone:
      break;
    case Group::kBody:
      args::JsonBodyArgs::add_to(c);
      break;
    case Group::kPlanning:
      args::JsonBodyArgs::add_to(c);
      c.arg(Arg::flag("no-wait").with_help(
          "Enqueue and return the durable identity without waiting for preparation"));
      c.arg(view_option().with_help(
          "Select the bounded receipt; full retains the original data.plan contract"));
      break;
    case Group::kPlanningStatus:
      c.arg(operation_id());
      c.arg(view_option());
      break;
    case Group::kOperationId:
      c.arg(operation_id());
      break;
    case Group::kOperationBody:
      c.arg(operation_id());
      args::JsonBodyArgs::add_to(c);
      break;
  }
  return c;
}

decltype(CompositionCommand::group) group_from(CompositionSub sub, const Matches& m) {
  switch (group_of(sub)) {
    case Group::kNone:
      return std::monostate{};
    case Group::kBody:
      return args::JsonBodyArgs::from(m);
    case Group::kPlanning:
      return PlanningArgs{args::JsonBodyArgs::from(m), m.flag("no_wait"),
                          required_value(m, "view")};
    case Group::kPlanningStatus:
      return PlanningStatusArgs{required_value(m, "operation_id"), required_value(m, "view")};
    case Group::kOperationId:
      return OperationIdArgs{required_value(m, "operation_id")};
    case Group::kOperationBody:
      return OperationBodyArgs{required_value(m, "operation_id"), args::JsonBodyArgs::from(m)};
  }
  return std::monostate{};
}

std::string id_of(const Matches& composition, std::string_view) {
  return CompositionArgs::from(composition).command_id();
}

}  // namespace

std::string_view CompositionCommand::name() const {
  return kSubs[static_cast<std::size_t>(sub)].first;
}

CompositionArgs CompositionArgs::from(const Matches& matches) {
  const Matches* sub = matches.subcommand();
  if (!sub) return {};
  for (auto [word, kind] : kSubs)
    if (sub->name() == word) return {CompositionCommand{kind, group_from(kind, *sub)}};
  return {};  // the parser only matches the words above
}

std::string CompositionArgs::command_id() const {
  return "branch.composition." + std::string(command ? command->name() : "help");
}

args::Command command() {
  Command composition("composition");
  for (auto [word, sub] : kSubs) composition.subcommand(sub_command(word, group_of(sub)));
  return composition.with_id_fn(id_of);
}

InteractionArgs InteractionArgs::from(const args::Matches& m) {
  return {required_value(m, "channel"), m.value("lane").value_or("read"),
          m.value("idempotency_key"), args::JsonBodyArgs::from(m)};
}

args::Command interaction_command() {
  std::vector<args::PossibleValue> routes;
  for (const auto& row : core_routes::table().routes)
    routes.push_back({row.route, std::nullopt, false});
  std::vector<args::PossibleValue> lanes;
  for (const char* lane : {"read", "write", "privileged"})
    lanes.push_back({lane, std::nullopt, false});

  args::Command interaction("interaction");
  interaction.arg(args::Arg::option("idempotency-key", "IDEMPOTENCY_KEY")
                      .with_help("Stable key for Exec or ontology service invocation; never "
                                 "retries an unknown outcome"));
  interaction.arg(args::Arg::positional("CHANNEL")
                      .is_required()
                      .with_parser(args::ValueParser::choice(std::move(routes)))
                      .with_help("A Core interaction route from the shared route table"));
  interaction.arg(args::Arg::option("lane", "LANE")
                      .with_parser(args::ValueParser::choice(std::move(lanes)))
                      .with_default("read"));
  args::JsonBodyArgs::add_to(interaction);
  return interaction;
}

}  // namespace velmora::composition_args
