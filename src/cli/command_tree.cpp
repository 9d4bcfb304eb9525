#include "cli/command_tree.hpp"

#include <algorithm>
#include <iterator>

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

args::Command tenancy_pending() { return args::Command("tenancy").mark_pending(); }
args::Command system_pending() { return args::Command("system").mark_pending(); }
args::Command knowledge_pending() { return args::Command("knowledge").mark_pending(); }

struct TopLevel {
  std::string_view word;
  args::Command (*build)();
};

// One line per top-level command, in the order of the tree. A family's command line lives in
// its own `<family>_args` module, as a function that returns the family's `args::Command`
// (sub-commands, arguments, and an `IdFn` where its ids are not the dotted path). To add a
// family, write that module and replace the family's pending line below with its function;
// nothing else changes, since the parser, the command ids, the standard-input rule and the
// help reference all read this one tree. A pending command parses its word and keeps the
// words after it, so its executor can answer "command_not_implemented" until it is built.
constexpr TopLevel kTopLevel[] = {
    {"auth", args::auth_command},
    {"session", args::session_command},
    {"tenancy", tenancy_pending},
    {"filesystem", filesystem_pending},
    {"branch", branch_args::command},
    {"system", system_pending},
    {"knowledge", knowledge_pending},
    {"ops", ops_args::command},
    {"cli", cli_args::command},
    {"help", help_args::command},
};

args::Command root_with_globals() {
  args::Command root("velmora");
  for (auto& option : args::global_options()) root.arg(std::move(option));
  return root;
}

}  // namespace

args::Command build() {
  args::Command root = root_with_globals();
  for (const auto& top : kTopLevel) root.subcommand(top.build());
  return root;
}

std::optional<args::Command> build_for(std::optional<std::string_view> word) {
  bool known = !word || std::any_of(std::begin(kTopLevel), std::end(kTopLevel),
                                    [&](const TopLevel& top) { return top.word == *word; });
  if (!known) return std::nullopt;
  args::Command root = root_with_globals();
  // Only the chosen family is described in full; the others keep their place by name.
  for (const auto& top : kTopLevel)
    root.subcommand(word && top.word == *word ? top.build() : args::Command(std::string(top.word)));
  return root;
}

}  // namespace velmora::command_tree
