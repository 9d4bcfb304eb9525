/*
 * Runs whole ops invocations against the fake platform under a signed-in home: the group help
 * pages, the single request of each operation sub-command, the wait loop and its outcomes, and
 * usage resources requests. The OpsCommands fixture prefixes "ops" through then() and checks the
 * token never reaches output. The wait tests read `help operation` itself, parse its outcome
 * table, numbers and sentences, and run answers for every row and budget column, so page and
 * behaviour are held to each other. Each such run uses its own operation id, so fake routes never
 * collide, and sleeps are recorded in home.sys.sleeps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "support/fake_platform.hpp"
#include "support/invocation.hpp"
#include "support/printed_table.hpp"
#include "support/session_home.hpp"
#include "support/words.hpp"

// Whole `ops` invocations against the fake platform: the group's pages, the operation
// requests and wait, and the usage report.
namespace velmora::ops_test {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::Home;
using testing::joined;
using testing::kSessionPath;
using testing::Words;


// Appends tail to a copy of head; used to put prefixes and budget words around argument lists.
Words then(Words head, const Words& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class OpsCommands : public testing::SessionHome {
 protected:
  void SetUp() override { sign_in_with_session(); }
  testing::Run ops(const Words& words) {
    auto r = home.run(then({"ops"}, words));
    EXPECT_EQ(r.text.find("tok-secret"), std::string::npos);
    return r;
  }
};

TEST_F(OpsCommands, BareGroupsPrintTheirPagesAndSendNothing) {
  // Every bare group, and the machine page even with --output text, prints a help page rather than
  // JSON (doc stays null) with exit 0.
  for (const Words& words : {Words{}, Words{"operation"}, Words{"usage"}, Words{"machine"},
                             Words{"machine", "--output", "text"}}) {
    auto r = ops(words);
    EXPECT_EQ(r.exit_code, 0) << joined(words);
    EXPECT_TRUE(r.doc.is_null()) << joined(words) << ": " << r.text.substr(0, 80);
  }
  // diagnostics has no page and exits 69, while an unknown group name is a usage error with exit
  // 2.
  auto r = ops({"diagnostics"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_EQ(r.at({"error", "details", "command"}), "diagnostics");
  EXPECT_EQ(ops({"jobs"}).exit_code, 2);
  EXPECT_TRUE(platform.requests().empty());
  // The pages neither send requests nor read standard input.
  EXPECT_EQ(home.sys.stdin_reads, 0);
}

TEST_F(OpsCommands, OperationRequests) {
  struct Case {
    Words words;
    const char* method;
    const char* path;
    const char* query;
    const char* body;
    const char* command_id;
  };
  // Query parameters are sent sorted by name; --non-terminal becomes non_terminal=true and an
  // empty --state is kept as 'state='. cancel and enqueue send {} when given nothing, the cancel
  // reason keeps its surrounding spaces, and the 1.0 in the enqueue body is sent as written.
  const Case cases[] = {
      {{"kinds"}, "GET", "/api/operations/kinds", "", "-", "ops.operation.kinds"},
      {{"list"}, "GET", "/api/operations", "", "-", "ops.operation.list"},
      {{"list", "--non-terminal", "--limit", "0", "--state", ""}, "GET", "/api/operations",
       "limit=0&non_terminal=true&state=", "-", "ops.operation.list"},
      {{"show", "a/b"}, "GET", "/api/operations/a%2Fb", "", "-", "ops.operation.show"},
      {{"cancel", "op-1"}, "POST", "/api/operations/op-1/cancel", "", "{}", "ops.operation.cancel"},
      {{"cancel", "op-1", "--reason", " because "}, "POST", "/api/operations/op-1/cancel", "",
       R"({"reason":" because "})", "ops.operation.cancel"},
      {{"enqueue"}, "POST", "/api/operations", "", "{}", "ops.operation.enqueue"},
      {{"enqueue", "--body-json", R"({"kind":"k","n":1.0})"}, "POST", "/api/operations", "",
       R"({"kind":"k","n":1.0})", "ops.operation.enqueue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    platform.clear_requests();
    platform.on_once(c.method, c.path, Answer::json(200, R"({"data":{"ok":true}})"));
    auto r = ops(then({"operation"}, c.words));
    // Every operation answer is printed compacted with meta.http_status added.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.text, "{\"data\":{\"ok\":true},\"meta\":{\"http_status\":200}}\n");
    auto sent = platform.only_request();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.path, c.path);
    EXPECT_EQ(sent.query, c.query);
    EXPECT_EQ(sent.compact_body(), c.body);
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-secret");
    EXPECT_EQ(sent.header("x-velmora-client-command-id"), c.command_id);
  }
}

TEST_F(OpsCommands, ListNarrowsByTheSessionOnlyWithoutScopeFilters) {
  platform.on("GET", "/api/operations", Answer::json(200, R"({"data":[]})"));
  struct Case {
    Words words;
    const char* query;
    bool session_fetched;
  };
  // Without scope filters the session's instance narrows the list; --draft-id keeps the session's
  // org beside it; an explicit --org-id replaces the session, which is then not fetched at all.
  const Case cases[] = {
      {{"--session", "s1", "ops", "operation", "list"}, "instance_id=i-1", true},
      {{"--session", "s1", "ops", "operation", "list", "--draft-id", "d1"}, "draft_id=d1&org_id=o-1", true},
      {{"--session", "s1", "ops", "operation", "list", "--org-id", "o9"}, "org_id=o9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    platform.clear_requests();
    auto r = home.run(c.words);
    EXPECT_EQ(r.exit_code, 0) << r.text;
    // The session lookup count tells whether the scope came from the session at all.
    EXPECT_EQ(platform.count("GET", kSessionPath), c.session_fetched ? 1u : 0u);
    auto sent = sent_after_session();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, c.query);
  }
}

TEST_F(OpsCommands, TheListsRequestIdIsAlsoTheInvocationsOwn) {
  platform.on("GET", "/api/operations", Answer::json(200, R"({"data":[]})"));
  // --request-id works as the global option before the command and as the list's filter after it;
  // either way it fills both the request_id query and the request id header.
  for (const Words& line : {Words{"ops", "operation", "list", "--request-id", "req-7"},
                            Words{"--request-id", "req-7", "ops", "operation", "list"}}) {
    platform.clear_requests();
    auto r = home.run(line);
    EXPECT_EQ(r.exit_code, 0) << r.text;
    auto sent = platform.only_request();
    EXPECT_EQ(sent.query, "request_id=req-7");
    EXPECT_EQ(sent.header("x-request-id"), "req-7");
    EXPECT_EQ(r.at({"meta", "http_status"}), "200");
  }
}

TEST_F(OpsCommands, OperationAnswersAndLocalRefusals) {
  platform.on("GET", "/api/operations/gone", Answer::json(404, R"({"error":{"code":"not_found"}})"));
  platform.on("GET", "/api/operations/secret", Answer::json(403, R"({"error":{"code":"forbidden"}})"));
  auto r = ops({"operation", "show", "gone"});
  // Statuses map to exit codes here: 404 gives 6 and 403 gives 4.
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_EQ(r.at({"meta", "http_status"}), "404");
  EXPECT_EQ(ops({"operation", "show", "secret"}).exit_code, 4);

  platform.clear_requests();
  // A JSON body that is not an object is refused before sending.
  r = ops({"operation", "enqueue", "--body-json", "[1]"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.at({"error", "code"}), "operation_body_invalid");
  // A missing id, a negative limit, an offset of 2^32 and a fractional timeout all fail argument
  // parsing.
  for (const Words& words : {Words{"operation", "show"}, Words{"operation", "list", "--limit", "-1"},
                             Words{"operation", "list", "--offset", "4294967296"},
                             Words{"operation", "wait", "x", "--timeout-ms", "1.5"}}) {
    EXPECT_EQ(ops(words).at({"error", "code"}), "cli_usage_invalid") << joined(words);
  }
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(OpsCommands, WaitAsTheBranchPagesTellUsersToRunIt) {
  // The first read sees running and the second succeeded; the wait prints only the final answer.
  platform.on_sequence("GET", "/api/operations/op-1",
                       {Answer::json(200, R"({"data":{"operation":{"state":"running"}}})"),
                        Answer::json(200, R"({"data":{"operation":{"state":"succeeded"}}})")});
  auto r = ops({"operation", "wait", "op-1"});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(r.text, R"({"data":{"operation":{"state":"succeeded"}},"meta":{"http_status":200}})" "\n");
  // Exactly one sleep, of 250ms, between the two reads.
  EXPECT_EQ(home.sys.sleeps, (std::vector<std::chrono::nanoseconds>{250ms}));

  platform.on("GET", "/api/operations/op-2", Answer::json(200, R"({"data":{"operation":{"state":"failed"}}})"));
  // A terminal failed state ends the wait with exit 6.
  EXPECT_EQ(ops({"operation", "wait", "op-2"}).exit_code, 6);
  // With --timeout-ms 0 the single read ends the wait with exit 0 even though the state is failed.
  EXPECT_EQ(ops({"operation", "wait", "op-2", "--timeout-ms", "0"}).exit_code, 0);
}

TEST_F(OpsCommands, ATimedOutWaitReportsTheLastStatusInItsMeta) {
  // The first answer is JSON with state and liveness; the second is an empty 503 with no state at
  // all.
  platform.on_sequence("GET", "/api/operations/op-3",
                       {Answer::json(200, R"({"data":{"operation":{"state":"running","liveness":"live"}}})"),
                        Answer::empty(503)});
  // The 500ms budget runs out: the details keep the state and liveness of the last JSON answer,
  // meta.http_status names the 503 of the last read, and the error's own status is 408.
  auto r = ops({"operation", "wait", "op-3", "--timeout-ms", "500"});
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_EQ(r.at({"error", "code"}), "operation_wait_timeout");
  EXPECT_EQ(r.at({"error", "status"}), "408");
  EXPECT_EQ(r.at({"meta", "http_status"}), "503");
  EXPECT_EQ(r.at({"error", "details", "state"}), "running");
  EXPECT_EQ(r.at({"error", "details", "liveness"}), "live");
  EXPECT_EQ(r.at({"error", "details", "timeout_ms"}), "500");
}

// The table "Outcomes and exit codes" of `help operation`, carried out both ways: each row is a
// kind of answer, for which the test holds a few answers (none: nothing listens), and each
// column a wait, with a budget or with `--timeout-ms 0`. Every answer must end as its cell says;
// the other way round, every row takes answers and every code a cell names is printed by one of
// them. "the next read follows" means the answer does not end the wait: a later answer does, or
// the budget running out. The sentence after the table on a read whose own timer runs out is
// held as a row of its own.
TEST_F(OpsCommands, EveryOutcomeOfTheWaitPageHolds) {
  // Prefix of an operation answer; operation() closes it after the state, so operation(200,
  // "failed") is a 200 whose data.operation.state is failed.
  const std::string state = R"({"data":{"operation":{"state":")";
  auto operation = [&](int status, const std::string& s) { return Answer::json(status, state + s + "\"}}}"); };
  // A 200 whose head is sent but whose body is cut off partway.
  Answer cut = Answer::json(200, R"({"data":)");
  cut.cut_after_head = true;
  // hang_up closes the connection before any answer; stall never answers, so only the read's own
  // timer ends it.
  Answer hang_up;
  hang_up.hang_up = true;
  Answer stall;
  stall.stall = true;
  const std::string timer_row = "a read whose own timer runs out";
  // Keys must match the page's row labels exactly; std::nullopt means nothing listens. Two answers
  // set the terminal flag against the state: terminal false with failed counts as not terminal,
  // terminal true with expired as terminal in another state.
  const std::map<std::string, std::vector<std::optional<Answer>>> answers = {
      {R"(JSON below 400, the operation terminal with state "failed" or "cancelled")",
       {operation(200, "failed"), operation(200, "cancelled")}},
      {"JSON below 400, the operation terminal in another state",
       {operation(200, "succeeded"),
        Answer::json(203, R"({"data":{"operation":{"terminal":true,"state":"expired"}}})")}},
      {"JSON below 400, the operation not terminal",
       {operation(202, "running"), Answer::json(200, R"({"data":{"operation":{"terminal":false,"state":"failed"}}})")}},
      {"JSON of 401 or 403",
       {Answer::json(401, R"({"error":{"code":"unauthorized"}})"), operation(403, "failed")}},
      {"JSON of another status of 400 or more",
       {Answer::json(404, R"({"error":{"code":"not_found"}})"), operation(503, "running")}},
      {"empty or not JSON, below 500 (401 and 403 included)",
       {Answer::empty(200), Answer::empty(401), Answer::text(403, "no", "text/plain"),
        Answer::text(404, "<html>gone</html>")}},
      {"empty or not JSON, 502, 503, 504 or 524",
       {Answer::empty(502), Answer::text(503, "<html>down</html>"), Answer::empty(504),
        Answer::text(524, "<html>timeout</html>")}},
      {"empty or not JSON, another status of 500 or more",
       {Answer::empty(500), Answer::text(501, "not json", "text/plain")}},
      {"none: the connection could not be made, or was closed before any answer", {std::nullopt, hang_up}},
      {"cut off after its head", {cut}},
      {timer_row, {stall}},
  };
  // Column labels as the page prints them, each with the words that set that budget.
  const std::map<std::string, Words> budgets = {{"with a budget", {"--timeout-ms", "60000"}},
                                                {"`--timeout-ms 0`", {"--timeout-ms", "0"}}};

  const std::string page = home.run({"help", "operation"}).text;
  testing::PageTable table = testing::table_after(page, "## Outcomes and exit codes");
  std::vector<std::string> budget_columns;
  // std::map iterates in key order, so sorting the page's columns makes the comparison independent
  // of their order on the page.
  for (const auto& [column, words] : budgets) budget_columns.push_back(column);
  std::vector<std::string> page_columns = table.columns;
  std::ranges::sort(page_columns);
  ASSERT_EQ(page_columns, budget_columns);
  {  // The sentence on a read whose own timer runs out, as a row of the table.
    constexpr std::string_view kFollowed =
        "A read whose own timer runs out is followed by the next read too; with `--timeout-ms 0` it is ";
    std::map<std::string, std::string> cells = {
        {"with a budget", "the next read follows"},
        {"`--timeout-ms 0`", testing::claimed_cell(testing::prose(page), kFollowed)}};
    // The cells are placed in the page's column order so the loop below can index this row like
    // any other.
    table.rows.emplace_back(timer_row,
                            std::vector<std::string>{cells.at(table.columns[0]), cells.at(table.columns[1])});
  }

  std::set<std::string> rows;
  int n = 0;
  // Each page row must be one the test can run and must hold at least one answer.
  for (const auto& [row, cells] : table.rows) {
    rows.insert(row);
    ASSERT_TRUE(answers.contains(row)) << "a row the test does not run: " << row;
    ASSERT_FALSE(answers.at(row).empty()) << "no answer for the row: " << row;
    for (std::size_t col = 0; col < table.columns.size(); ++col) {
      const std::string& cell = cells[col];
      const bool follows = cell == "the next read follows";
      // A 'next read follows' cell names no outcome; any other cell must parse into exactly one
      // printed case.
      const std::vector<testing::PrintedCase> cases = follows ? std::vector<testing::PrintedCase>{}
                                                              : testing::cases_of(cell);
      if (!follows) {
        ASSERT_EQ(cases.size(), 1u) << cell;
      }
      std::set<std::string> codes_printed;
      for (const std::optional<Answer>& answer : answers.at(row)) {
        SCOPED_TRACE(row + " / " + table.columns[col] + " / " +
                     (!answer            ? "nothing listens"
                      : answer->hang_up ? "closed before any answer"
                      : answer->stall   ? "no answer before the read's timer runs out"
                                        : answer->body));
        // A fresh id per answer and column keeps every run on its own route, so answers and counts
        // never carry over; with no answer the run is pointed at loopback port 9, where the row
        // expects nothing to listen.
        const std::string id = "op-" + std::to_string(++n);
        const std::string path = "/api/operations/" + id;
        // The address is saved into the profile: every run names its own.
        Words words = {"--base-url", answer ? platform.base_url() : "http://127.0.0.1:9",
                       "ops", "operation", "wait", id};
        words = then(words, budgets.at(table.columns[col]));
        const Answer last = operation(200, "succeeded");
        // A following answer is served once and then a succeeded answer ends the wait; an ending
        // answer is registered alone.
        if (answer && follows) platform.on_sequence("GET", path, {*answer, last});
        if (answer && !follows) platform.on("GET", path, *answer);
        home.sys.sleeps.clear();
        // The read's own timer: ample for every answer that comes on loopback.
        home.sys.request_budget_cap.reset();
        // Only a stalled read gets a timer of 250ms, so the stall ends quickly.
        if (answer && answer->stall) home.sys.request_budget_cap = {path, 250ms};
        testing::Run r = home.run(words);
        if (follows && answer) {
          EXPECT_EQ(r.exit_code, 0) << r.text;
          EXPECT_EQ(platform.count("GET", path), 2u);
          // The output must be the final succeeded answer, compacted with meta and exit 0, after
          // exactly two reads.
          testing::expect_printed({"", "compacted + meta", true, "0"}, r, &last);
        } else if (follows) {
          // Nothing ever answers: the reads go on until the budget runs out.
          EXPECT_EQ(r.at({"error", "code"}), "operation_wait_timeout");
          // More than one sleep shows the reads were retried while nothing listened, until the
          // budget ran out.
          EXPECT_GT(home.sys.sleeps.size(), 1u);
        } else {
          testing::expect_printed(cases.front(), r, answer ? &*answer : nullptr);
          EXPECT_EQ(std::to_string(r.exit_code), cases.front().exit) << r.text;
          // Error codes printed across this cell's answers are gathered for the check of the
          // cell's quoted codes below.
          if (const json::Value* code = r.find({"error", "code"}); code && code->is_string())
            codes_printed.insert(code->as_string());
          if (answer) {
            // An ending answer is read exactly once: no retry follows it.
            EXPECT_EQ(platform.count("GET", path), 1u);
          }
        }
      }
      home.sys.request_budget_cap.reset();
      // Only a form that starts with a quote lists error codes; each one must have been printed by
      // at least one answer of the row.
      if (follows || !cases.front().form.starts_with('"')) continue;
      for (const std::string& code : testing::quoted_words(cases.front().form))
        EXPECT_TRUE(codes_printed.contains(code)) << row << " / " << table.columns[col] << ": no answer printed \""
                                                  << code << "\"";
    }
  }
  // Every row the test runs must appear on the page, just as every page row was checked against
  // the test above.
  EXPECT_EQ(rows.size(), answers.size()) << "rows the test runs that the page lacks";
}

// The wait's numbers and the sentences after its outcome table, read from `help operation`: the
// default budget, the first delay and the longest, and the errors of a budget that runs out and
// of one too large to count.
TEST_F(OpsCommands, TheWaitPagesBudgetDelaysAndErrorsHold) {
  const std::string text = testing::prose(home.run({"help", "operation"}).text);
  // The numbers are read from the page prose; if the page reads '60000 (60s)', the next check
  // passes since 60 × 1000 = 60000.
  const std::uint64_t budget_ms = testing::count_after(text, "the waiting budget in milliseconds, ", "(");
  EXPECT_EQ(testing::count_after(text, std::to_string(budget_ms) + " (", "s)") * 1000, budget_ms);
  const auto first = std::chrono::milliseconds(testing::count_after(text, "reads start fast (", "ms)"));
  const auto longest = std::chrono::seconds(testing::count_after(text, "back off to one read every ", "seconds"));
  EXPECT_EQ(std::chrono::seconds(testing::count_after(text, "no delay is ever longer than ", "seconds")), longest);

  {  // The default budget runs out: the reads start fast and back off to the longest delay.
    // An operation that never ends, so the default budget must run out.
    const Answer running = Answer::json(200, R"({"data":{"operation":{"state":"running","liveness":"stale"}}})");
    platform.on("GET", "/api/operations/op-1", running);
    const auto cases = testing::cases_of(testing::claimed_cell(text, "the wait fails with "));
    ASSERT_EQ(cases.size(), 1u);
    home.sys.sleeps.clear();
    testing::Run r = ops({"operation", "wait", "op-1"});
    testing::expect_printed(cases.front(), r, &running);
    EXPECT_EQ(std::to_string(r.exit_code), cases.front().exit) << r.text;
    EXPECT_EQ(r.at({"error", "details", "timeout_ms"}), std::to_string(budget_ms));
    EXPECT_EQ(r.at({"error", "details", "state"}), "running");
    EXPECT_EQ(r.at({"error", "details", "liveness"}), "stale");
    // last_response carries the last answer in compact JSON form.
    EXPECT_EQ(r.at({"error", "details", "last_response"}), json::write_compact(*json::parse(running.body)));

    const auto& sleeps = home.sys.sleeps;
    ASSERT_FALSE(sleeps.empty());
    // The first sleep matches the page's first delay and the largest matches its stated longest
    // delay.
    EXPECT_EQ(sleeps.front(), first);
    EXPECT_EQ(*std::ranges::max_element(sleeps), longest);
    // The clock moves only when the wait sleeps: the sleeps are the budget, less than a delay.
    std::chrono::nanoseconds slept{0};
    for (auto s : sleeps) slept += s;
    // The sleeps never exceed the budget and fall short of it by less than one longest delay: with
    // a 60s budget and a 5s longest delay, for instance, they would sum to more than 55s.
    EXPECT_LE(slept, std::chrono::milliseconds(budget_ms));
    EXPECT_GT(slept, std::chrono::milliseconds(budget_ms) - longest);
  }
  {  // A budget too large to count is refused before any read.
    const auto cases = testing::cases_of(testing::claimed_cell(text, "A budget too large to count fails with "));
    ASSERT_EQ(cases.size(), 1u);
    platform.clear_requests();
    // 18446744073709551615 is the largest unsigned 64-bit value; it must be refused before any
    // read.
    testing::Run r = ops({"operation", "wait", "op-2", "--timeout-ms", "18446744073709551615"});
    testing::expect_printed(cases.front(), r, nullptr);
    EXPECT_EQ(std::to_string(r.exit_code), cases.front().exit) << r.text;
    EXPECT_TRUE(platform.requests().empty());
  }
}

// The sentence before the outcome table of `help operation` on the one read of `--timeout-ms 0`,
// read as it stands: for each status, every state of the operation ends with one exit code,
// where a wait with a budget tells those states apart.
TEST_F(OpsCommands, TheOneReadOfABudgetOfZeroIgnoresTheStateAsThePageSays) {
  const std::string text = testing::prose(home.run({"help", "operation"}).text);
  // The budget number is taken from the page, so the test follows whatever value the sentence
  // names.
  const std::string budget = std::to_string(testing::count_after(text, "With `--timeout-ms ", "` the operation's state"));
  const std::string lead = "With `--timeout-ms " + budget + "` the operation's state ";
  const std::size_t at = text.find(lead);
  ASSERT_NE(at, std::string::npos) << "the page lacks: " << lead;
  // The claim runs from the end of the lead up to the first period after it.
  const std::string claim = text.substr(at + lead.size(), text.find('.', at) - at - lead.size());
  // Any other wording stops the test here, so a changed sentence cannot pass unchecked.
  ASSERT_EQ(claim, "never changes the exit code") << "a sentence the test does not know";

  // Six operation shapes: plain states, plus the terminal flag set against the state.
  const std::vector<std::string> operations = {
      R"({"state":"succeeded"})", R"({"state":"failed"})", R"({"state":"cancelled"})", R"({"state":"running"})",
      R"({"terminal":false,"state":"failed"})", R"({"terminal":true,"state":"expired"})"};
  int n = 0;
  // Each call uses a new id and route so no answer is reused between calls.
  auto exit_of = [&](int status, const std::string& operation, const Words& budget) {
    const std::string id = "op-zero-" + std::to_string(++n);
    const Answer read = Answer::json(status, R"({"data":{"operation":)" + operation + "}}");
    platform.on("GET", "/api/operations/" + id, read);
    return ops(then({"operation", "wait", id}, budget)).exit_code;
  };
  // For each status, the exits over all six shapes must collapse to one code; the check after the
  // loop shows succeeded and failed do end apart with a budget of 60000.
  for (const int status : {200, 202, 403, 404, 503}) {
    std::set<int> exits;
    for (const std::string& operation : operations) exits.insert(exit_of(status, operation, {"--timeout-ms", budget}));
    EXPECT_EQ(exits.size(), 1u) << status;
  }
  // The same states with a budget end apart: the sentence is not true of every wait.
  EXPECT_NE(exit_of(200, operations[0], {"--timeout-ms", "60000"}), exit_of(200, operations[1], {"--timeout-ms", "60000"}));
}

TEST_F(OpsCommands, AWaitWithoutACredentialIsAnAuthenticationError) {
  // A Home with no stored credential: the wait first asks for an authorization and stops at its
  // 401.
  Home bare;
  platform.on("POST", "/api/cli-auth/authorizations",
              Answer::json(401, R"({"error":{"code":"unauthorized","message":"no"}})"));
  auto r = bare.run({"--base-url", platform.base_url(), "ops", "operation", "wait", "op-1"});
  EXPECT_EQ(r.exit_code, 4) << r.text;
  EXPECT_EQ(platform.count("POST", "/api/cli-auth/authorizations"), 1u);
  EXPECT_EQ(platform.count("GET", "/api/operations/op-1"), 0u);
  // No sleep was recorded: the wait loop never started.
  EXPECT_TRUE(bare.sys.sleeps.empty());
}

TEST_F(OpsCommands, UsageRequests) {
  struct Case {
    Words words;
    std::string path;
    const char* body;
  };
  const std::string session_branch = "/api/orgs/acme/projects/p1/instances/i1/branches/main/usage/resources";
  // --platform and --org pick their own scope, the org 'a b' is escaped as %20 in the path, the
  // session gives its branch, and --project swaps the project under the session's org. Repeated
  // and comma-separated --kind values are flattened in order, and --ascending sets descending to
  // false.
  const Case cases[] = {
      {{"ops", "usage", "resources", "--platform"}, "/api/platform/usage/resources", "{}"},
      {{"ops", "usage", "resources", "--org", "acme", "--last", "30d"}, "/api/orgs/acme/usage/resources",
       R"({"time":{"last":"30d"}})"},
      {{"ops", "usage", "resources", "--org", "a b"}, "/api/orgs/a%20b/usage/resources", "{}"},
      {{"--session", "s1", "ops", "usage", "resources", "--kind", "compute", "--kind", "database,pool"},
       session_branch, R"({"filter":{"resource_kinds":["compute","database","pool"]}})"},
      {{"--session", "s1", "ops", "usage", "resources", "--project", "p2", "--order-by", "cpu_usec",
        "--ascending"},
       "/api/orgs/acme/projects/p2/usage/resources", R"({"order_by":{"descending":false,"meter":"cpu_usec"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    platform.clear_requests();
    platform.on("POST", c.path, Answer::json(200, R"({"data":{"rows":[]}})"));
    auto r = home.run(c.words);
    EXPECT_EQ(r.exit_code, 0) << r.text;
    auto sent = sent_after_session();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, c.path);
    EXPECT_EQ(sent[0].compact_body(), c.body);
    EXPECT_EQ(sent[0].header("x-velmora-client-command-id"), "ops.usage.resources");
  }
}

TEST_F(OpsCommands, UsageBodyFromStandardInputAndItsRefusals) {
  platform.on("POST", "/api/orgs/acme/usage/resources", Answer::json(422, R"({"error":{"code":"bad"}})"));
  home.sys.stdin_text = R"({"meters":["cpu_usec"]})";
  // A 422 still exits 6; the standard input body is read once and sent as it is.
  auto r = ops({"usage", "resources", "--org", "acme", "--body-stdin"});
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_EQ(home.sys.stdin_reads, 1);
  EXPECT_EQ(platform.only_request().compact_body(), R"({"meters":["cpu_usec"]})");

  platform.clear_requests();
  struct Case {
    Words words;
    const char* code;
    int exit_code;
  };
  // Without --session or a scope flag there is no scope; a body setting time conflicts with
  // --last; a blank org, --platform with --org, --last with --from, --ascending alone, an
  // upper-case kind and an unknown bucket are refused before sending.
  const Case cases[] = {
      {{"usage", "resources"}, "cli_session_required", 2},
      {{"usage", "resources", "--org", "acme", "--body-json", "[1]"}, "usage_body_invalid", 2},
      {{"usage", "resources", "--org", "acme", "--body-json", R"({"time":null})", "--last", "7d"},
       "usage_argument_conflict", 2},
      {{"usage", "resources", "--org", " "}, "usage_scope_invalid", 2},
      {{"usage", "resources", "--platform", "--org", "a"}, "cli_usage_invalid", 2},
      {{"usage", "resources", "--org", "a", "--last", "1d", "--from", "x"}, "cli_usage_invalid", 2},
      {{"usage", "resources", "--org", "a", "--ascending"}, "cli_usage_invalid", 2},
      {{"usage", "resources", "--org", "a", "--kind", "Compute"}, "cli_usage_invalid", 2},
      {{"usage", "resources", "--org", "a", "--bucket", "week"}, "cli_usage_invalid", 2},
  };
  for (const auto& c : cases) {
    auto out = ops(c.words);
    EXPECT_EQ(out.at({"error", "code"}), c.code) << joined(c.words);
    EXPECT_EQ(out.exit_code, c.exit_code) << joined(c.words);
  }
  // None of the refusals above sent a request.
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(OpsCommands, UsageAloneWithASessionStillResolvesIt) {
  // Even the bare usage page resolves the given session once before printing.
  auto r = home.run({"--session", "s1", "ops", "usage"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(platform.count("GET", kSessionPath), 1u);
}

}  // namespace
}  // namespace velmora::ops_test
