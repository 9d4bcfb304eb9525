#pragma once

#include <string_view>

#include "cli/argparse.hpp"

// A small command tree shaped like the program's, for help tests: global options on the root,
// positional arguments, aliases, hidden commands and arguments.
namespace velmora::help::testing {

// Built once.
const argparse::Command& sample_tree();
// The same tree whatever the word: a `help::TreeSource`.
const argparse::Command& sample_tree_for(std::string_view word);

}  // namespace velmora::help::testing
