#pragma once

#include "cli/args.hpp"

// The top-level commands whose runners the program's top holds itself: `auth`, `session`,
// `cli` and `help`, the families whose runners sit on their top-level word until their leaves
// carry their own (`branch`, `ops`).
namespace velmora::builtin_commands {

args::Command auth();
args::Command session();
args::Command branch();
args::Command ops();
args::Command cli();
args::Command help();

}  // namespace velmora::builtin_commands
