#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "core/system.hpp"
#include "net/passthrough.hpp"
#include "net/request_context.hpp"

// Waiting, within a client-side budget, until a platform operation reports a terminal state.
//
// The wait only ever reads the operation (GET "/api/operations/{id}"); it never resubmits or
// changes it, and its budget is the client's patience, nothing on the platform. Polls start
// fast and back off to one every four seconds; each poll is cut at five seconds. Transport
// failures and empty or unreadable answers of 500 and above are absorbed while time is left;
// any other answer ends the wait at once. Time is read and slept through the system seam, so
// tests run whole waits on an injected clock.
//
// Any command that must wait on an operation it started (an instance deletion, a branch
// create) uses `wait_until_terminal` and judges the answer with `operation_failed`.
namespace velmora::operation_wait {

inline constexpr std::uint64_t kDefaultTimeoutMs = 30'000;
inline constexpr std::uint64_t kMaxDelayMs = 4'000;
inline constexpr std::uint64_t kMaxPollMs = 5'000;

struct WaitOptions {
  std::string operation_id;                // as typed; escaped as a path segment
  std::uint64_t timeout_ms = kDefaultTimeoutMs;  // 0: one plain read
  std::optional<std::uint64_t> interval_ms;      // a fixed delay instead of the growing one

  static WaitOptions from_args(std::string operation_id, std::optional<std::uint64_t> timeout_ms,
                               std::optional<std::uint64_t> interval_ms);
};

// The answer that ended the wait: a terminal status answer, or one of 400 and above (which is
// not retried). With a budget of 0 it is the one answer read, terminal or not. Fails with
// "operation_wait_timeout" when the budget ran out (the last answer in its details),
// "operation_wait_timeout_invalid" when the budget cannot be represented, or the first error
// of the request road that is not absorbed. Makes sure of a credential once, before polling.
Result<passthrough::RawApiResponse> wait_until_terminal(request_context::RequestContext& context,
                                                        system::System& clock,
                                                        const WaitOptions& options);

// `ops operation wait`: the answer that ended the wait printed as passed through. A budget of
// 0 prints its one answer with the plain exit class of its status; otherwise an operation that
// "failed" or was "cancelled" exits as a remote failure (see `terminal_wait_output`).
Result<output::CommandOutput> wait_operation(request_context::RequestContext& context,
                                             system::System& clock, const WaitOptions& options);

// ----- the parts of the wait, pure -----

// Whole milliseconds from `now` to `deadline`, rounded down; 0 once it has passed.
std::uint64_t remaining_ms(std::chrono::steady_clock::time_point deadline,
                           std::chrono::steady_clock::time_point now);
// The deadline `budget_ms` after `now`, or nothing when that point cannot be represented.
std::optional<std::chrono::steady_clock::time_point> deadline_after(
    std::chrono::steady_clock::time_point now, std::uint64_t budget_ms);
// The delay before the next poll: the fixed interval, else 250 ms doubled per attempt up to
// 4000 ms; never more than 4000 ms nor than the time left.
std::uint64_t wait_delay_ms(std::optional<std::uint64_t> interval_ms, std::uint64_t remaining,
                            std::uint32_t attempt);
// "data"."operation"."terminal" when it is a boolean, else whether "data"."operation"."state"
// is "succeeded", "failed" or "cancelled".
bool operation_terminal(const json::Value& answer);
// True for an answer below 400 whose "data"."operation"."state" is "failed" or "cancelled".
bool operation_failed(const passthrough::RawApiResponse& answer);
// The printed answer: exit kind 5 for a failed or cancelled operation, else that of its status.
output::CommandOutput terminal_wait_output(const passthrough::RawApiResponse& answer);
// True for the road's errors that a poll absorbs: a poll cut by its timer, no answer at all
// (the connection failed or closed before one), and an empty or non-JSON answer with a status
// of 500 or more. An answer that broke off after its head is not absorbed.
bool absorbed(const CliError& error);
// "operation_wait_timeout" (408, remote failure) with the state, liveness and whole body of
// the last answer, each null when none arrived.
CliError wait_timeout_error(const std::string& operation_id, std::uint64_t timeout_ms,
                            const std::optional<json::Value>& last_answer);

}  // namespace velmora::operation_wait
