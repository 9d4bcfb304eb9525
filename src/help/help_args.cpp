/*
 * Declares the `help` command's arguments, a repeatable TOPIC and a "--json" flag, and reads its
 * matches back into HelpArgs, whose command_id also serves as the command's id function.
 */
#include "help/help_args.hpp"

namespace velmora::help_args {

namespace {

// The second argument is ignored; the id comes from the matched topic words alone.
std::string help_id(const args::Matches& matches, std::string_view) {
  return HelpArgs::from(matches).command_id();
}

}  // namespace

HelpArgs HelpArgs::from(const args::Matches& matches) {
  return {matches.values("topic"), matches.flag("json")};
}

std::string HelpArgs::command_id() const {
  std::string id = "help";
  for (const auto& word : topic) id += "." + word;
  return id;
}

args::Command command() {
  args::Command help("help");
  help.arg(args::Arg::positional("TOPIC").repeatable().with_help(
      "Topic or command path; use `topics` for the index or `search WORDS` for prose search"));
  help.arg(args::Arg::flag("json").with_help(
      "Return structured help, command arguments, aliases and related topics"));
  help.with_id_fn(help_id);
  return help;
}

}  // namespace velmora::help_args
