// The table "What a run prints" of `velmora help`, carried out. The test reads the table from
// the page as the program prints it; each row names a kind of run, for which the test holds one
// command line, and each column a kind of platform answer, for which the test holds a few
// answers. Every answer is given to the row's command in a home of its own, and the document
// printed and the exit code are held against the cell. A row or a column that the test does not
// know, or knows but the page lacks, fails it: the page and the program cannot drift apart.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "support/child_process.hpp"
#include "support/core_platform.hpp"
#include "support/ontology_branch.hpp"
#include "support/printed_table.hpp"
#include "support/read_file.hpp"
#include "support/words.hpp"

namespace velmora::output_table_test {
namespace {

using testing::Answer;
using testing::CoreHome;
using testing::joined;
using testing::RecordedRequest;
using testing::Use;
using testing::Words;
using Case = testing::PrintedCase;
using testing::body_value;
using testing::cases_of;

constexpr const char* kNoRequest = "no request";

// ----- the page -----

// The rows of the table under the bold name each starts with.
std::vector<std::pair<std::string, std::vector<std::string>>> named_rows(const testing::PageTable& table) {
  std::vector<std::pair<std::string, std::vector<std::string>>> rows;
  for (const auto& [label, cells] : table.rows) {
    const std::size_t close = label.find("**", 2);
    EXPECT_TRUE(label.starts_with("**") && close != std::string::npos) << label;
    if (close != std::string::npos) rows.emplace_back(label.substr(2, close - 2), cells);
  }
  return rows;
}

// The exit code of each doctor's verdict, from the verdict table of `help branch-auth`.
std::map<std::string, int> verdict_exits(CoreHome& core) {
  const std::string page = core.home.run({"help", "branch-auth"}).text;
  const testing::PageTable table = testing::table_after(page, "## Check readiness: the doctor");
  EXPECT_EQ(table.columns, std::vector<std::string>{"exit code"});
  std::map<std::string, int> exits;
  for (const auto& [verdict, cells] : table.rows)
    exits[*testing::quoted_words(verdict).begin()] = std::stoi(cells.at(0));
  EXPECT_EQ(exits.size(), 5u);
  return exits;
}

// ----- the answers of each column -----

// An answer offered to a command; `result` marks the answer the command asks for.
struct Offered {
  Answer answer;
  bool result = false;
};

bool has_usable_error(const Answer& answer) {
  auto value = body_value(answer);
  const json::Value* error = value ? value->find("error") : nullptr;
  if (!error || !error->is_object()) return false;
  const json::Value* code = error->find("code");
  const json::Value* message = error->find("message");
  return code && code->is_string() && message && message->is_string();
}

std::optional<std::string> verdict_of(const Answer& answer) {
  auto value = body_value(answer);
  const json::Value* word = value ? json::pointer(*value, "/data/branch_auth_doctor/exit/class") : nullptr;
  if (!word || !word->is_string()) return std::nullopt;
  return word->as_string();
}

// Whether a selector of the page takes an answer that no earlier case of the cell took.
bool selects(const std::string& selector, const Offered& offered) {
  const int status = offered.answer.status;
  if (selector.empty() || selector == "other") return true;
  if (selector == "its result") return offered.result;
  if (selector == "2xx" || selector == "other 2xx") return status >= 200 && status < 300;
  if (selector == "3xx") return status >= 300 && status < 400;
  if (selector == "401 or 403") return status == 401 || status == 403;
  if (selector == "with \"data\"") {
    auto value = body_value(offered.answer);
    return value && value->find("data");
  }
  if (selector == "with \"error\"") return has_usable_error(offered.answer);
  if (selector == "with a verdict") return verdict_of(offered.answer).has_value();
  ADD_FAILURE() << "a selector the test does not know: " << selector;
  return false;
}

Answer cut_off(int status, std::string start) {
  Answer a = Answer::json(status, std::move(start));
  a.cut_after_head = true;
  return a;
}

Answer doctor_answer(int status, std::string_view verdict) {
  return Answer::json(status, std::string(R"({"data":{"branch_auth_doctor":{"exit":{"class":")") +
                                  std::string(verdict) + R"("},"checks":[]}}})");
}

