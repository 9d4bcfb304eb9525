/*
 * Builds the `branch composition` command tree from the kLeaves table, and also builds the `branch
 * interaction` command. For each leaf, its Group decides which options sub_command attaches. The
 * leaf's runner then reads the matches into one of the argument structs and calls the matching
 * composition executor. Typed alone, the parent command renders its help topic, and id_of names
 * each invocation from the matched sub-command. The interaction command checks CHANNEL against the
 * shared route table only when it is parsed, then hands off to gateway::execute_interaction.
 */
#include "branch/composition_args.hpp"

#include <utility>

#include "branch/composition.hpp"
#include "branch/gateway.hpp"
#include "cli/invocation.hpp"
#include "help/help.hpp"
#include "net/core_routes.hpp"

namespace velmora::composition_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::required_value;
using args::ValueParser;

// The option group each sub-command carries.
enum class Group : std::uint8_t { kNone, kBody, kPlanning, kPlanningStatus, kOperationId, kOperationBody };

// Accepts only "full" or "receipt-v1". The default lets the from functions read "view" with
// required_value even when the user omits it.
Arg view_option() {
  return Arg::option("view", "VIEW")
      .with_parser(ValueParser::choice({{"full", std::nullopt, false},
                                        {"receipt-v1", std::nullopt, false}}))
      .with_default("full");
}

// Any text is accepted here; the UUID check happens in the composition executor.
Arg operation_id() { return Arg::positional("OPERATION_ID").is_required(); }

// Each group adds its options in a fixed order. kPlanningStatus adds the same view option as
// kPlanning, but without help text.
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

// The second argument is unused; the id comes only from the name of the matched sub-command, if
// there is one.
std::string id_of(const Matches& composition, std::string_view) {
  const Matches* sub = composition.subcommand();
  return "branch.composition." + (sub ? sub->name() : std::string("help"));
}

using args::Invocation;
using Output = Result<output::CommandOutput>;

// `apply`, `review` and `abandon`: a decision on the operation, named by the word.
Output run_decision(const Invocation& inv) {
  // The matches' name is the sub-command word itself, and decide turns it into the path suffix and
  // the grant-dropping choice.
  return composition::decide(inv.rt, OperationBodyArgs::from(inv.matches), inv.matches.name(),
                             inv.stdin_text);
}

// The sub-commands in the order the parser lists them, each with its options and runner.
struct Leaf {
  std::string_view word;
  Group group;
  args::Runner runner;
};

// The last argument of post_body marks whether the composition changes: upgrade-foundation passes
// true, while check-consumers and resolve pass false. bootstrap drops grants inside its own
// executor.
const Leaf kLeaves[] = {
    {"show", Group::kNone, [](const Invocation& inv) { return composition::read(inv.rt, ""); }},
    {"model", Group::kNone,
     [](const Invocation& inv) { return composition::read(inv.rt, "/model"); }},
    {"check-consumers", Group::kBody,
     [](const Invocation& inv) {
       return composition::post_body(inv.rt, "/check-consumers",
                                     args::JsonBodyArgs::from(inv.matches), inv.stdin_text, false);
     }},
    {"foundation", Group::kNone,
     [](const Invocation& inv) { return composition::read(inv.rt, "/foundation"); }},
    {"upgrade-foundation", Group::kBody,
     [](const Invocation& inv) {
       return composition::post_body(inv.rt, "/foundation/upgrade",
                                     args::JsonBodyArgs::from(inv.matches), inv.stdin_text, true);
     }},
    {"bootstrap", Group::kNone, [](const Invocation& inv) { return composition::bootstrap(inv.rt); }},
    {"resolve", Group::kBody,
     [](const Invocation& inv) {
       return composition::post_body(inv.rt, "/resolve", args::JsonBodyArgs::from(inv.matches),
                                     inv.stdin_text, false);
     }},
    {"plan", Group::kPlanning, args::run_step<PlanningArgs, composition::plan>},
    {"planning-status", Group::kPlanningStatus,
     args::run_step<PlanningStatusArgs, composition::plan_status>},
    {"planning-capacity", Group::kNone,
     [](const Invocation& inv) { return composition::read(inv.rt, "/planning"); }},
    {"cancel-plan", Group::kOperationId,
     args::run_step<OperationIdArgs, composition::cancel_plan>},
    {"apply", Group::kOperationBody, run_decision},
    {"status", Group::kOperationId,
     [](const Invocation& inv) {
       return composition::operation(inv.rt, OperationIdArgs::from(inv.matches), "");
     }},
    {"detail", Group::kOperationId,
     [](const Invocation& inv) {
       return composition::operation(inv.rt, OperationIdArgs::from(inv.matches), "/detail");
     }},
    {"review", Group::kOperationBody, run_decision},
    {"abandon", Group::kOperationBody, run_decision},
};

}  // namespace

