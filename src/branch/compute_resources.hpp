#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cli/args.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "core/runtime.hpp"
#include "net/platform_request.hpp"

// `branch compute resources`: the CPU and memory allocation of the session's branch, read
// with `show` and changed with `set` under an audit reason and a caller-chosen idempotency key.
namespace velmora::compute_resources {

// The settings of one change; each allocation setting is sent only when given, so the others
// keep their values on the platform.
struct SetArgs {
  std::optional<std::int64_t> memory;  // bytes, at least 1
  std::optional<std::uint32_t> cpu_reservation;  // millicores
  std::optional<std::uint32_t> cpu_limit;        // millicores
  std::optional<std::uint32_t> cpu_weight;
  std::string reason;           // as typed, surrounding white space included
  std::string idempotency_key;  // lower-case hyphenated UUID
};

struct ShowArgs {};

// Absent action: `branch compute resources` alone.
struct ResourcesArgs {
  std::optional<std::variant<ShowArgs, SetArgs>> command;
};

// Absent: `branch compute` alone.
struct ComputeArgs {
  std::optional<ResourcesArgs> resources;

  // From the matches of the `compute` word.
  static ComputeArgs from(const args::Matches& matches);
  // "branch.compute", "branch.compute.resources", "branch.compute.resources.show" or
  // "branch.compute.resources.set".
  std::string command_id() const;
};

// The "--memory" grammar: digits, optionally followed by exactly "GiB", "MiB" or "B". Returns
// the byte count, or the reason the text is refused (zero and values past the largest signed
// 64-bit count included).
std::expected<std::int64_t, std::string> parse_memory(std::string_view text);

// The `compute` command with its tree, to mount below `branch`.
args::Command command();

// The PUT body of `set`: "reason_required" for a blank reason, then "allocation_required"
// when no setting is given. Nothing is sent by either.
Result<json::Value> set_body(const SetArgs& args);

// Runs `branch compute ...`: the help page of a bare group, or the local checks, the session's
// branch and one request whose answer is passed through.
Result<output::CommandOutput> execute(runtime::Runtime& rt, const ComputeArgs& args);

}  // namespace velmora::compute_resources
