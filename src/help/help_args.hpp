#pragma once

#include <string>
#include <vector>

// The arguments of the `help` command.
namespace velmora::help_args {

struct HelpArgs {
  std::vector<std::string> topic;  // topic or command path words, in order
  bool json = false;

  // "help", or "help." and the topic words joined with "."; "--json" is not part of it.
  std::string command_id() const;
};

}  // namespace velmora::help_args
