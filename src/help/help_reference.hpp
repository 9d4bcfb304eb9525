#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "help/help_corpus.hpp"

// The command reference, generated from the command tree when it is asked for.
namespace velmora::help {

// The build stamp that the JSON answers carry: "source_dirty", "source_revision", "version".
json::Value cli_build();

// The command that topic words name in the command tree.
struct MatchedCommand {};

// Walks the tree from the root, each word matching a sub-command's name or any alias.
std::optional<MatchedCommand> walk_command(std::span<const std::string> words);

// The command path that the words before a "-h"/"--help" name.
std::vector<std::string> help_switch_path(std::span<const std::string> candidate);

// The page explaining a matched command when no page carries the words' page id.
const HelpPage* fallback_conceptual_page(std::span<const std::string> words);

RenderedHelp render_reference(std::span<const std::string> words, const MatchedCommand& command,
                              const HelpPage* conceptual, bool as_json);

}  // namespace velmora::help
