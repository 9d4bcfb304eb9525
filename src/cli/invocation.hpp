#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/argparse.hpp"
#include "core/json.hpp"
#include "core/output.hpp"

namespace velmora::runtime {
class Runtime;
}

// What a command's runner receives: the loaded runtime, the matches of the command that runs
// and of the path above it, the command id, and standard input when the line named it.
namespace velmora::args {

enum class OutputFormat : std::uint8_t { kJson, kText };

struct Invocation {
  runtime::Runtime& rt;
  // The matches of the command whose runner runs. Global options declared by a command above
  // (a family's scope options) are readable here too: the parser copies them down the path.
  const argparse::Matches& matches;
  // The matches of the chosen path, the top-level command first and `matches` last.
  std::vector<const argparse::Matches*> path;
  // "tenancy.org.list", as the command id rules give it.
  std::string command_id;
  // Standard input, read once up front when an option of the line named it.
  const std::optional<std::string>& stdin_text;
  std::optional<OutputFormat> output;

  // The matches of the top-level command word.
  const argparse::Matches& top() const { return *path.front(); }
};

// A JSON answer (or its error) as a runner's result.
inline Result<output::CommandOutput> json_output(Result<json::Value> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  return output::CommandOutput::json(std::move(*value));
}

}  // namespace velmora::args
