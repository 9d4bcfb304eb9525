#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/args.hpp"

// The command line of `ops operation`: the platform's long-running operations, read one by
// one, listed with filters, enqueued, cancelled and waited on. Every text is kept exactly as
// typed; nothing here trims or checks a value the parser accepted.
namespace velmora::operation_args {

struct OperationListArgs {
  std::optional<std::string> state;
  std::optional<std::string> operation_kind;
  // Shares its option with the global "--request-id": the filter is also the invocation's id.
  std::optional<std::string> request_id;
  std::optional<std::string> draft_id;
  std::optional<std::string> source_revision_id;
  std::optional<std::string> org_id;
  std::optional<std::string> project_id;
  std::optional<std::string> instance_id;
  std::optional<std::string> instance_database_id;
  std::optional<std::string> branch_id;
  std::optional<std::string> endpoint_id;
  bool non_terminal = false;
  std::optional<std::string> liveness;
  bool orphaned = false;
  bool long_running = false;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;

  static OperationListArgs from(const args::Matches& matches);
};

struct OperationEnqueueArgs {
  args::JsonBodyArgs body;

  static OperationEnqueueArgs from(const args::Matches& matches);
};

struct OperationShowArgs {
  std::string key;

  static OperationShowArgs from(const args::Matches& matches);
};

struct OperationWaitArgs {
  std::string operation_id;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<std::uint64_t> interval_ms;

  static OperationWaitArgs from(const args::Matches& matches);
};

struct OperationCancelArgs {
  std::string operation_id;
  std::optional<std::string> reason;

  static OperationCancelArgs from(const args::Matches& matches);
};

// The `operation` command with its six sub-commands, each with its runner: kinds, list,
// enqueue, show, wait, cancel. Typed alone it prints its help page.
args::Command command();

}  // namespace velmora::operation_args
