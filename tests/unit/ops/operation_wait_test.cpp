/*
 * Tests waiting on an operation until it ends, run against a fake platform and a clock that
 * records sleeps instead of waiting. The pure helpers come first: delay schedule, remaining time,
 * deadline, terminal judgement and which failures are absorbed. The fixture then calls
 * wait_operation with options built from an id, a timeout and an interval. The wait polls the
 * operation path, sleeps by the schedule and keeps the last readable answer. When the budget runs
 * out it fails with a timeout error carrying that answer's state, liveness and body. A budget of
 * zero turns the wait into one plain read.
 */
#include "ops/operation_wait.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_platform.hpp"
#include "support/platform_context.hpp"

// The operation wait against the fake platform, on the injected clock: its schedule, what
// ends it, what it absorbs and what it reports when time runs out.
namespace velmora::operation_wait::operation_wait_test {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::FakePlatform;
using testing::PlatformContext;

constexpr const char* kPath = "/api/operations/op-1";

// Builds an operation answer for op-1 with the given state. Extra is spliced in right after the
// state's closing quote, so it must begin with a comma.
std::string state_answer(const std::string& state, const std::string& extra = "") {
  return R"({"data":{"operation":{"id":"op-1","liveness":"live","state":")" + state + "\"" + extra +
         "}}}";
}

// Turns the fake clock's recorded sleeps into whole milliseconds, truncated, so schedules compare
// as plain numbers.
std::vector<std::uint64_t> millis(const std::vector<std::chrono::nanoseconds>& sleeps) {
  std::vector<std::uint64_t> out;
  for (auto s : sleeps) out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(s).count());
  return out;
}

// Each test gets one fake platform and a context aimed at its URL. The context also serves as the
// clock through context.system, which records sleeps and sign-ins.
class OperationWait : public ::testing::Test {
 protected:
  FakePlatform platform;
  PlatformContext context{platform.base_url()};

  Result<output::CommandOutput> wait(std::optional<std::uint64_t> timeout_ms = std::nullopt,
                                     std::optional<std::uint64_t> interval_ms = std::nullopt,
                                     std::string id = "op-1") {
    // An unset timeout or interval leaves the wait's defaults in force; the timeout test below
    // sees the default reported as 30000.
    return wait_operation(context, context.system, WaitOptions::from_args(std::move(id), timeout_ms, interval_ms));
  }
  static output::TextForm text(const Result<output::CommandOutput>& out) {
    // text expects a success; on an error it records a failure naming the code and returns an
    // empty form.
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().code);
    if (!out || !out->is_text()) return {};
    // The printed text made whole, as standard output receives it.
    auto form = std::get<output::TextForm>(out->form);
    return output::TextForm{form.whole(), form.exit_kind, nullptr};
  }
};

TEST(WaitSchedule, DelaysGrowThenHoldAndNeverExceedTheTimeLeft) {
  struct Case {
    std::optional<std::uint64_t> interval;
    std::uint64_t remaining;
    std::uint32_t attempt;
    std::uint64_t expected;
  };
  // The default schedule doubles from 250 ms per attempt and holds at 4000 ms, even at the largest
  // attempt count. A given interval is used as is but capped at 4000 (10000 gives 4000), and 0
  // means no pause. Every delay is also cut to the time left, so attempt 3 with 300 ms left gives
  // 300, not 2000.
  const Case cases[] = {
      {std::nullopt, 30000, 0, 250},  {std::nullopt, 30000, 1, 500},
      {std::nullopt, 30000, 2, 1000}, {std::nullopt, 30000, 3, 2000},
      {std::nullopt, 30000, 4, 4000}, {std::nullopt, 30000, 4294967295u, 4000},
      {std::nullopt, 300, 3, 300},    {10000, 30000, 0, 4000},
      {0, 30000, 7, 0},               {700, 30000, 9, 700},
      {700, 20, 0, 20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wait_delay_ms(c.interval, c.remaining, c.attempt), c.expected)
        << "attempt " << c.attempt << " remaining " << c.remaining;
  }
}

TEST(WaitSchedule, RemainingTimeAndDeadlines) {
  std::chrono::steady_clock::time_point t0{};
  // remaining_ms truncates to whole milliseconds and never goes below zero, so a deadline already
  // passed yields 0.
  EXPECT_EQ(remaining_ms(t0 + 1500ms, t0), 1500u);
  EXPECT_EQ(remaining_ms(t0 + 1500us, t0), 1u);  // rounded down
  EXPECT_EQ(remaining_ms(t0, t0), 0u);
  EXPECT_EQ(remaining_ms(t0, t0 + 1s), 0u);
  // deadline_after yields no value for a budget of UINT64_MAX ms; the same timeout is refused as
  // invalid in RefusedBeforeAnyRequest.
  EXPECT_TRUE(deadline_after(t0, 30000).has_value());
  EXPECT_FALSE(deadline_after(t0, UINT64_MAX).has_value());
}

