#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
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

// `step` called with `lead...` and the leaf's arguments read from its matches, then with
// standard input when the step reads a body.
template <class Args, class Step, class... Lead>
decltype(auto) call_with_args(const Invocation& inv, Step&& step, Lead&&... lead) {
  if constexpr (std::is_invocable_v<Step, Lead..., const Args&>)
    return std::invoke(std::forward<Step>(step), std::forward<Lead>(lead)...,
                       Args::from(inv.matches));
  else
    return std::invoke(std::forward<Step>(step), std::forward<Lead>(lead)...,
                       Args::from(inv.matches), inv.stdin_text);
}

// The runner of a leaf that is one step on the runtime and its arguments; a JSON answer
// becomes the command's output.
template <class Args, auto Step>
Result<output::CommandOutput> run_step(const Invocation& inv) {
  auto result = call_with_args<Args>(inv, Step, inv.rt);
  if constexpr (std::is_same_v<decltype(result), Result<json::Value>>)
    return json_output(std::move(result));
  else
    return result;
}

// The runner of a leaf whose request `Build` makes from its arguments (and standard input when
// it reads a body), then `Send` sends for the runtime.
template <class Args, auto Build, auto Send>
Result<output::CommandOutput> send_built(const Invocation& inv) {
  return Send(inv.rt, call_with_args<Args>(inv, Build));
}

}  // namespace velmora::args
