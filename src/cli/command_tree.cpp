#include "cli/command_tree.hpp"

#include "branch/branch_args.hpp"
#include "cli/cli_args.hpp"
#include "help/help_args.hpp"
#include "ops/ops_args.hpp"

namespace velmora::command_tree {

namespace {

// Until `filesystem_args` describes it: the family's scope options, which stand at any depth
// below its word, and its required sub-command.
args::Command filesystem_pending() {
  args::Command fs("filesystem");
  fs.arg(args::Arg::option("org", "ORG").is_global());
  fs.arg(args::Arg::option("project", "PROJECT").is_global());
  fs.arg(args::Arg::option("instance", "INSTANCE").is_global());
  return fs.mark_pending().require_subcommand();
}

}  // namespace

// One line per top-level command, in the order of the tree. A family's command line lives in
// its own `<family>_args` module, as a function that returns the family's `args::Command`
// (sub-commands, arguments, and an `IdFn` where its ids are not the dotted path). To add a
// family, write that module and replace the family's pending line below with a call to it;
// nothing else changes, since the parser, the command ids, the standard-input rule and the
// help reference all read this one tree. A pending command parses its word and keeps the
// words after it, so its executor can answer "command_not_implemented" until it is built.
args::Command build() {
  args::Command root("velmora");
  for (auto& option : args::global_options()) root.arg(std::move(option));

  root.subcommand(args::auth_command());
  root.subcommand(args::session_command());
  root.subcommand(args::Command("tenancy").mark_pending());
  root.subcommand(filesystem_pending());
  root.subcommand(branch_args::command());
  root.subcommand(args::Command("system").mark_pending());
  root.subcommand(args::Command("knowledge").mark_pending());
  root.subcommand(ops_args::command());
  root.subcommand(cli_args::command());
  root.subcommand(help_args::command());
  return root;
}

}  // namespace velmora::command_tree