// What every row is offered in each answer column; a row adds its own result and extras.
std::vector<Offered> column_answers(const std::string& column) {
  const std::string z = R"({"z": 1, "a": {"c": 2, "b": 3}})";
  if (column == "JSON, below 400") return {{Answer::json(200, z)}, {Answer::json(302, z)}};
  if (column == "empty or not JSON, below 400")
    return {{Answer::empty(200)}, {Answer::text(200, "plain text", "text/plain")},
            {Answer::text(302, "moved elsewhere", "text/plain")}};
  if (column == "JSON, 401 or 403")
    return {{Answer::json(401, R"({"error":{"code":"unauthorized","message":"Sign in again"}})")},
            {Answer::json(403, R"({"error":{"code":"forbidden","message":"Not yours"}})")},
            {Answer::json(401, R"({"z": 1})")}};
  if (column == "JSON, other 400 or more")
    return {{Answer::json(404, R"({"error":{"code":"not_found","message":"Gone","details":{"k":1}}})")},
            {Answer::json(500, R"({"data": {"z": 1}})")},
            {Answer::json(503, R"({"error":{"code":"busy","message":"Busy"}})")}};
  if (column == "empty or not JSON, other 400 or more")
    return {{Answer::empty(401)}, {Answer::text(403, "refused by a proxy", "text/plain")},
            {Answer::text(500, "<html>oops</html>")}, {Answer::empty(404)}};
  if (column == "502, 503, 504 or 524, not JSON")
    return {{Answer::empty(502)}, {Answer::text(503, "<html>down</html>")}, {Answer::empty(504)},
            {Answer::text(524, "<html>timeout</html>")}};
  if (column == "no answer, or cut off") return {{cut_off(200, R"({"data":)")}};
  ADD_FAILURE() << "a column the test does not know: " << column;
  return {};
}

// ----- the rows -----

const std::string kInstance = "/api/orgs/o/projects/p/instances/i";
constexpr const char* kService = "0190a0b0-0000-7000-8000-0000000000c1";
constexpr const char* kEnvironment = "0190a0b0-0000-7000-8000-0000000000e1";

// The command of a row that talks to the platform: where the answer under test goes, what else
// the command may read on its way (offered, not required: an answer that stops it early leaves
// them), and the answer that is its result.
struct PlatformRow {
  Words words;
  std::string method;
  std::string path;
  Answer result;
  std::function<void(CoreHome&)> serve;  // the session, admissions, further reads
  std::map<std::string, std::vector<Offered>> extras;  // column: more answers
};

void serve_session(CoreHome& core) {
  core.platform.on("GET", CoreHome::session_path(), CoreHome::session_answer(), Use::kOptional);
}

void serve_core(CoreHome& core) {
  serve_session(core);
  core.platform.on("POST", CoreHome::admission_path(),
                   [&core](const RecordedRequest&) { return core.admission_answer("grant-tok-1", 600); },
                   Use::kOptional);
}

std::map<std::string, PlatformRow> platform_rows() {
  std::map<std::string, PlatformRow> rows;
  rows["envelope"] = {{"session", "list"}, "GET", "/api/cli/sessions",
                      Answer::json(200, R"({"data": {"sessions": []}})"), nullptr, {}};
  rows["pass-through"] = {{"ops", "operation", "show", "op-1"}, "GET", "/api/operations/op-1",
                          Answer::json(200, R"({"data": {"operation": {"state": "running"}}})"), nullptr, {}};
  rows["storage"] = {{"--session", "s1", "tenancy", "instance", "storage", "show"}, "GET",
                     kInstance + "/database/storage",
                     Answer::json(200, R"( {"data": {"used_bytes": 12345678901234567890}} )"), serve_session, {}};
  rows["environments"] = {{"--session", "s1", "tenancy", "instance", "environments", "list"}, "GET",
                          kInstance + "/environments",
                          Answer::json(200, R"({"data": {"environments": [], "b": 1.50}})"), serve_session, {}};
  rows["services"] = {
      {"--session", "s1", "tenancy", "instance", "services", "status", kService},
      "GET",
      kInstance + "/services/" + kService,
      Answer::json(200, R"({"data":{"service":{"id":")" + std::string(kService) + R"(","environment_id":")" +
                            kEnvironment + R"(","port":8080,"generation":3,"revision_id":"rv-3"}}})"),
      [](CoreHome& core) {
        serve_session(core);
        core.platform.on("GET", kInstance + "/environments/" + kEnvironment,
                         Answer::json(200, R"({"data":{"environment":{"id":")" + std::string(kEnvironment) +
                                               R"(","revision":6,"state":"stopped"}}})"),
                         Use::kOptional);
        core.platform.on("GET", kInstance + "/branches/b/core",
                         Answer::json(200, R"({"data":{"head":"h-1","configuration_management":{"objects":{}}}})"),
                         Use::kOptional);
      },
      {}};
  rows["Core"] = {{"--session", "s1", "branch", "sql", "run", "select 1"}, "POST",
                  CoreHome::interaction_path("sql"), CoreHome::lean_answer(), serve_core, {}};
  rows["doctor"] = {
      {"--session", "s1", "branch", "auth", "doctor", "website"},
      "POST",
      kInstance + "/branches/b/auth/applications/website/doctor",
      doctor_answer(200, "ready"),
      serve_session,
      {{"JSON, 401 or 403", {{doctor_answer(403, "stale_binding")}}},
       {"JSON, other 400 or more", {{doctor_answer(409, "invalid_policy")}}}}};
  rows["text"] = {{"ops", "machine", "list", "--output", "text"}, "GET", "/api/platform/machines",
                  Answer::json(200, R"({"data": {"machines": []}})"), nullptr, {}};
  return rows;
}

