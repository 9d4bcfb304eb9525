#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "help/help_corpus.hpp"

// The command reference, generated from the command tree when it is asked for, and the walks
// that match words to commands.
namespace velmora::help {

// The dash between an entry and its about text in the reference and the index.
inline constexpr std::string_view kEmDash = "\u2014";

// What the reference reads of the command tree: per command its name, aliases (visible and
// hidden), about text, hidden flag, arguments and sub-commands in declaration order.
enum class ArgAction : std::uint8_t { kSet, kAppend, kSetTrue, kSetFalse, kCount };

struct ReferenceArg {
  struct PossibleValue {
    std::string name;
    bool hidden = false;
  };

  std::string id;
  std::optional<std::string> long_name;  // without dashes
  std::optional<char> short_name;
  std::vector<std::string> value_names;
  std::optional<std::string> help;
  std::optional<std::string> long_help;
  ArgAction action = ArgAction::kSet;
  bool required = false;
  bool global = false;
  bool hidden = false;
  std::optional<std::size_t> max_values;  // upper bound of a declared number of values
  std::vector<PossibleValue> possible_values;
  std::vector<std::string> default_values;

  bool is_positional() const { return !long_name && !short_name; }
};

struct ReferenceCommand {
  std::string name;
  std::vector<std::string> aliases;
  std::optional<std::string> about;
  bool hidden = false;
  std::vector<ReferenceArg> args;
  std::vector<ReferenceCommand> subcommands;

  // The first sub-command whose name or any alias equals the word, hidden ones included.
  const ReferenceCommand* find_subcommand(std::string_view word) const;
};

// Where the tree comes from: a fresh tree for every walk, its root named "velmora". Global
// options may stand on the root only; the walk hands them down.
using CommandTreeSource = ReferenceCommand (*)();
// The program's own tree: the top of the program hands it over before help can be asked.
void set_program_tree_source(CommandTreeSource source);
// Another tree for a while (tests); null restores the program's own tree.
void set_command_tree_source(CommandTreeSource source);

// The build stamp that the JSON answers carry: "source_dirty", "source_revision", "version".
json::Value cli_build();

// The matched command, holding its own arguments followed by the global options it inherits.
using MatchedCommand = ReferenceCommand;

// Walks the tree from the root, every word naming a sub-command; none when one does not, for
// no words, and for words that begin with "help" (those name pages, never the reference).
std::optional<MatchedCommand> walk_command(std::span<const std::string> words);

// The command path that the words before a "-h"/"--help" name: the walk stops at an option or
// at a positional value; words that name no command at all are kept whole, as topic words.
std::vector<std::string> help_switch_path(std::span<const std::string> candidate);

// The page explaining a matched command when no page carries the words' page id.
const HelpPage* fallback_conceptual_page(std::span<const std::string> words);

RenderedHelp render_reference(std::span<const std::string> words, const MatchedCommand& command,
                              const HelpPage* conceptual, bool as_json);

// "--file <FILE>", "[--json]", "[<TOPIC>...]", "-n <N>".
std::string argument_usage(const ReferenceArg& arg);
// The names of the argument's visible possible values, in order.
std::vector<std::string> possible_values(const ReferenceArg& arg);

}  // namespace velmora::help
