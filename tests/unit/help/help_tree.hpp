#pragma once

#include "cli/argparse.hpp"

// A small command tree shaped like the program's, for help tests: global options on the root,
// positional arguments, aliases, hidden commands and arguments.
namespace velmora::help::testing {

// Built once; a `help::TreeSource` too.
const argparse::Command& sample_tree();

}  // namespace velmora::help::testing
