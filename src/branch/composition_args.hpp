#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/args.hpp"

// The command line of `branch composition`: sixteen sub-commands over the composition of the
// session's branch and its planning operations. Operation ids are plain text here; the
// composition executor checks them as UUIDs before anything is sent.
namespace velmora::composition_args {

// The sub-commands, in the order the parser lists them.
enum class CompositionSub : std::uint8_t {
  kShow, kModel, kCheckConsumers, kFoundation, kUpgradeFoundation, kBootstrap, kResolve, kPlan,
  kPlanningStatus, kPlanningCapacity, kCancelPlan, kApply, kStatus, kDetail, kReview, kAbandon,
};

// `plan`: the request, whether to wait for its preparation, and the representation asked for.
struct PlanningArgs {
  args::JsonBodyArgs body;
  bool no_wait = false;
  std::string view = "full";  // "full" or "receipt-v1"
};

// `planning-status`.
struct PlanningStatusArgs {
  std::string operation_id;
  std::string view = "full";
};

// `cancel-plan`, `status`, `detail`.
struct OperationIdArgs {
  std::string operation_id;
};

// `apply`, `review`, `abandon`.
struct OperationBodyArgs {
  std::string operation_id;
  args::JsonBodyArgs body;
};

struct CompositionCommand {
  CompositionSub sub;
  // Nothing for the sub-commands without options; the body options for `check-consumers`,
  // `upgrade-foundation` and `resolve`.
  std::variant<std::monostate, args::JsonBodyArgs, PlanningArgs, PlanningStatusArgs,
               OperationIdArgs, OperationBodyArgs>
      group;

  // The sub-command's word as typed ("check-consumers").
  std::string_view name() const;
};

struct CompositionArgs {
  std::optional<CompositionCommand> command;  // absent for a bare `branch composition`

  // From the matches of the `composition` word.
  static CompositionArgs from(const args::Matches& matches);

  // "branch.composition." and the sub-command's word, hyphens kept; "branch.composition.help"
  // without one.
  std::string command_id() const;
};

// The `composition` command with its sixteen sub-commands; the command ids of the whole
// subtree come from `CompositionArgs::command_id`.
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
