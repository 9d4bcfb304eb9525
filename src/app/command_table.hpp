#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/args.hpp"

// The program's command table: one line per top-level command, each naming the function that
// builds its whole subtree with the runners of its commands. The parser, the command ids, the
// standard-input rule, the dispatcher and the help reference all read this one table.
namespace velmora::command_table {

// The top-level commands, in the order of the tree.
args::CommandTable table();

// The whole tree, built once.
const args::Command& root();
// The tree with the top-level command `word` described in full and the others by name
// alone, built once per word: what a command line or a help answer starting with that word
// reads (a `help::TreeSource`).
const args::Command& root_for(std::string_view word);

// `args::parse_cli` against this program's table.
Result<args::Cli> parse_cli(const std::vector<std::string>& argv);

}  // namespace velmora::command_table
