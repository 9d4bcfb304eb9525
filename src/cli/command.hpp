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

// `auth`: status (also for the bare group), login, register, revoke.
Result<json::Value> execute_auth(runtime::Runtime& rt, const args::AuthArgs& auth);

// `session`: list (also for the bare group), create, show, close; each makes sure of a
// credential first.
Result<json::Value> execute_session(runtime::Runtime& rt, const args::SessionArgs& session);

// `ops`: the help page for the bare group; the CLI session is resolved before `usage` and
// `diagnostics`, whose scope falls back on its target; then the family's executor.
Result<output::CommandOutput> execute_ops(runtime::Runtime& rt, const argparse::Matches& ops,
                                          const std::string& command_id,
                                          const StdinText& stdin_text,
                                          std::optional<args::OutputFormat> output);

}  // namespace velmora::command
