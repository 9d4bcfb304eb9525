/*
 * Waits for one platform operation to end by reading it with GET until the answer reports a
 * terminal state or an error status, or the time budget runs out. The timeout becomes a
 * steady-clock deadline. The pause between reads grows by backoff unless an interval is given, and
 * each read's timer is bounded by the time left. Read timeouts and some server failures are
 * retried, while other errors end the wait. A zero timeout makes one plain read.
 */
#include "ops/operation_wait.hpp"

#include <algorithm>
#include <limits>

#include "core/poll.hpp"
#include "net/platform_request.hpp"
#include "net/transport.hpp"

namespace velmora::operation_wait {

namespace {

using passthrough::RawApiResponse;

const json::Value* operation_of(const json::Value& answer) {
  const json::Value* data = answer.find("data");
  return data ? data->find("operation") : nullptr;
}

// Used for the timeout error's details, so it yields a value even when no answer was read or the
// key is absent.
json::Value operation_member(const std::optional<json::Value>& answer, std::string_view key) {
  if (!answer) return nullptr;
  const json::Value* op = operation_of(*answer);
  const json::Value* v = op ? op->find(key) : nullptr;
  return v ? *v : json::Value();
}

platform_request::PlatformRequest status_request(const std::string& operation_id) {
  return {http::Method::kGet, transport::platform_path({"operations", operation_id}), std::nullopt,
          std::nullopt};
}

}  // namespace

WaitOptions WaitOptions::from_args(std::string operation_id, std::optional<std::uint64_t> timeout_ms,
                                   std::optional<std::uint64_t> interval_ms) {
  // Only the timeout gets a default. The interval stays optional, because its absence is what
  // selects backoff in wait_delay_ms.
  return {std::move(operation_id), timeout_ms.value_or(kDefaultTimeoutMs), interval_ms};
}

// Rounds down to whole milliseconds: 1.9 ms left gives 1, and anything at or past the deadline
// gives 0.
std::uint64_t remaining_ms(std::chrono::steady_clock::time_point deadline,
                           std::chrono::steady_clock::time_point now) {
  if (now >= deadline) return 0;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<std::uint64_t>(left);
}

// Rejects a budget that would overflow the clock's tick count: the room left before the largest
// tick value is divided by ticks per millisecond and compared with the budget. With nanosecond
// ticks, kTicksPerMs is 1,000,000.
std::optional<std::chrono::steady_clock::time_point> deadline_after(
    std::chrono::steady_clock::time_point now, std::uint64_t budget_ms) {
  using Rep = std::chrono::steady_clock::duration::rep;
  constexpr Rep kTicksPerMs =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::milliseconds(1)).count();
  const Rep headroom = std::numeric_limits<Rep>::max() - now.time_since_epoch().count();
  if (budget_ms > static_cast<std::uint64_t>(headroom / kTicksPerMs)) return std::nullopt;
  return now + std::chrono::milliseconds(static_cast<std::int64_t>(budget_ms));
}

std::uint64_t wait_delay_ms(std::optional<std::uint64_t> interval_ms, std::uint64_t remaining,
                            std::uint32_t attempt) {
  // Without an interval, attempts 0 to 4 give 250, 500, 1000, 2000 and 4000 ms, and later attempts
  // stay at 4000. Either base is then capped by the time left and by kMaxDelayMs.
  const std::uint64_t base = interval_ms ? *interval_ms : (250ULL << std::min<std::uint32_t>(attempt, 4));
  return std::min({base, remaining, kMaxDelayMs});
}

// An explicit boolean "terminal" wins over the state, so an unfamiliar state still ends the wait
// when the platform marks it terminal. A missing operation counts as not terminal.
bool operation_terminal(const json::Value& answer) {
  const json::Value* op = operation_of(answer);
  if (!op) return false;
  if (const json::Value* terminal = op->find("terminal"); terminal && terminal->is_bool())
    return terminal->as_bool();
  const json::Value* state = op->find("state");
  if (!state || !state->is_string()) return false;
  const std::string& s = state->as_string();
  return s == "succeeded" || s == "failed" || s == "cancelled";
}

// Error statuses return false so they keep the exit class of their status.
bool operation_failed(const RawApiResponse& answer) {
  if (answer.status >= 400) return false;
  const json::Value* op = operation_of(answer.value());
  const json::Value* state = op ? op->find("state") : nullptr;
  if (!state || !state->is_string()) return false;
  return state->as_string() == "failed" || state->as_string() == "cancelled";
}

output::CommandOutput terminal_wait_output(const RawApiResponse& answer) {
  ExitKind kind = operation_failed(answer) ? ExitKind::kRemote
                                           : passthrough::exit_kind_for_status(answer.status);
  return output::CommandOutput::text(
      passthrough::answer_stdout(answer), kind);
}

