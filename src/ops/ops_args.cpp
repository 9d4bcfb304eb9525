#include "ops/ops_args.hpp"

#include "help/help.hpp"
#include "net/runtime.hpp"
#include "ops/diagnostics/diagnostics_args.hpp"
#include "ops/machine.hpp"
#include "ops/machine_args.hpp"
#include "ops/operation.hpp"
#include "ops/operation_args.hpp"
#include "ops/usage.hpp"
#include "ops/usage_args.hpp"

namespace velmora::ops_args {

namespace {

using Output = Result<output::CommandOutput>;

// Each group's runner serves the group alone (its help page) and every command below it.
args::Command operation_group() {
  return operation_args::command().runs(
      args::run_step<operation_args::OperationArgs, operation::execute>);
}

args::Command usage_group() {
  return usage_args::command().runs(args::run_step<usage_args::UsageArgs, usage::execute>);
}

args::Command machine_group() {
  return machine_args::command().runs([](const args::Invocation& inv) -> Output {
    return machine::execute(inv.rt, machine_args::MachineArgs::from(inv.matches),
                            inv.output.value_or(args::OutputFormat::kJson));
  });
}

}  // namespace

args::Command command() {
  args::Command ops("ops");
  ops.subcommand(operation_group());
  ops.subcommand(diagnostics_args::command());
  ops.subcommand(usage_group().with_about("Resource usage: what resources used, by resource and meter"));
  ops.subcommand(machine_group().accepts_text_output().with_about(
      "Machines: what each machine Velmora runs on has and uses (platform operators)"));
  // Alone, the group's help page; every group below carries its own runner.
  ops.runs([](const args::Invocation&) -> Output { return help::render_topic({"ops"}); });
  return ops;
}

}  // namespace velmora::ops_args
