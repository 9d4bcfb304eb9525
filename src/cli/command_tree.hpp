#pragma once

#include <optional>
#include <string_view>

#include "cli/args.hpp"

// Assembles the command tree of velmora from the builders of the families.
namespace velmora::command_tree {

// The root command "velmora" with its global options and the ten top-level commands. Read it
// through `args::root()`, which builds it once.
args::Command build();

// The same tree with only the top-level command `word` described below its name, which is
// all a command line that starts with that word needs: a local command does not pay for
// building every family's options. Without a word (a line that fails or ends at the root),
// every top-level command is there by name alone. None when `word` is no top-level command.
std::optional<args::Command> build_for(std::optional<std::string_view> word);

}  // namespace velmora::command_tree
