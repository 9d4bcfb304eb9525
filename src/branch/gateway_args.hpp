#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cli/args.hpp"

// The command line of `branch gateway execute` and of `branch invoke`, its short form for an
// authored operation. Texts are kept as typed (nothing trimmed or folded) and paths as paths:
// the gateway executor judges the surface kind and the action, and opens the files.
namespace velmora::gateway_args {

// What both commands send besides the operation they name: the input object (inline, from a
// file or from standard input, at most one), the limits, the lane and the reviewed definition.
struct RequestOptions {
  std::optional<std::string> input_json;
  std::optional<std::filesystem::path> input_file;
  bool input_stdin = false;
  std::optional<std::string> limits_json;
  std::optional<std::string> execution_lane;
  std::optional<std::filesystem::path> operation_definition_file;

  static RequestOptions from(const args::Matches& matches);
};

struct GatewayExecuteArgs {
  std::optional<std::string> idempotency_key;
  std::string surface_kind;
  std::string surface_key;
  std::optional<std::string> surface_system;
  std::string action;
  RequestOptions request;

  // From the matches of the `execute` word.
  static GatewayExecuteArgs from(const args::Matches& matches);
};

struct BranchInvokeArgs {
  std::optional<std::string> idempotency_key;
  std::string operation;
  std::optional<std::string> system;
  RequestOptions request;

  // From the matches of the `invoke` word.
  static BranchInvokeArgs from(const args::Matches& matches);

  // The same request as `gateway execute --surface-kind operation --surface-key OPERATION
  // --action invoke`, every other option carried over ("--system" as the surface system).
  GatewayExecuteArgs to_gateway() const;
};

// The `gateway` word (its help page when typed alone) with its `execute` sub-command.
args::Command command();
// The `invoke` word.
args::Command invoke_command();

}  // namespace velmora::gateway_args
