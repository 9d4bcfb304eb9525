#pragma once

#include <optional>
#include <string>

#include "cli/args.hpp"
#include "core/output.hpp"
#include "core/runtime.hpp"

// What runs once the runtime exists: the output-mode check, the status of a command line
// without a command, and the routing of every command to its family.
namespace velmora::command {

using StdinText = std::optional<std::string>;

// "--output text" outside `ops machine`, the no-command status, then the dispatcher.
Result<output::CommandOutput> execute(runtime::Runtime& rt, const args::Cli& cli,
                                      const StdinText& stdin_text);

// Hands the top-level command to its family's executor.
Result<output::CommandOutput> execute_command(runtime::Runtime& rt, const args::Cli& cli,
                                              const StdinText& stdin_text);

}  // namespace velmora::command
