#include "help/help_args.hpp"

namespace velmora::help_args {

std::string HelpArgs::command_id() const {
  std::string id = "help";
  for (const std::string& word : topic) id.append(".").append(word);
  return id;
}

}  // namespace velmora::help_args
