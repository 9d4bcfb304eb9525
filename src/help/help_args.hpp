#pragma once

#include <string>
#include <vector>

#include "cli/args.hpp"

// The arguments of the top-level `help` command: topic words and "--json".
namespace velmora::help_args {

struct HelpArgs {
  std::vector<std::string> topic;
  bool json = false;

  // From the matches of the `help` word.
  static HelpArgs from(const args::Matches& matches);
  // "help" without topic words, else "help." and the words joined with ".".
  std::string command_id() const;
};

args::Command command();

}  // namespace velmora::help_args