TEST(WaitTerminal, TheTerminalFlagWinsOverTheState) {
  struct Case {
    const char* body;
    bool terminal;
  };
  // Only the exact lower-case states succeeded, failed and cancelled are terminal by name. A
  // boolean terminal field overrides the state either way, while a non-boolean one leaves the
  // state to decide. Missing operation data, or an answer that is not an object, is not terminal.
  const Case cases[] = {
      {R"({"data":{"operation":{"state":"succeeded"}}})", true},
      {R"({"data":{"operation":{"state":"failed"}}})", true},
      {R"({"data":{"operation":{"state":"cancelled"}}})", true},
      {R"({"data":{"operation":{"state":"running"}}})", false},
      {R"({"data":{"operation":{"state":"Succeeded"}}})", false},
      {R"({"data":{"operation":{"state":"succeeded","terminal":false}}})", false},
      {R"({"data":{"operation":{"state":"running","terminal":true}}})", true},
      {R"({"data":{"operation":{"state":"failed","terminal":"yes"}}})", true},
      {R"({"data":{"operation":{}}})", false},
      {R"({"data":{}})", false},
      {R"([1])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(operation_terminal(*json::parse(c.body)), c.terminal) << c.body;
}

// The failures `help operation` names as absorbed, and those that end the wait: a JSON answer of
// any status is no failure (it ends the wait when its status is 400 or more).
TEST(WaitAbsorbs, NoAnswerATimedOutPollAndAnUnusableBodyOf500OrMore) {
  struct Case {
    const char* code;
    std::uint16_t status;
    ExitKind kind;
    bool absorbed;
  };
  // These are absorbed: no answer, a poll's own timeout, an empty or invalid body at status 500 or
  // above, and a gateway failure. These end the wait: the same unusable bodies below 500, a read
  // broken off after the head, an oversize answer, and auth errors.
  const Case cases[] = {
      {"http_request_failed", 502, ExitKind::kTransport, true},       // no answer at all
      {"client_request_timeout", 408, ExitKind::kTransport, true},    // the poll's timer ran out
      {"api_response_empty", 500, ExitKind::kRemote, true},
      {"api_response_invalid", 501, ExitKind::kRemote, true},
      {"upstream_gateway_failure", 503, ExitKind::kTransport, true},  // empty or not JSON, 502-504, 524
      {"api_response_empty", 200, ExitKind::kRemote, false},
      {"api_response_invalid", 404, ExitKind::kRemote, false},
      {"http_response_read_failed", 502, ExitKind::kTransport, false},  // broke off after its head
      {"api_response_too_large", 502, ExitKind::kRemote, false},
      {"auth_required", 401, ExitKind::kAuth, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(absorbed(CliError(c.code, "m", c.status, c.kind)), c.absorbed) << c.code << " " << c.status;
}

TEST_F(OperationWait, PollsWithGrowingDelaysUntilTheBudgetRunsOut) {
  // Every poll says running, so only the default 30000 ms budget can end the wait.
  platform.on("GET", kPath, Answer::json(200, state_answer("running")));
  auto out = wait();
  ASSERT_FALSE(out.has_value());
  const CliError& e = out.error();
  EXPECT_EQ(e.code, "operation_wait_timeout");
  EXPECT_EQ(e.status, 408);
  EXPECT_EQ(e.exit_kind, ExitKind::kRemote);
  // The doubling delays 250+500+1000+2000 total 3750 ms. Six holds at 4000 reach 27750, leaving
  // 2250 for the last sleep. That makes eleven polls, each followed by a sleep, and the wait ends
  // once no time is left. The timeout error uses status 408 with the remote exit class.
  EXPECT_EQ(millis(context.system.sleeps),
            (std::vector<std::uint64_t>{250, 500, 1000, 2000, 4000, 4000, 4000, 4000, 4000, 4000, 2250}));
  EXPECT_EQ(platform.count("GET", kPath), 11u);
  EXPECT_EQ(json::write_compact(*e.detail("timeout_ms")), "30000");
  EXPECT_EQ(json::write_compact(*e.detail("state")), "\"running\"");
  EXPECT_EQ(json::write_compact(*e.detail("liveness")), "\"live\"");
  // last_response holds the whole last answer body, so it matches the text the platform sent.
  EXPECT_EQ(json::write_compact(*e.detail("last_response")), state_answer("running"));
  EXPECT_EQ(e.detail("operation_id")->as_string(), "op-1");
  EXPECT_EQ(context.sign_ins, 1 + 11);  // once before the loop; each poll then finds it stored
}

TEST_F(OperationWait, FixedIntervalsAreCappedAndZeroPollsAtOnce) {
  platform.on_sequence("GET", kPath,
                       {Answer::json(200, state_answer("queued")), Answer::json(200, state_answer("running")),
                        Answer::json(200, state_answer("succeeded"))});
  // An interval of 10000 is capped to 4000, giving two sleeps between three polls. The third
  // answer, succeeded, ends the wait with a printed success.
  auto out = wait(std::nullopt, 10000);
  EXPECT_EQ(text(out).exit_kind, ExitKind::kSuccess);
  EXPECT_EQ(millis(context.system.sleeps), (std::vector<std::uint64_t>{4000, 4000}));

  platform.clear_requests();
  context.system.sleeps.clear();
  platform.on_sequence("GET", kPath,
                       {Answer::json(200, state_answer("queued")), Answer::json(200, state_answer("succeeded"))});
  // Interval 0 polls back to back, with no sleep recorded, until the second answer ends it.
  out = wait(std::nullopt, 0);
  EXPECT_EQ(text(out).exit_kind, ExitKind::kSuccess);
  EXPECT_TRUE(context.system.sleeps.empty());
  EXPECT_EQ(platform.count("GET", kPath), 2u);
}

TEST_F(OperationWait, WhatEndsTheWaitAndItsExitClass) {
  struct Case {
    Answer answer;
    ExitKind kind;
  };
  // A terminal answer ends the wait after one poll. Succeeded, or an explicit terminal flag, exits
  // as success; failed and cancelled exit as remote. A JSON error answer of status 400 or more
  // also ends it: 401 and 403 as auth, others as remote. The printed meta keeps the HTTP status of
  // the answer.
  const Case cases[] = {
      {Answer::json(200, state_answer("succeeded")), ExitKind::kSuccess},
      {Answer::json(200, state_answer("failed")), ExitKind::kRemote},
      {Answer::json(200, state_answer("cancelled")), ExitKind::kRemote},
      {Answer::json(200, state_answer("paused", R"(,"terminal":true)")), ExitKind::kSuccess},
      {Answer::json(404, R"({"error":{"code":"not_found"}})"), ExitKind::kRemote},
      {Answer::json(401, R"({"error":{"code":"unauthorized"}})"), ExitKind::kAuth},
      {Answer::json(403, R"({"error":{"code":"forbidden"}})"), ExitKind::kAuth},
      {Answer::json(503, R"({"error":{"code":"busy"}})"), ExitKind::kRemote},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.body);
    // Each case uses its own id, so its route and request count stay apart from the earlier cases
    // on the same platform.
    const std::string id = "op-" + std::to_string(++n);
    platform.on("GET", "/api/operations/" + id, c.answer);
    auto form = text(wait(std::nullopt, std::nullopt, id));
    EXPECT_EQ(form.exit_kind, c.kind);
    EXPECT_EQ(platform.count("GET", "/api/operations/" + id), 1u);
    auto printed = json::parse(form.text);
    ASSERT_TRUE(printed.has_value());
    EXPECT_EQ(json::write_compact(*printed->find("meta")->find("http_status")),
              std::to_string(c.answer.status));
  }
}

TEST_F(OperationWait, TheTerminalFlagFalseKeepsPolling) {
  // A terminal flag of false keeps polling even when the state is succeeded; the next answer,
  // without the flag, ends the wait.
  platform.on_sequence("GET", kPath,
                       {Answer::json(200, state_answer("succeeded", R"(,"terminal":false)")),
                        Answer::json(200, state_answer("succeeded"))});
  EXPECT_EQ(text(wait()).exit_kind, ExitKind::kSuccess);
  EXPECT_EQ(platform.count("GET", kPath), 2u);
}

TEST_F(OperationWait, GatewayFailuresWithoutABodyAreAbsorbed) {
  // An empty 503, an HTML 502 and a plain-text 500 are each absorbed. The wait follows the normal
  // growing schedule and finishes on the fourth poll.
  platform.on_sequence("GET", kPath,
                       {Answer::empty(503), Answer::text(502, "<html>bad gateway</html>"),
                        Answer::text(500, "oops", "text/plain"), Answer::json(200, state_answer("succeeded"))});
  EXPECT_EQ(text(wait()).exit_kind, ExitKind::kSuccess);
  EXPECT_EQ(platform.count("GET", kPath), 4u);
  EXPECT_EQ(millis(context.system.sleeps), (std::vector<std::uint64_t>{250, 500, 1000}));
}

TEST_F(OperationWait, UnusableAnswersBelow500EndTheWait) {
  // An empty 200 is not absorbed, so the first poll fails with the empty-answer error and no
  // second poll is made.
  platform.on("GET", kPath, Answer::empty(200));
  auto out = wait();
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().code, "api_response_empty");
  EXPECT_EQ(platform.count("GET", kPath), 1u);
}

TEST_F(OperationWait, AnAbsorbedFailureKeepsTheLastReadableAnswer) {
  // With a 1000 ms budget the sleeps are 250 and 500, then the remaining 250. The 503 and 504
  // polls are absorbed, so the timeout reports the earlier running answer, while the recorded
  // status is that of the last answer.
  platform.on_sequence("GET", kPath,
                       {Answer::json(200, state_answer("running")), Answer::empty(503), Answer::empty(504)});
  auto out = wait(1000);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().code, "operation_wait_timeout");
  EXPECT_EQ(json::write_compact(*out.error().detail("state")), "\"running\"");
  EXPECT_EQ(millis(context.system.sleeps), (std::vector<std::uint64_t>{250, 500, 250}));
  EXPECT_EQ(context.statuses.back(), 504);  // the status the output's meta will show
}

TEST_F(OperationWait, AConnectionFailureOnEveryPollEndsInATimeoutWithoutAnAnswer) {
  // A context aimed at an address the test expects no answer from, so every poll fails to connect
  // and each failure is absorbed.
  PlatformContext closed("http://127.0.0.1:9");
  auto out = wait_operation(closed, closed.system, WaitOptions::from_args("op-1", 2000, std::nullopt));
  ASSERT_FALSE(out.has_value());
  const CliError& e = out.error();
  EXPECT_EQ(e.code, "operation_wait_timeout");
  for (const char* key : {"state", "liveness", "last_response"}) EXPECT_TRUE(e.detail(key)->is_null()) << key;
  // The 2000 ms budget allows sleeps of 250+500+1000 = 1750, then the remaining 250. With no
  // answer ever read, the state, liveness and last_response details are present but null.
  EXPECT_EQ(millis(closed.system.sleeps), (std::vector<std::uint64_t>{250, 500, 1000, 250}));
}

// A context whose clock moves on by `poll_takes` while each answer arrives.
struct SlowPolls : PlatformContext {
  using PlatformContext::PlatformContext;
  std::chrono::nanoseconds poll_takes{};
  // After the base class records each answer's status, the fake clock advances by poll_takes, so
  // each poll appears to take that long.
  void record_http_status(std::uint16_t status) override {
    PlatformContext::record_http_status(status);
    system.advance(poll_takes);
  }
};

TEST_F(OperationWait, TimeIsUpOnceLessThanAWholeMillisecondIsLeft) {
  struct Case {
    std::chrono::nanoseconds poll_takes;
    std::vector<std::uint64_t> sleeps_ms;
  };
  const Case cases[] = {
      {999'500us, {}},  // half a millisecond left: no poll could be timed, so no pause either
      {999ms, {1}},     // one left: slept away, and the wait ends before another poll
  };
  platform.on("GET", kPath, Answer::json(200, state_answer("running")));
  // Each case gets a fresh context, so its clock starts over; the platform's request log is
  // cleared so the count is per case.
  for (const Case& c : cases) {
    SlowPolls slow(platform.base_url());
    slow.poll_takes = c.poll_takes;
    platform.clear_requests();
    // Budget 1000 ms: 1000 - 999.5 truncates to 0 ms left, while 1000 - 999 leaves exactly 1 ms.
    auto out = wait_operation(slow, slow.system, WaitOptions::from_args("op-1", 1000, std::nullopt));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().code, "operation_wait_timeout");
    EXPECT_EQ(millis(slow.system.sleeps), c.sleeps_ms);
    EXPECT_EQ(platform.count("GET", kPath), 1u);
  }
}

TEST_F(OperationWait, APollCutByItsTimerIsAbsorbed) {
  // No answer comes before the cut, however late a loaded machine fires it; the cut may even
  // come before the request reaches the platform.
  Answer never;
  never.stall = true;
  platform.on("GET", kPath, never, testing::Use::kOptional);
  // A budget of 20 ms cuts the one poll at 20 ms; the time left is then slept away.
  auto out = wait(20);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().code, "operation_wait_timeout");
  // The cut poll leaves no readable answer, so last_response stays null.
  EXPECT_TRUE(out.error().detail("last_response")->is_null());
  EXPECT_EQ(millis(context.system.sleeps), (std::vector<std::uint64_t>{20}));
}

