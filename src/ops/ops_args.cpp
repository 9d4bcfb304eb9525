/*
 * Assembles the `ops` command from four sub-groups that their own modules build; two of them get
 * their about text here, and `ops` typed alone renders its help topic.
 */
#include "ops/ops_args.hpp"

#include "help/help.hpp"
#include "net/runtime.hpp"
#include "ops/diagnostics/diagnostics_args.hpp"
#include "ops/machine_args.hpp"
#include "ops/operation_args.hpp"
#include "ops/usage_args.hpp"

namespace velmora::ops_args {

args::Command command() {
  args::Command ops("ops");
  ops.subcommand(operation_args::command());
  ops.subcommand(diagnostics_args::command());
  ops.subcommand(usage_args::command().with_about("Resource usage: what resources used, by resource and meter"));
  // Only this group is marked here as accepting text output; the rest are attached as their
  // modules return them.
  ops.subcommand(machine_args::command().accepts_text_output().with_about(
      "Machines: what each machine Velmora runs on has and uses (platform operators)"));
  // Alone, the group's help page; every group below carries its own runner.
  ops.runs([](const args::Invocation&) -> Result<output::CommandOutput> { return help::render_topic({"ops"}); });
  return ops;
}

}  // namespace velmora::ops_args
