/*
 * Builds the `cli` maintenance group with the version, update, install and api sub-commands. Typed
 * alone, the group answers with its help topic.
 */
#include "app/maintenance_args.hpp"

#include "api/api_args.hpp"
#include "help/help.hpp"
#include "install/install_args.hpp"
#include "install/update_args.hpp"
#include "install/version_report.hpp"

namespace velmora::maintenance_args {

args::Command command() {
  args::Command cli("cli");
  cli.subcommand(args::Command("version")
                     .with_about("Inspect this executable's build, digest and signed-release trust roots")
                     .runs([](const args::Invocation& inv) -> Result<output::CommandOutput> {
                       // The version report runs against the runtime's system object and is
                       // wrapped as JSON output.
                       return args::json_output(version_report::execute_version(inv.rt.system()));
                     }));
  cli.subcommand(update_args::command().with_about(
      "Check or install a signed CLI release from the selected server"));
  // Unlike update and api, install comes from install_args with its own runners.
  cli.subcommand(install_args::command().with_about("Inspect and repair the local managed CLI installation"));
  cli.subcommand(api_args::command().with_about(
      "Send an authenticated request when no dedicated CLI command exists"));
  // Alone, the group's help page; every command below carries its own runner.
  cli.runs([](const args::Invocation&) -> Result<output::CommandOutput> { return help::render_topic({"cli"}); });
  // The returned group owns all four sub-commands.
  return cli;
}

}  // namespace velmora::maintenance_args