// Decides which errors only cost a poll. Apart from the timer case, only a status of 500 or more
// with one of four listed codes is retried; a 4xx ends the wait at once.
bool absorbed(const CliError& error) {
  if (error.code == "client_request_timeout") return true;  // the poll's own timer ran out
  if (error.status < 500) return false;
  return error.code == "api_response_empty" || error.code == "http_request_failed" ||
         error.code == "api_response_invalid" || error.code == "upstream_gateway_failure";
}

CliError wait_timeout_error(const std::string& operation_id, std::uint64_t timeout_ms,
                            const std::optional<json::Value>& last_answer) {
  return CliError("operation_wait_timeout",
                  "Operation did not reach a terminal state before the explicit timeout", 408,
                  ExitKind::kRemote)
      .with_detail("operation_id", operation_id)
      .with_detail("timeout_ms", timeout_ms)
      .with_detail("state", operation_member(last_answer, "state"))
      .with_detail("liveness", operation_member(last_answer, "liveness"))
      .with_detail("action", "Inspect the operation and diagnostics, then wait again with a longer timeout")
      .with_detail("last_response", last_answer ? *last_answer : json::Value());
}

Result<RawApiResponse> wait_until_terminal(request_context::RequestContext& context,
                                           system::System& clock, const WaitOptions& options) {
  // Zero means one read with no deadline and no separate sign-in step.
  if (options.timeout_ms == 0) return platform_request::raw(context, status_request(options.operation_id));

  auto deadline = deadline_after(clock.monotonic_now(), options.timeout_ms);
  if (!deadline) {
    return fail(CliError("operation_wait_timeout_invalid", "Operation wait timeout is too large", 400,
                         ExitKind::kUsage)
                    .with_detail("timeout_ms", options.timeout_ms));
  }
  // The credential is made sure of once: a sign-in that fails is an authentication error, not
  // a poll to absorb, and a pending browser sign-in never restarts on every poll.
  if (auto signed_in = context.ensure_auth(); !signed_in) return fail(std::move(signed_in.error()));

  // Time is counted in whole milliseconds, the unit of the budget and of a poll's timer: the
  // wait is over once less than one is left (a poll could not be given a timer), so the loop's
  // budget ends a millisecond less a nanosecond before the deadline.
  using namespace std::chrono_literals;
  auto left_ms = [&] { return remaining_ms(*deadline, clock.monotonic_now()); };
  auto pause = [&](std::size_t n) -> poll::Duration {
    auto attempt = static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
    return std::chrono::milliseconds(wait_delay_ms(options.interval_ms, left_ms(), attempt));
  };
  // Example: a 10000 ms timeout whose deadline lies exactly 10000 ms ahead gives a budget of 9999
  // ms plus 1 ns.
  const poll::Schedule schedule{*deadline - clock.monotonic_now() - 1ms + 1ns, pause, std::nullopt};

  const auto request = status_request(options.operation_id);
  std::optional<json::Value> last_answer;
  std::optional<RawApiResponse> ended;
  auto waited = poll::until(clock, schedule, [&](const poll::Deadline& budget) -> Result<bool> {
    // A pause may have used up the rest of the budget.
    if (budget.passed())
      return fail(wait_timeout_error(options.operation_id, options.timeout_ms, last_answer));
    // Each read's timer is capped by the time left and by kMaxPollMs, so one slow response cannot
    // run past the deadline.
    auto poll_budget = std::chrono::milliseconds(std::min(left_ms(), kMaxPollMs));
    auto answer = platform_request::raw_with_headers_and_timeout(context, request, {}, poll_budget);
    if (!answer) {
      if (!absorbed(answer.error())) return fail(std::move(answer.error()));
      return false;
    }
    // Recorded before the checks, so a timeout error reports the latest answer even when it was
    // not terminal.
    last_answer = answer->value();
    // An error status such as 404 ends the wait just as a terminal state does, and its answer is
    // printed with that status's exit class.
    if (answer->status < 400 && !operation_terminal(answer->value())) return false;
    ended = std::move(*answer);
    return true;
  });
  if (!waited) return fail(std::move(waited.error()));
  if (*waited == poll::End::kExhausted)
    return fail(wait_timeout_error(options.operation_id, options.timeout_ms, last_answer));
  // The callback returns true only after storing the answer in ended.
  return std::move(*ended);
}

Result<output::CommandOutput> wait_operation(request_context::RequestContext& context,
                                             system::System& clock, const WaitOptions& options) {
  // One plain read is only printed.
  if (options.timeout_ms == 0)
    return platform_request::execute(context, status_request(options.operation_id));
  auto answer = wait_until_terminal(context, clock, options);
  if (!answer) return fail(std::move(answer.error()));
  return terminal_wait_output(*answer);
}

}  // namespace velmora::operation_wait
