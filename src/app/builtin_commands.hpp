#pragma once

#include "cli/args.hpp"

// The top-level commands whose runners the program's top holds itself: `auth`, `session`,
// `cli` and `help`, the families whose runners sit on their top-level word until their leaves
// carry their own (`branch`, `ops`), and the families not built yet.
namespace velmora::builtin_commands {

args::Command auth();
args::Command session();
args::Command branch();
args::Command ops();
args::Command cli();
args::Command help();

// Families not built yet: given alone they print their help page; anything below answers
// "command_not_implemented" naming the family and the group typed after it ("knowledge.search").
args::Command knowledge_pending();

}  // namespace velmora::builtin_commands
