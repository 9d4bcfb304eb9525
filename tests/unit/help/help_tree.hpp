#pragma once

#include "help/help_reference.hpp"

// A small command tree shaped like the program's, for help tests: global options on the root,
// positional arguments, aliases, hidden commands and arguments.
namespace velmora::help::testing {

ReferenceCommand sample_tree();

// Uses the sample tree for the life of the object.
class SampleTree {
 public:
  SampleTree() { set_command_tree_source(sample_tree); }
  ~SampleTree() { set_command_tree_source(nullptr); }
};

}  // namespace velmora::help::testing