PlanningArgs PlanningArgs::from(const Matches& m) {
  // The values are listed in field order: body, no_wait, view. They must stay in step with
  // PlanningArgs.
  return {args::JsonBodyArgs::from(m), m.flag("no_wait"), required_value(m, "view")};
}

PlanningStatusArgs PlanningStatusArgs::from(const Matches& m) {
  return {required_value(m, "operation_id"), required_value(m, "view")};
}

OperationIdArgs OperationIdArgs::from(const Matches& m) {
  return {required_value(m, "operation_id")};
}

OperationBodyArgs OperationBodyArgs::from(const Matches& m) {
  return {required_value(m, "operation_id"), args::JsonBodyArgs::from(m)};
}

// Sub-commands are registered in table order, each with its own runner. The bare command renders
// the help topic instead.
args::Command command() {
  Command composition("composition");
  for (const Leaf& leaf : kLeaves)
    composition.subcommand(sub_command(leaf.word, leaf.group).runs(leaf.runner));
  composition.runs(
      [](const Invocation&) -> Output { return help::render_topic({"branch", "composition"}); });
  return std::move(composition).with_id_fn(id_of);
}

InteractionArgs InteractionArgs::from(const args::Matches& m) {
  // The lane falls back to "read" here too, matching the option's default. The idempotency key
  // stays absent when it is not given.
  return {required_value(m, "channel"), m.value("lane").value_or("read"),
          m.value("idempotency_key"), args::JsonBodyArgs::from(m)};
}

namespace {

// The channels are the routes of the shared route table, which is parsed only when a channel is
// checked or listed: building the command tree for any branch command must not pay for it.
const std::vector<args::PossibleValue>& route_choices() {
  // The route list is built once, on the first call, and then reused. It has one possible value
  // per route row, in table order, with no help text.
  static const std::vector<args::PossibleValue> routes = [] {
    std::vector<args::PossibleValue> out;
    for (const auto& row : core_routes::table().routes)
      out.push_back({row.route, std::nullopt, false});
    return out;
  }();
  return routes;
}

}  // namespace

args::Command interaction_command() {
  std::vector<args::PossibleValue> lanes;
  for (const char* lane : {"read", "write", "privileged"})
    lanes.push_back({lane, std::nullopt, false});

  args::Command interaction("interaction");
  // This key has no parser here, so it is passed on as the user typed it.
  interaction.arg(args::Arg::option("idempotency-key", "IDEMPOTENCY_KEY")
                      .with_help("Stable key for Exec or ontology service invocation; never "
                                 "retries an unknown outcome"));
  interaction.arg(args::Arg::positional("CHANNEL")
                      .is_required()
                      .with_parser(args::ValueParser::choice_from(route_choices))
                      .with_help("A Core interaction route from the shared route table"));
  interaction.arg(args::Arg::option("lane", "LANE")
                      .with_parser(args::ValueParser::choice(std::move(lanes)))
                      .with_default("read"));
  args::JsonBodyArgs::add_to(interaction);
  interaction.runs(args::run_step<InteractionArgs, gateway::execute_interaction>);
  return interaction;
}

}  // namespace velmora::composition_args
