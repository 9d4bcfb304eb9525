#pragma once

// Help reads the program's command tree through a source it is handed; this converts the
// program's table into what the command reference reads and hands it over.
namespace velmora::help_tree {

void hand_to_help();

}  // namespace velmora::help_tree
