#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/argparse.hpp"
#include "core/json.hpp"
#include "help/help_corpus.hpp"

// The command reference, generated from the command tree when it is asked for, and the walks
// that match words to commands. Every walk reads the tree it is given, whose root is the
// program ("velmora"); global options may stand on the root only, and the walk hands them down.
namespace velmora::help {

// The dash between an entry and its about text in the reference and the index.
inline constexpr std::string_view kEmDash = "\u2014";

// The build stamp that the JSON answers carry: "source_dirty", "source_revision", "version".
json::Value cli_build();

// A command the words named, with what its reference lists: its own arguments followed by the
// global options it inherits from the root.
struct MatchedCommand {
  const argparse::Command* command = nullptr;
  std::vector<const argparse::Arg*> args;
};

// Walks the tree from the root, every word naming a sub-command (by name or any alias, hidden
// ones included); none when one does not, for no words, and for words that begin with "help"
// (those name pages, never the reference).
std::optional<MatchedCommand> walk_command(const argparse::Command& root,
                                           std::span<const std::string> words);
// Whether the walk above looks at the tree at all for these words.
bool names_command(std::span<const std::string> words);

// The command path that the words before a "-h"/"--help" name: the walk stops at an option or
// at a positional value; words that name no command at all are kept whole, as topic words.
std::vector<std::string> help_switch_path(const argparse::Command& root,
                                          std::span<const std::string> candidate);

// The page explaining a matched command when no page carries the words' page id.
const HelpPage* fallback_conceptual_page(std::span<const std::string> words);

RenderedHelp render_reference(std::span<const std::string> words, const MatchedCommand& command,
                              const HelpPage* conceptual, bool as_json);

// "--file <FILE>", "[--json]", "[<TOPIC>...]", "-n <N>".
std::string argument_usage(const argparse::Arg& arg);
// The names of the argument's visible possible values, in order.
std::vector<std::string> possible_values(const argparse::Arg& arg);

}  // namespace velmora::help
