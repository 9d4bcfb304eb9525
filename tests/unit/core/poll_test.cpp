/*
 * Tests poll::until, which calls a check repeatedly under a Schedule on a FakeSystem clock. It
 * ends with kDone when the check returns true, with kExhausted when the budget or the attempts run
 * out, or with the check's error. FakeSystem records every requested sleep, so pauses are compared
 * without real waiting.
 */
#include "core/poll.hpp"

#include <gtest/gtest.h>

#include "support/fake_system.hpp"

namespace velmora::poll::poll_test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(Poll, PausesOnTheInjectedClockUntilDone) {
  struct Case {
    milliseconds pause;
    std::vector<std::chrono::nanoseconds> sleeps;
  };
  const Case cases[] = {
      {milliseconds(500), {milliseconds(500), milliseconds(500)}},
      {milliseconds(0), {}},  // a pause of zero asks again without sleeping
  };
  for (const Case& c : cases) {
    testing::FakeSystem sys;
    int asked = 0;
    auto end = until(sys, Schedule::every(c.pause, seconds(10)),
                     [&](const Deadline&) -> Result<bool> { return ++asked == 3; });
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, End::kDone);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(sys.sleeps, c.sleeps);
  }
}

TEST(Poll, BudgetAttemptsAndFailuresEndTheWait) {
  struct Case {
    const char* name;
    Schedule schedule;
    int fail_at;  // 0: never
    int asked;
    std::optional<End> end;  // none: the failure
  };
  // Pauses double from 250 ms and stop growing after four doublings: 250, 500, 1000, 2000, then
  // 4000 ms from then on.
  auto growing = [](std::size_t n) { return milliseconds(250) * (1 << std::min<std::size_t>(n, 4)); };
  // With 1 s pauses and a 3 s budget, asks fall at 0, 1, 2 and 3 s, which makes four; a zero
  // budget still asks once.
  const Case cases[] = {
      {"budget zero asks once", Schedule::every(seconds(1), seconds(0)), 0, 1, End::kExhausted},
      {"budget passes after the pause that reaches it", Schedule::every(seconds(1), seconds(3)), 0, 4,
       End::kExhausted},
      {"attempt count", Schedule{seconds(100), growing, 5}, 0, 5, End::kExhausted},
      {"an unbounded budget ends by attempts alone", Schedule{kUnbounded, growing, 7}, 0, 7, End::kExhausted},
      {"a failure ends it at once", Schedule::every(seconds(1), seconds(100)), 2, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    testing::FakeSystem sys;
    int asked = 0;
    auto end = until(sys, c.schedule, [&](const Deadline& d) -> Result<bool> {
      ++asked;
      // The time left on the deadline never exceeds the schedule's budget.
      EXPECT_LE(d.left(), c.schedule.budget) << c.name;
      // A failure on the second ask ends the wait with that error at once, so asked stays at 2.
      if (asked == c.fail_at) return fail(CliError("x", "x", 500, ExitKind::kRemote));
      return false;
    });
    EXPECT_EQ(asked, c.asked) << c.name;
    if (c.end) {
      ASSERT_TRUE(end) << c.name;
      EXPECT_EQ(*end, *c.end) << c.name;
    } else {
      EXPECT_FALSE(end) << c.name;
    }
  }
}

}  // namespace
}  // namespace velmora::poll::poll_test
