#pragma once

#include "cli/args.hpp"

// Assembles the command tree of velmora from the builders of the families.
namespace velmora::command_tree {

// The root command "velmora" with its global options and the ten top-level commands. Read it
// through `args::root()`, which builds it once.
args::Command build();

}  // namespace velmora::command_tree
