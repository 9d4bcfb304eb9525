#pragma once

#include "cli/args.hpp"

// The top-level commands whose runners the program's top holds itself: `auth`, `session`,
// `cli` and `help`, and the family whose runner sits on its top-level word (`ops`).
namespace velmora::builtin_commands {

args::Command auth();
args::Command session();
args::Command ops();
args::Command cli();
args::Command help();

}  // namespace velmora::builtin_commands