// The rows of `help operation` for `--timeout-ms 0`: the status alone gives the exit class, the
// state is not judged and nothing is absorbed.
TEST_F(OperationWait, ABudgetOfZeroIsOnePlainRead) {
  struct Case {
    Answer answer;
    ExitKind kind;
    const char* error_code;  // null: the answer is printed
  };
  // With a budget of 0, any answer that parses as JSON is printed whatever its state. The exit is
  // success for 2xx, auth for 401 and 403, and remote otherwise. Unusable bodies fail with the
  // same codes and classes as in the absorbed table, but here they end the command instead of
  // being absorbed.
  const Case cases[] = {
      {Answer::json(200, state_answer("failed")), ExitKind::kSuccess, nullptr},
      {Answer::json(200, state_answer("cancelled")), ExitKind::kSuccess, nullptr},
      {Answer::json(202, state_answer("running")), ExitKind::kSuccess, nullptr},
      {Answer::json(401, R"({"error":{"code":"unauthorized"}})"), ExitKind::kAuth, nullptr},
      {Answer::json(403, R"({"error":{"code":"forbidden"}})"), ExitKind::kAuth, nullptr},
      {Answer::json(404, R"({"error":{"code":"not_found"}})"), ExitKind::kRemote, nullptr},
      {Answer::json(503, R"({"error":{"code":"busy"}})"), ExitKind::kRemote, nullptr},
      {Answer::empty(200), ExitKind::kRemote, "api_response_empty"},
      {Answer::empty(503), ExitKind::kTransport, "upstream_gateway_failure"},
      {Answer::text(524, "<html>timeout</html>"), ExitKind::kTransport, "upstream_gateway_failure"},
      {Answer::empty(500), ExitKind::kRemote, "api_response_empty"},
      {Answer::text(501, "not json", "text/plain"), ExitKind::kRemote, "api_response_invalid"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.answer.status) + " " + c.answer.body);
    const std::string id = "op-zero-" + std::to_string(++n);
    platform.on("GET", "/api/operations/" + id, c.answer);
    auto out = wait(0, std::nullopt, id);
    if (c.error_code) {
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error().code, c.error_code);
      EXPECT_EQ(out.error().exit_kind, c.kind);
    } else {
      EXPECT_EQ(text(out).exit_kind, c.kind);
    }
    EXPECT_EQ(platform.count("GET", "/api/operations/" + id), 1u);
  }
  // A single read never sleeps, in any of the cases.
  EXPECT_TRUE(context.system.sleeps.empty());

  // No answer at all is not absorbed either.
  PlatformContext closed("http://127.0.0.1:9");
  auto out = wait_operation(closed, closed.system, WaitOptions::from_args("op-1", 0, std::nullopt));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().code, "http_request_failed");
  EXPECT_EQ(out.error().exit_kind, ExitKind::kTransport);
  EXPECT_TRUE(closed.system.sleeps.empty());
}

