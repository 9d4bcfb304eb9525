#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/argparse.hpp"
#include "core/output.hpp"
#include "help/help_corpus.hpp"

namespace velmora::help_args {
struct HelpArgs;
}

// Help requests: `velmora help ...`, "-h"/"--help" anywhere on a command line, and command
// groups given without a sub-command. Every answer comes from the built-in pages and the
// command tree it is given; nothing reads a profile, the state file, the network or standard
// input.
namespace velmora::help {

struct HelpRequest {
  std::vector<std::string> topic;     // topic words as typed; empty with a search
  std::optional<std::string> search;  // present when the first word was "search"
  bool json = false;

  // From the words after `help`: "-h"/"--help" are dropped, "--json" sets the switch.
  static HelpRequest from_help_command(std::span<const std::string> words);
};

// The command tree in which the top-level command `word` is described in full (the others
// may be there by name alone), built on its first call. Help is handed this rather than a
// tree: most command lines ask no help, and a help answer needs at most the family its first
// word names, or no tree at all.
using TreeSource = const argparse::Command& (*)(std::string_view word);

// Runs before anything else of the invocation, on the raw arguments (program name first).
// None: not a help request, processing goes on.
std::optional<RenderedHelp> try_render_from_args(TreeSource tree, std::span<const std::string> args);

// The one entry point that turns a request into its answer.
RenderedHelp render_request(const argparse::Command& root, const HelpRequest& request);
RenderedHelp render_request(TreeSource tree, const HelpRequest& request);

// The executor of the parsed `help` command.
output::CommandOutput execute(TreeSource tree, const help_args::HelpArgs& args);

// The help answer for a command group given without a sub-command, as a runner returns it: the
// words only, rendered by `answer_topic` at the top, which holds the tree.
output::CommandOutput render_topic(const std::vector<std::string>& words);
output::CommandOutput answer_topic(TreeSource tree, const output::HelpTopic& topic);

// The id of the page that topic words point at; only a candidate, it may name no page.
std::string page_id_for_topic(std::span<const std::string> words);

}  // namespace velmora::help
