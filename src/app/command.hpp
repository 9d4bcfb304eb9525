#pragma once

#include <optional>
#include <string>

#include "cli/args.hpp"
#include "core/output.hpp"
#include "net/runtime.hpp"

// What runs once the runtime exists: the output-mode check, the status of a command line
// without a command, and the hand-over of every command to its runner.
namespace velmora::command {

using StdinText = std::optional<std::string>;

// "--output text" outside the commands that accept it, the no-command status, then the
// runner of the deepest command of the chosen path that has one.
Result<output::CommandOutput> execute(runtime::Runtime& rt, const args::Cli& cli,
                                      const StdinText& stdin_text);

}  // namespace velmora::command
