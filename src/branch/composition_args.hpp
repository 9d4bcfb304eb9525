#pragma once

#include <optional>
#include <string>

#include "cli/args.hpp"

// The command line of the Core-facing groups of `branch` that send a body the user wrote:
// `branch interaction`, which posts one JSON object to any route of the built-in Core route
// table.
namespace velmora::composition_args {

struct InteractionArgs {
  std::string channel;  // a route of the table, as typed
  std::string lane;     // "read", "write" or "privileged"
  std::optional<std::string> idempotency_key;
  args::JsonBodyArgs body;

  // From the matches of the `interaction` word.
  static InteractionArgs from(const args::Matches& matches);
};

// The `interaction` word: CHANNEL is one of the table's routes, in table order; anything else
// is a usage error, as is a lane outside its three words.
args::Command interaction_command();

}  // namespace velmora::composition_args
