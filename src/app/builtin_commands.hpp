#pragma once

#include "cli/args.hpp"

// The top-level commands whose runners the program's top holds itself: `auth`, `session` and
// `help` (`cli` has its own file beside this one).
namespace velmora::builtin_commands {

args::Command auth();
args::Command session();
args::Command help();

}  // namespace velmora::builtin_commands
