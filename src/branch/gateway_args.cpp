/*
 * Defines the command trees of `gateway execute` and `invoke` and turns their matches into
 * argument structs. Both commands take the same request options from add_request_options. The
 * invoke runner converts its arguments with to_gateway, so both commands end in gateway::execute.
 * Matches are read under the long name with "-" written as "_", so "input-json" is read as
 * "input_json".
 */
#include "branch/gateway_args.hpp"

#include <utility>

#include "branch/gateway.hpp"
#include "cli/invocation.hpp"
#include "help/help.hpp"

namespace velmora::gateway_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::ValueParser;

constexpr const char* kSystemHelp =
    "Optional owning system used to qualify an unqualified operation key.";
constexpr const char* kDefinitionHelp =
    "Invoke with a reviewed compatible or exact operation-definition JSON file. Obtain its "
    "identities through branch model read. Without this flag, invocation follows the branch's "
    "current operation key.";

// An option that takes one value, named value_name in the help.
Arg text(std::string long_name, std::string value_name, std::string help) {
  return Arg::option(std::move(long_name), std::move(value_name)).with_help(std::move(help));
}

// PATH options are parsed as paths and read back with args::path_value.
Arg path(std::string long_name, std::string help) {
  return text(std::move(long_name), "PATH", std::move(help)).with_parser(ValueParser::path());
}

// The input object, the limits, the lane and the reviewed definition: the options both
// commands share after their own key options.
void add_request_options(Command& c, std::string lane_help) {
  // Each of the three input options conflicts with the other two, so at most one input source is
  // accepted.
  c.arg(text("input-json", "INPUT_JSON", "Inline JSON object input. Defaults to an empty object.")
            .conflicts({"input_file", "input_stdin"}));
  c.arg(path("input-file", "Read the JSON object input from a local file.")
            .conflicts({"input_json", "input_stdin"}));
  // Standard input is claimed only when this flag is set.
  c.arg(Arg::flag("input-stdin")
            .with_help("Read the JSON object input from standard input.")
            .conflicts({"input_json", "input_file"})
            .reads_stdin(args::StdinUse::kWhenSet));
  c.arg(text("limits-json", "LIMITS_JSON",
             "Optional execution limits JSON object. Defaults to an empty object."));
  // The lane help differs between the two commands, which is why the text is a parameter.
  c.arg(text("execution-lane", "EXECUTION_LANE", std::move(lane_help)));
  c.arg(path("operation-definition-file", kDefinitionHelp));
}

}  // namespace

// The values are positional in declaration order. Several fields share the type optional<string>
// (input_json, limits_json, execution_lane), so reordering the struct would swap their values
// without any compile error.
RequestOptions RequestOptions::from(const Matches& m) {
  return {m.value("input_json"),  args::path_value(m, "input_file"),
          m.flag("input_stdin"),  m.value("limits_json"),
          m.value("execution_lane"), args::path_value(m, "operation_definition_file")};
}

GatewayExecuteArgs GatewayExecuteArgs::from(const Matches& m) {
  // The same order rule applies here; surface_kind, surface_key and action are all required
  // strings.
  return {m.value("idempotency_key"), args::required_value(m, "surface_kind"),
          args::required_value(m, "surface_key"), m.value("surface_system"),
          args::required_value(m, "action"), RequestOptions::from(m)};
}

BranchInvokeArgs BranchInvokeArgs::from(const Matches& m) {
  return {m.value("idempotency_key"), args::required_value(m, "operation"), m.value("system"),
          RequestOptions::from(m)};
}

GatewayExecuteArgs BranchInvokeArgs::to_gateway() const {
  // The fixed "operation" and "invoke" send gateway_interaction into its operation branch.
  return {idempotency_key, "operation", operation, system, "invoke", request};
}

Command command() {
  Command execute("execute");
  execute.arg(text(
      "idempotency-key", "IDEMPOTENCY_KEY",
      "Stable idempotency key for a service operation; required only by its contract"));
  execute.arg(text("surface-kind", "SURFACE_KIND",
                   "Gateway surface kind. Use operation for authored callable invocation.")
                  .is_required());
  execute.arg(text("surface-key", "SURFACE_KEY",
                   "Surface key. Operation keys may be fully qualified as <system>.<operation>.")
                  .is_required());
  execute.arg(text("surface-system", "SURFACE_SYSTEM", kSystemHelp));
  execute.arg(text("action", "ACTION", "Gateway action. Use invoke for an authored operation.")
                  .is_required());
  add_request_options(execute,
                      "Operation lane: read, write, or privileged. Operation invocation "
                      "defaults to write.");
  execute.runs(args::run_step<GatewayExecuteArgs, gateway::execute>);
  Command gateway("gateway");
  gateway.subcommand(std::move(execute));
  // A bare `gateway` renders the "gateway" help topic and sends nothing.
  gateway.runs([](const args::Invocation&) -> Result<output::CommandOutput> {
    return help::render_topic({"gateway"});
  });
  return gateway;
}

Command invoke_command() {
  Command invoke("invoke");
  invoke.arg(text("idempotency-key", "IDEMPOTENCY_KEY",
                  "Stable idempotency key for a service operation; reuse it after an unknown "
                  "outcome"));
  // Here the operation is a positional argument, where `execute` takes it from --surface-key.
  invoke.arg(Arg::positional("OPERATION")
                 .is_required()
                 .with_help("Current branch operation key. May be fully qualified as "
                            "<system>.<operation>."));
  invoke.arg(text("system", "SYSTEM", kSystemHelp));
  add_request_options(invoke, "Operation lane: read, write, or privileged. Defaults to write.");
  // `branch invoke OPERATION` is the gateway request of an authored operation.
  invoke.runs([](const args::Invocation& inv) {
    // The runtime and standard input text are passed straight through to the gateway executor.
    return gateway::execute(inv.rt, BranchInvokeArgs::from(inv.matches).to_gateway(),
                            inv.stdin_text);
  });
  return invoke;
}

}  // namespace velmora::gateway_args
