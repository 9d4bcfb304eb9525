#pragma once

#include "cli/args.hpp"

// The top-level command whose runner the program's top holds itself: `help`, which reads the
// whole command tree (`cli` has its own file beside this one).
namespace velmora::builtin_commands {

args::Command help();

}  // namespace velmora::builtin_commands