// The command of a row that sends no request.
std::map<std::string, Words> local_rows() {
  return {{"help page", {"help", "operation"}},
          {"help as JSON", {"help", "operation", "--json"}},
          {"command help", {"branch", "list", "--help", "--json"}},
          {"group alone", {"branch"}},
          {"group alone as JSON", {"branch", "--json"}},
          {"unknown page", {"help", "no-such-page"}}};
}

// ----- holding a run against a case -----

void expect_cell(const Case& c, const testing::Run& r, const Answer* answer,
                 const std::map<std::string, int>& verdicts) {
  testing::expect_printed(c, r, answer);
  if (c.exit == "by its verdict") {
    auto verdict = answer ? verdict_of(*answer) : std::nullopt;
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(r.exit_code, verdicts.at(*verdict)) << *verdict;
  } else {
    EXPECT_EQ(std::to_string(r.exit_code), c.exit) << r.text;
  }
}

// The answers of a column for a row, each with the case of the cell that takes it. Every case
// must take at least one answer.
std::vector<std::pair<Offered, Case>> assigned(const std::vector<Case>& cases,
                                               std::vector<Offered> offered) {
  std::vector<std::pair<Offered, Case>> out;
  for (const Case& c : cases) {
    std::size_t taken = 0;
    for (auto it = offered.begin(); it != offered.end();) {
      if (!selects(c.selector, *it)) {
        ++it;
        continue;
      }
      out.emplace_back(std::move(*it), c);
      it = offered.erase(it);
      ++taken;
    }
    EXPECT_GT(taken, 0u) << "no answer for the case \"" << c.selector << "\"";
  }
  for (const Offered& left : offered)
    ADD_FAILURE() << "no case for the answer " << left.answer.status << " " << left.answer.body;
  return out;
}

std::string trace(const std::string& row, const std::string& column, const Answer* answer) {
  std::string out = row + " / " + column;
  if (answer) out += " / " + std::to_string(answer->status) + " " + answer->body;
  return out;
}

// ----- the interrupted row -----

