#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

#include "core/error.hpp"
#include "core/system.hpp"

// The one loop that waits for something on the platform: ask, and while the answer says "not
// yet", pause on the system seam's clock and ask again, until a time budget or a number of
// attempts runs out. Every wait of the program (sign-in, plan, operation and job waits) uses it,
// so tests drive them all on the injected clock.
namespace velmora::poll {

using Duration = std::chrono::nanoseconds;

// A budget for waits bounded by their attempts alone.
inline constexpr Duration kUnbounded = Duration::max();

// A budget that started counting when it was made.
class Deadline {
 public:
  // A budget past the clock's range (kUnbounded) never passes, rather than wrapping around.
  Deadline(const system::System& sys, Duration budget) : sys_(&sys) {
    const auto now = sys.monotonic_now();
    end_ = budget >= std::chrono::steady_clock::time_point::max() - now
               ? std::chrono::steady_clock::time_point::max()
               : now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(budget);
  }

  bool passed() const { return sys_->monotonic_now() >= end_; }
  // What is left of the budget, never negative.
  Duration left() const {
    auto rest = end_ - sys_->monotonic_now();
    return rest > Duration::zero() ? std::chrono::duration_cast<Duration>(rest) : Duration::zero();
  }

 private:
  const system::System* sys_;
  std::chrono::steady_clock::time_point end_;
};

struct Schedule {
  Duration budget{};
  // The pause after the attempt numbered `n` (0 for the first) that did not finish the wait.
  std::function<Duration(std::size_t n)> pause;
  // At most this many attempts, when set.
  std::optional<std::size_t> max_attempts;

  static Schedule every(Duration pause, Duration budget) {
    return {budget, [pause](std::size_t) { return pause; }, std::nullopt};
  }
};

enum class End { kDone, kExhausted };

// Runs `attempt(deadline)` (a callable returning `Result<bool>`, true when the wait is over)
// until it is done, fails, or the schedule runs out. The budget is looked at only after an
// attempt, so the last attempt may go out up to one pause after it; a budget of zero makes
// exactly one attempt.
template <class Attempt>
Result<End> until(system::System& sys, const Schedule& schedule, Attempt&& attempt) {
  const Deadline deadline(sys, schedule.budget);
  for (std::size_t n = 0;; ++n) {
    Result<bool> done = attempt(deadline);
    if (!done) return std::unexpected(std::move(done.error()));
    if (*done) return End::kDone;
    if (deadline.passed()) return End::kExhausted;
    if (schedule.max_attempts && n + 1 >= *schedule.max_attempts) return End::kExhausted;
    // A pause of zero asks again at once, without a sleep on the clock.
    if (const Duration pause = schedule.pause ? schedule.pause(n) : Duration::zero(); pause > Duration::zero())
      sys.sleep(pause);
  }
}

}  // namespace velmora::poll
