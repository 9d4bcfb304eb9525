#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/args.hpp"

// The command line of `branch composition`: sixteen sub-commands over the composition of the
// session's branch and its planning operations. Operation ids are plain text here; the
// composition executor checks them as UUIDs before anything is sent.
namespace velmora::composition_args {

// `plan`: the request, whether to wait for its preparation, and the representation asked for.
struct PlanningArgs {
  args::JsonBodyArgs body;
  bool no_wait = false;
  std::string view = "full";  // "full" or "receipt-v1"

  static PlanningArgs from(const args::Matches& plan);
};

// `planning-status`.
struct PlanningStatusArgs {
  std::string operation_id;
  std::string view = "full";

  static PlanningStatusArgs from(const args::Matches& matches);
};

// `cancel-plan`, `status`, `detail`.
struct OperationIdArgs {
  std::string operation_id;

  static OperationIdArgs from(const args::Matches& matches);
};

// `apply`, `review`, `abandon`.
struct OperationBodyArgs {
  std::string operation_id;
  args::JsonBodyArgs body;

  static OperationBodyArgs from(const args::Matches& matches);
};

// The `composition` command (its help page when typed alone) with its sixteen sub-commands.
// Its command ids are "branch.composition." and the sub-command's word, hyphens kept
// ("branch.composition.check-consumers"); "branch.composition.help" without one.
args::Command command();

// `branch interaction`, which posts one JSON object the user wrote to any route of the
// built-in Core route table.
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