TEST_F(OperationWait, RefusedBeforeAnyRequest) {
  // A UINT64_MAX timeout is refused as a usage error before sign-in, as the later sign_ins count
  // of 1 shows, and the detail keeps the full value.
  auto out = wait(UINT64_MAX);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().code, "operation_wait_timeout_invalid");
  EXPECT_EQ(out.error().exit_kind, ExitKind::kUsage);
  EXPECT_EQ(json::write_compact(*out.error().detail("timeout_ms")), "18446744073709551615");

  // A sign-in failure is returned as is, after one sign-in attempt, with no sleep and no request
  // sent.
  context.sign_in_error = CliError("auth_required", "CLI authentication is required", 401, ExitKind::kAuth);
  out = wait();
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().code, "auth_required");
  EXPECT_EQ(context.sign_ins, 1);
  EXPECT_TRUE(context.system.sleeps.empty());
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(OperationWait, TheIdIsOnePathSegment) {
  // The id a/b reaches the platform as a%2F b's escaped form, a%2Fb, a single segment under
  // /api/operations.
  platform.on("GET", "/api/operations/a%2Fb", Answer::json(200, state_answer("succeeded")));
  EXPECT_EQ(text(wait(std::nullopt, std::nullopt, "a/b")).exit_kind, ExitKind::kSuccess);
}

}  // namespace
}  // namespace velmora::operation_wait::operation_wait_test