// `session list` interrupted while its one request waits for the answer, which the platform
// gives only after the run has ended; or, with no answer, while it waits for the state file's
// lock, before any request.
testing::ChildResult interrupted(const Answer* answer) {
  CoreHome core;
  std::promise<void> release;
  if (answer) {
    core.platform.on("GET", "/api/cli/sessions",
                     [released = release.get_future().share(), held = *answer](const RecordedRequest&) {
                       released.wait_for(std::chrono::seconds(10));
                       return held;
                     });
  }
  int lock_fd = -1;
  if (!answer) {
    lock_fd = ::open((core.home.state_dir() / "state.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(lock_fd, 0);
    EXPECT_EQ(::flock(lock_fd, LOCK_EX), 0);
  }
  testing::ChildOptions options;
  options.env = {{"VELMORA_CLI_STATE_DIR", core.home.state_dir().string()},
                 {"HOME", (core.home.dir / "home").string()},
                 {"VELMORA_CLI_NO_BROWSER", "1"}};
  options.args = {"session", "list"};
  if (answer)
    options.interrupt_when = [&core] { return !core.platform.requests().empty(); };
  else
    options.interrupt_after = std::chrono::milliseconds(200);
  testing::ChildResult result = testing::run_velmora(options);
  release.set_value();
  if (lock_fd >= 0) ::close(lock_fd);
  return result;
}

// ----- the test -----

TEST(OutputTable, EveryCellOfTheRootPageHolds) {
  std::string page;
  std::map<std::string, int> verdicts;
  {
    CoreHome core;
    testing::Run help = core.home.run({"help"});
    ASSERT_EQ(help.exit_code, 0);
    page = help.text;
    verdicts = verdict_exits(core);
  }
  const testing::PageTable table = testing::table_after(page, "### What a run prints");
  ASSERT_FALSE(table.columns.empty());
  ASSERT_EQ(table.columns.front(), kNoRequest);

  auto platform = platform_rows();
  auto local = local_rows();
  std::set<std::string> known;
  for (const auto& [name, row] : platform) known.insert(name);
  for (const auto& [name, words] : local) known.insert(name);
  known.insert("schema check");
  known.insert("interrupted");
  std::set<std::string> on_page;

  for (const auto& [name, cells] : named_rows(table)) {
    on_page.insert(name);
    EXPECT_TRUE(known.contains(name)) << "a row the test does not run: " << name;
    for (std::size_t col = 0; col < table.columns.size(); ++col) {
      const std::string& column = table.columns[col];
      if (cells[col] == "—") continue;
      const std::vector<Case> cases = cases_of(cells[col]);

      if (name == "interrupted") {
        // One run per column: the run ends the same way whatever answer was on its way.
        std::optional<Answer> first;
        if (column != kNoRequest) first = column_answers(column).front().answer;
        SCOPED_TRACE(trace(name, column, first ? &*first : nullptr));
        ASSERT_EQ(cases.size(), 1u);
        testing::ChildResult child = interrupted(first ? &*first : nullptr);
        testing::Run r{child.stdout_text, child.exit_code, json::Value()};
        expect_cell(cases.front(), r, nullptr, verdicts);
        EXPECT_EQ(child.stderr_text, "");
        continue;
      }

      if (column == kNoRequest) {
        SCOPED_TRACE(trace(name, column, nullptr));
        ASSERT_TRUE(local.contains(name)) << "only a row that sends no request fills this column";
        ASSERT_EQ(cases.size(), 1u);
        CoreHome core;  // any request would be unexpected and fail the test
        testing::Run r = core.home.run(local.at(name));
        expect_cell(cases.front(), r, nullptr, verdicts);
        EXPECT_TRUE(core.platform.requests().empty()) << joined(local.at(name));
        continue;
      }

      std::vector<Offered> offered = column_answers(column);
      if (name == "schema check") {
        // Its result is the fixture's whole discovery conversation; the other answers stand in
        // for the first answer of it.
        if (column == "JSON, below 400") offered.push_back({CoreHome::lean_answer(), true});
        for (auto& [o, c] : assigned(cases, std::move(offered))) {
          SCOPED_TRACE(trace(name, column, &o.answer));
          testing::OntologyBranch branch;
          const std::string out = (branch.files / "schema.ts").string();
          if (o.result) {
            ASSERT_EQ(branch.generate({"--entry", "app", "--out", out}).exit_code, 0);
          } else {
            branch.index_answer = std::make_shared<Answer>(o.answer);
          }
          testing::Run r = branch.generate({"--entry", "app", "--out", out, "--check", "--strict"});
          expect_cell(c, r, &o.answer, verdicts);
        }
        continue;
      }

      ASSERT_TRUE(platform.contains(name)) << name;
      const PlatformRow& row = platform.at(name);
      if (column == "JSON, below 400") offered.push_back({row.result, true});
      if (auto extra = row.extras.find(column); extra != row.extras.end())
        offered.insert(offered.end(), extra->second.begin(), extra->second.end());
      for (auto& [o, c] : assigned(cases, std::move(offered))) {
        SCOPED_TRACE(trace(name, column, &o.answer));
        CoreHome core;
        if (row.serve) row.serve(core);
        core.platform.on(row.method, row.path, o.answer);
        testing::Run r = core.home.run(row.words);
        expect_cell(c, r, &o.answer, verdicts);
      }
    }
  }
  EXPECT_EQ(on_page, known) << "rows the test runs that the page lacks";
}

// The README keeps the exit codes for those who read it before running anything: the same table.
TEST(OutputTable, TheReadmeGivesTheRootPagesExitCodes) {
  auto exit_codes = [](const std::string& text) {
    const std::size_t start = text.find("| exit code | meaning |");
    EXPECT_NE(start, std::string::npos);
    return start == std::string::npos ? std::string() : text.substr(start, text.find("\n\n", start) - start);
  };
  CoreHome core;
  const std::string page = exit_codes(core.home.run({"help"}).text);
  EXPECT_NE(page.find("| 130 | interrupted |"), std::string::npos) << page;
  EXPECT_EQ(exit_codes(testing::read_file(std::filesystem::path(VELMORA_SOURCE_DIR) / "README.md")), page);
}

}  // namespace
}  // namespace velmora::output_table_test
