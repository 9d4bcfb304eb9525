#pragma once

#include <string>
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

// `args::parse_cli` against this program's table.
Result<args::Cli> parse_cli(const std::vector<std::string>& argv);

}  // namespace velmora::command_table
