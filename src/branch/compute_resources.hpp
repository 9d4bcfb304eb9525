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
#include "net/platform_request.hpp"
#include "net/runtime.hpp"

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

  // From the matches of the `set` word.
  static SetArgs from(const args::Matches& set);
};

// The "--memory" grammar: digits, optionally followed by exactly "GiB", "MiB" or "B". Returns
// the byte count, or the reason the text is refused (zero and values past the largest signed
// 64-bit count included).
std::expected<std::int64_t, std::string> parse_memory(std::string_view text);

// The `compute` command with its tree, to mount below `branch`. `compute` and `compute
// resources` alone print the help page of `branch compute resources`. Command ids are the
// dotted path ("branch.compute.resources.set").
args::Command command();

// The PUT body of `set`: "reason_required" for a blank reason, then "allocation_required"
// when no setting is given. Nothing is sent by either.
Result<json::Value> set_body(const SetArgs& args);

// `show` and `set`: the local checks of a change, the session's branch, and one request whose
// answer is passed through.
Result<output::CommandOutput> show(runtime::Runtime& rt);
Result<output::CommandOutput> set(runtime::Runtime& rt, const SetArgs& args);

}  // namespace velmora::compute_resources
