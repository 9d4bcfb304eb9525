/*
 * Builds the `help` command line from help_args, with a runner that passes command_table::root_for
 * and the top-level matches to help::execute.
 */
#include "app/builtin_commands.hpp"

#include "app/command_table.hpp"
#include "help/help.hpp"
#include "help/help_args.hpp"

namespace velmora::builtin_commands {

args::Command help() {
  return help_args::command().runs([](const args::Invocation& inv) -> Result<output::CommandOutput> {
    return help::execute(command_table::root_for, help_args::HelpArgs::from(inv.top()));
  });
}

}  // namespace velmora::builtin_commands
