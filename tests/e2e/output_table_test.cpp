// The table "What a run prints" of `velmora help`, carried out both ways. The test reads the
// table from the page as the program prints it. Each row names its kinds of run in backticks,
// and for every one of them the test holds a command; each column is a kind of platform answer,
// for which the test holds several answers, shared out among the row's commands. Every answer
// is given to a command in a home of its own, must fall in exactly one case of its cell, and the
// document printed and the exit code are held against that case. The other way round, every
// case of a cell must take an answer, and every code a case names must be printed by one. A row,
// a column, a form, a selector or a name in backticks that the test does not know fails it, and
// so does a known row the page lacks: the page and the program cannot drift apart.
//
// The exit-code table below it is held the same way: every code or verdict a row names is
// printed by a run with that row's exit code.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "net/api_envelope.hpp"
#include "support/child_process.hpp"
#include "support/code_spans.hpp"
#include "support/core_platform.hpp"
#include "support/fake_release.hpp"
#include "support/ontology_branch.hpp"
#include "support/printed_table.hpp"
#include "support/read_file.hpp"
#include "support/words.hpp"

namespace velmora::output_table_test {
namespace {

using namespace std::chrono_literals;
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
constexpr const char* kNowhere = "http://127.0.0.1:9";  // nothing listens there
// The time budget of the request whose answer never comes; the others keep their own.
void cut_short(testing::FakeSystem& sys, std::string path) {
  sys.request_budget_cap = {std::move(path), 250ms};
}

const std::string kInstance = "/api/orgs/o/projects/p/instances/i";
constexpr const char* kService = "0190a0b0-0000-7000-8000-0000000000c1";
constexpr const char* kEnvironment = "0190a0b0-0000-7000-8000-0000000000e1";
constexpr const char* kOperation = "0190a0b0-0000-7000-8000-0000000000f1";
// Where an environment command is submitted, and where its status is read.
const std::string kCommandsPath = kInstance + "/environments/" + kEnvironment + "/commands";
const std::string kCommandPath = kCommandsPath + "/c-1";

// ----- the page -----

// A row of the table: its bold name, the names in backticks after it, its cells.
struct PageRow {
  std::string name;
  std::vector<std::string> names;
  std::vector<std::string> cells;
};

std::vector<PageRow> page_rows(const testing::PageTable& table) {
  std::vector<PageRow> rows;
  for (const auto& [label, cells] : table.rows) {
    const std::size_t close = label.find("**", 2);
    EXPECT_TRUE(label.starts_with("**") && close != std::string::npos) << label;
    if (close == std::string::npos) continue;
    std::vector<std::string> names;
    for (testing::CodeSpan& span : testing::code_spans(std::string_view(label).substr(close)))
      names.push_back(std::move(span.text));
    rows.push_back({label.substr(2, close - 2), std::move(names), cells});
  }
  return rows;
}

// The exit code of each doctor's verdict, from the verdict table of `help branch-auth`.
std::map<std::string, int> verdict_exits() {
  CoreHome core;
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

// A request a command makes before or beside the one under test.
struct Read {
  std::string method;
  std::string path;
};

// An answer offered to a command.
struct Offered {
  Answer answer;
  bool result = false;  // the answer the command asks for
  bool drift = false;   // a schema check's result that differs from the module
  bool refused = false;  // nothing listens: no request gets through
  std::optional<Read> at;  // answers this read instead of the request under test
};

// Whether an answer comes at all: not when the connection is refused, closed before any answer
// or kept waiting until the time budget runs out.
bool comes(const Offered& o) { return !o.refused && !o.answer.hang_up && !o.answer.stall; }

// The answer's "error" as the client reads it, when it is usable.
std::optional<api_envelope::RemoteError> remote_error(const Answer& answer) {
  auto value = body_value(answer);
  const json::Value* error = value && value->is_object() ? value->find("error") : nullptr;
  if (!error) return std::nullopt;
  return api_envelope::RemoteError::decode(*error, answer.body);
}

bool has_data(const Answer& answer) {
  auto value = body_value(answer);
  return value && value->is_object() && value->find("data");
}

std::optional<std::string> verdict_of(const Answer& answer) {
  auto value = body_value(answer);
  const json::Value* word = value ? json::pointer(*value, "/data/branch_auth_doctor/exit/class") : nullptr;
  if (!word || !word->is_string()) return std::nullopt;
  return word->as_string();
}

// Whether an "error" is one that `branch knowledge` adds a hint to: an operation denied, or a
// Knowledge operation that the branch does not have.
bool hinted(const Answer& answer) {
  auto remote = remote_error(answer);
  if (!remote) return false;
  if (remote->code == "interaction_operation_denied") return true;
  auto value = body_value(answer);
  const json::Value* key = json::pointer(*value, "/error/details/operation_key");
  return remote->code == "interaction_operation_not_found" && key && key->is_string() &&
         key->as_string().starts_with("knowledge.");
}

// Whether a selector of the page takes an answer, sent to `path`, that no earlier case of the
// cell took.
bool selects(const std::string& selector, const Offered& offered, const std::string& path) {
  const int status = offered.answer.status;
  if (selector.empty() || selector == "other") return true;
  if (selector == "the submission without a command id") {
    auto value = body_value(offered.answer);
    const json::Value* id = value ? json::pointer(*value, "/data/command/id") : nullptr;
    return path == kCommandsPath && !(id && id->is_string() && !id->as_string().empty());
  }
  if (selector == "with a hint") return hinted(offered.answer);
  if (selector == "its result") return offered.result;
  if (selector == "its result without drift") return offered.result && !offered.drift;
  if (selector == "its result with drift") return offered.result && offered.drift;
  if (selector == "2xx" || selector == "other 2xx") return status >= 200 && status < 300;
  if (selector == "3xx") return status >= 300 && status < 400;
  if (selector == "401 or 403") return status == 401 || status == 403;
  if (selector == "with \"data\"") return has_data(offered.answer);
  if (selector == "with \"error\"") return remote_error(offered.answer).has_value();
  if (selector == "with a verdict") return verdict_of(offered.answer).has_value();
  ADD_FAILURE() << "a selector the test does not know: " << selector;
  return false;
}

Offered answered(Answer answer) { return {std::move(answer)}; }

Offered refused() { return {.refused = true}; }

Offered hung_up() {
  Offered o;
  o.answer.hang_up = true;
  return o;
}

// An answer that never comes: the request's time budget runs out first.
Offered stalled() {
  Offered o;
  o.answer.stall = true;
  return o;
}

Offered cut_off(int status, std::string start) {
  Answer a = Answer::json(status, std::move(start));
  a.cut_after_head = true;
  return answered(std::move(a));
}

Answer doctor_answer(int status, std::string_view verdict) {
  return Answer::json(status, std::string(R"({"data":{"branch_auth_doctor":{"exit":{"class":")") +
                                  std::string(verdict) + R"("},"checks":[]}}})");
}

// What every row is offered in each answer column; a command adds its result and extras.
std::vector<Offered> column_answers(const std::string& column) {
  const std::string z = R"({"z": 1, "a": {"c": 2, "b": 3}})";
  if (column == "JSON, below 400")
    return {answered(Answer::json(200, z)),
            answered(Answer::json(302, z)),
            answered(Answer::json(200, R"([1, {"b": 2, "a": 1}])")),
            answered(Answer::json(200, R"({"error": {"code": "locked", "message": "Locked"}})")),
            answered(Answer::json(202, R"({"error":{"code":"expired","message":"Sign in","status":401}})")),
            answered(Answer::json(200, R"({"data": {"z": 1, "a": 2}})"))};
  if (column == "empty or not JSON, below 400")
    return {answered(Answer::empty(200)), answered(Answer::text(200, "plain text", "text/plain")),
            answered(Answer::text(302, "moved elsewhere", "text/plain")), answered(Answer::empty(204))};
  if (column == "JSON, 401 or 403")
    return {answered(Answer::json(401, R"({"error":{"code":"unauthorized","message":"Sign in again"}})")),
            answered(Answer::json(403, R"({"error":{"code":"forbidden","message":"Not yours"}})")),
            answered(Answer::json(401, R"({"z": 1})")),
            answered(Answer::json(403, R"({"error":{"code":"broken","message":"Broken","status":500}})"))};
  if (column == "JSON, other 400 or more")
    return {answered(Answer::json(404, R"({"error":{"code":"not_found","message":"Gone","details":{"k":1}}})")),
            answered(Answer::json(500, R"({"data": {"z": 1}})")),
            answered(Answer::json(503, R"({"error":{"code":"busy","message":"Busy"}})")),
            answered(Answer::json(409, R"({"error":{"code":"denied","message":"No","status":403}})")),
            answered(Answer::json(422, R"(["x", 1])"))};
  if (column == "empty or not JSON, other 400 or more")
    return {answered(Answer::empty(401)), answered(Answer::text(403, "refused by a proxy", "text/plain")),
            answered(Answer::text(500, "<html>oops</html>")), answered(Answer::empty(404))};
  if (column == "502, 503, 504 or 524, not JSON")
    return {answered(Answer::empty(502)), answered(Answer::text(503, "<html>down</html>")),
            answered(Answer::empty(504)), answered(Answer::text(524, "<html>timeout</html>"))};
  if (column == "no answer, or cut off")
    return {cut_off(200, R"({"data":)"), refused(), hung_up(), stalled()};
  ADD_FAILURE() << "a column the test does not know: " << column;
  return {};
}

// ----- the commands -----


// A command the test runs for a name in backticks: where the answer under test goes, what else
// the command may read on its way (offered, not required: an answer that stops it early leaves
// them), and the answer that is its result.
struct Command {
  Words words;  // empty: the group has no command that asks the platform
  std::string method;
  std::string path;
  Answer result;
  std::function<void(CoreHome&)> serve;  // the session, admissions, further reads
  bool core = false;      // the request under test is a Core interaction
  bool any_data = false;  // any "data" below 400 is its result
  bool any_json = false;  // any JSON below 400 is its result
  // The codes of its own it may print instead of a road's: for data it cannot use, or
  // naming a failed step's code in "details"."source_code".
  std::set<std::string> own_codes;
  std::map<std::string, std::vector<Offered>> extras;  // column: more answers
  std::optional<Answer> prints;  // what its result prints, when another read gives it
  std::optional<Words> local;  // a command of the group that sends no request
  std::string same_as;         // a name that qualifies another: its command serves both
  // Runs the command with an answer in a way of its own (the schema checks).
  std::function<testing::Run(const Offered&)> custom;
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

Words with_session(Words words) {
  words.insert(words.begin(), {"--session", "s1"});
  return words;
}

Command core_command(Words words, std::string_view route) {
  Command c;
  c.words = with_session(std::move(words));
  c.method = "POST";
  c.path = CoreHome::interaction_path(route);
  c.result = CoreHome::lean_answer();
  c.serve = serve_core;
  c.core = true;
  return c;
}

Command platform_command(Words words, std::string method, std::string path, Answer result,
                         std::function<void(CoreHome&)> serve = nullptr) {
  Command c;
  c.words = std::move(words);
  c.method = std::move(method);
  c.path = std::move(path);
  c.result = std::move(result);
  c.serve = std::move(serve);
  return c;
}

Command local_command(Words words) {
  Command c;
  c.local = std::move(words);
  return c;
}

Command alias(std::string name) {
  Command c;
  c.same_as = std::move(name);
  return c;
}

Answer service_answer() {
  return Answer::json(200, R"({"data":{"service":{"id":")" + std::string(kService) + R"(","environment_id":")" +
                               kEnvironment + R"(","port":8080,"generation":3,"revision_id":"rv-3"}}})");
}

void serve_service_reads(CoreHome& core) {
  serve_session(core);
  core.platform.on("GET", kInstance + "/environments/" + kEnvironment,
                   Answer::json(200, R"({"data":{"environment":{"id":")" + std::string(kEnvironment) +
                                         R"(","revision":6,"state":"stopped"}}})"),
                   Use::kOptional);
  core.platform.on("GET", kInstance + "/branches/b/core",
                   Answer::json(200, R"({"data":{"head":"h-1","configuration_management":{"objects":{}}}})"),
                   Use::kOptional);
}

Command service_command(Words words) {
  Command c = platform_command(with_session(std::move(words)), "GET", kInstance + "/services/" + kService,
                               service_answer(), serve_service_reads);
  // An environment record the command cannot read.
  c.extras["JSON, below 400"] = {
      {.answer = Answer::json(200, R"({"data":{"z":1}})"),
       .at = Read{"GET", kInstance + "/environments/" + kEnvironment}}};
  return c;
}

// `branch ontology generate --check`, with `--strict` or not, its discovery on the fixture.
Command schema_command(bool strict) {
  Command c;
  c.words = {"--session", "s1", "branch", "ontology", "generate", "--entry", "app", "--out", "FILE", "--check"};
  if (strict) c.words.push_back("--strict");
  c.core = true;
  c.custom = [strict](const Offered& o) {
    testing::OntologyBranch branch(o.refused ? Use::kOptional : Use::kRequired);
    const std::string out = (branch.files / "schema.ts").string();
    if (o.result) {
      EXPECT_EQ(branch.generate({"--entry", "app", "--out", out}).exit_code, 0);
      if (o.drift) *branch.description = "An order, changed";
    } else if (o.refused) {
      *branch.core_address = kNowhere;
    } else {
      branch.index_answer = std::make_shared<Answer>(o.answer);
    }
    if (o.answer.stall) cut_short(branch.core.home.sys, CoreHome::interaction_path("ontology/discover"));
    Words words = {"--entry", "app", "--out", out, "--check"};
    if (strict) words.push_back("--strict");
    return branch.generate(words);
  };
  return c;
}

std::map<std::string, std::map<std::string, Command>> commands() {
  std::map<std::string, std::map<std::string, Command>> rows;
  testing::FakeRelease release;

  Command login = platform_command({"auth", "login", "--email", "a@example.com", "--password", "pw-secret"},
                                   "POST", "/api/login",
                                   Answer::json(200, R"({"data":{"principal":{"id":"pr-7"},)"
                                                     R"("session":{"id":"sess-7","session_token":"tok-login"}}})"));
  login.own_codes = {"auth_login_response_invalid", "auth_login_failed"};
  // The running executable, which `cli update` reads before it asks the platform.
  auto executable = [](CoreHome& core) {
    core.home.sys.executable = core.home.dir / "velmora";
    std::ofstream(*core.home.sys.executable) << "#!/bin/sh\n";
  };
  Command update = platform_command({"cli", "update", "--check"}, "GET", "/api/cli/releases/channels/stable",
                                    Answer::json(200, release.channel_answer()), executable);
  update.own_codes = {"update_manifest_response_invalid"};
  Command install = platform_command({"cli", "install", "plan"}, "GET", "/api/cli/releases/channels/stable",
                                     Answer::json(200, release.channel_answer()));
  install.own_codes = update.own_codes;
  install.local = Words{"cli", "install", "status"};
  Command sessions = platform_command({"session", "list"}, "GET", "/api/cli/sessions",
                                      Answer::json(200, R"({"data": {"sessions": []}})"));
  sessions.any_data = true;
  Command filesystems = platform_command({"filesystem", "--org", "o", "--project", "p", "--instance", "i", "list"},
                                         "GET", kInstance + "/filesystems",
                                         Answer::json(200, R"({"data": {"filesystems": []}})"));
  filesystems.any_data = true;
  filesystems.extras = {{"empty or not JSON, below 400", {answered(Answer::empty(200))}},
                        {"empty or not JSON, other 400 or more", {answered(Answer::empty(404))}}};
  rows["envelope"] = {{"velmora", local_command({})},
                      {"auth", login},
                      {"session", sessions},
                      {"filesystem", filesystems},
                      {"cli version", local_command({"cli", "version"})},
                      {"cli update", update},
                      {"cli install", install}};

  const Answer some_data = Answer::json(200, R"({"data": {"items": [], "b": 1.50}})");
  rows["pass-through"] = {
      {"branch", platform_command(with_session({"branch", "list"}), "GET", kInstance + "/branches", some_data,
                                  serve_session)},
      {"tenancy", platform_command({"tenancy", "org", "list"}, "GET", "/api/orgs", some_data)},
      {"system", platform_command({"system", "list", "--org", "o", "--project", "p"}, "GET",
                                  "/api/orgs/o/projects/p/core/releases", some_data)},
      {"knowledge", platform_command({"knowledge", "types"}, "GET", "/api/platform/knowledge/types", some_data)},
      {"ops", platform_command({"ops", "operation", "show", "op-1"}, "GET", "/api/operations/op-1",
                               Answer::json(200, R"({"data": {"operation": {"state": "running"}}})"))},
      {"cli api request", platform_command({"cli", "api", "request", "GET", "/api/x"}, "GET", "/api/x", some_data)}};

  rows["storage"] = {
      {"tenancy instance storage",
       platform_command(with_session({"tenancy", "instance", "storage", "show"}), "GET",
                        kInstance + "/database/storage",
                        Answer::json(200, R"( {"data": {"used_bytes": 12345678901234567890}} )"), serve_session)}};

  rows["environments"] = {
      {"tenancy instance environments",
       platform_command(with_session({"tenancy", "instance", "environments", "list"}), "GET",
                        kInstance + "/environments", Answer::json(200, R"({"data": {"environments": [], "b": 1.50}})"),
                        serve_session)}};

  // A waited command. Its submission, with a command id, leads to status reads, and the first
  // read in which the command is no longer pending ends the wait. The answer under test is the
  // submission for `start` and `stop`, the status read for `sync` and `exec`.
  const Answer ended = Answer::json(200, R"({"data": {"command": {"state": "succeeded", "exit": 0}}})");
  const Answer submitted = Answer::json(202, R"({"data":{"command":{"id":"c-1","state":"queued"}}})");
  auto waited = [&](Words words, bool status_under_test) {
    words.insert(words.begin(), {"tenancy", "instance", "environments"});
    Read under_test{"POST", kCommandsPath}, beside{"GET", kCommandPath};
    Answer result = submitted, beside_answer = ended;
    if (status_under_test) {
      std::swap(under_test, beside);
      std::swap(result, beside_answer);
    }
    Command c = platform_command(with_session(std::move(words)), under_test.method, under_test.path, result,
                                 [beside, beside_answer](CoreHome& core) {
                                   serve_session(core);
                                   core.platform.on(beside.method, beside.path, beside_answer, Use::kOptional);
                                 });
    if (status_under_test) c.any_json = true;
    else c.prints = ended;
    return c;
  };
  rows["waited environments"] = {
      {"start", waited({"start", kEnvironment, "--operation-id", kOperation, "--expected-revision", "4", "--wait"}, false)},
      {"stop", waited({"stop", kEnvironment, "--operation-id", kOperation, "--expected-revision", "4", "--wait"}, false)},
      {"sync", waited({"sync", kEnvironment, "--operation-id", kOperation, "--expected-revision", "4", "--wait"}, true)},
      {"exec", waited({"exec", kEnvironment, "--operation-id", kOperation, "--expected-revision", "4", "--wait",
                       "--", "ls"}, true)},
      {"--wait", alias("start")},
      {"tenancy instance environments", alias("start")}};
  // Status reads that end the wait although they tell no state.
  for (const char* body : {"{}", "[1]", R"({"data":{}})", R"({"data":{"command":{"state":7}}})"})
    rows["waited environments"]["sync"].extras["JSON, below 400"].push_back({Answer::json(200, body), true});

  rows["services"] = {
      {"tenancy instance services status", service_command({"tenancy", "instance", "services", "status", kService})},
      {"explain", service_command({"tenancy", "instance", "services", "explain", kService})},
      {"doctor", service_command({"tenancy", "instance", "services", "doctor", kService})},
      {"logs", service_command({"tenancy", "instance", "services", "logs", kService, "--path", "/var/log/app.log"})}};

  rows["Core"] = {
      {"branch sql", core_command({"branch", "sql", "run", "select 1"}, "sql")},
      {"branch query", core_command({"branch", "query", "run", "--document-json", "{}"}, "query")},
      {"branch ontology facets", core_command({"branch", "ontology", "facets", "E"}, "ontology/model")},
      {"relationships", core_command({"branch", "ontology", "relationships", "E"}, "ontology/model")},
      {"traversals", core_command({"branch", "ontology", "traversals", "E"}, "ontology/model")},
      {"paths", core_command({"branch", "ontology", "paths", "A", "B"}, "ontology/paths")},
      {"prepare", core_command({"branch", "ontology", "prepare", "--body-json", "{}"}, "ontology/prepare")},
      {"aggregate", core_command({"branch", "ontology", "aggregate", "--body-json", "{}"}, "ontology/aggregate")},
      {"branch systems", core_command({"branch", "systems", "list"}, "disclosure")},
      {"branch model read", core_command({"branch", "model", "read", "--body-json", "{}"}, "disclosure")},
      {"branch invoke", core_command({"branch", "invoke", "op.x"}, "exec")},
      {"branch gateway execute",
       core_command({"branch", "gateway", "execute", "--surface-kind", "sql", "--surface-key", "s", "--action",
                     "read", "--input-json", R"({"sql":"select 1"})"},
                    "sql")},
      {"branch interaction", core_command({"branch", "interaction", "sql", "--body-json", "{}"}, "sql")},
      {"branch filesystems", core_command({"branch", "filesystems", "list"}, "exec")}};

  // Core's answers, and those that `branch knowledge` adds a hint to.
  Command knowledge = core_command({"branch", "knowledge", "search", "x"}, "exec");
  const std::string denied = R"({"error":{"code":"interaction_operation_denied","message":"Denied"}})";
  auto not_found = [](std::string_view key) {
    return R"({"error":{"code":"interaction_operation_not_found","message":"No such operation",)"
           R"("details":{"operation_key":")" + std::string(key) + R"("}}})";
  };
  knowledge.extras = {{"JSON, below 400",
                       {answered(Answer::json(302, denied)), answered(Answer::json(307, not_found("knowledge.search"))),
                        answered(Answer::json(200, denied))}},
                      {"JSON, 401 or 403",
                       {answered(Answer::json(403, denied)), answered(Answer::json(401, not_found("knowledge.search")))}},
                      {"JSON, other 400 or more",
                       {answered(Answer::json(404, not_found("knowledge.search"))), answered(Answer::json(409, denied)),
                        answered(Answer::json(404, not_found("billing.search")))}}};
  rows["Core with hints"] = {{"branch knowledge", knowledge}};

  rows["schema check"] = {{"branch ontology generate --check", schema_command(false)}};
  rows["strict schema check"] = {{"branch ontology generate --check --strict", schema_command(true)}};

  Command doctor = platform_command(with_session({"branch", "auth", "doctor", "website"}), "POST",
                                    kInstance + "/branches/b/auth/applications/website/doctor",
                                    doctor_answer(200, "ready"), serve_session);
  doctor.extras = {{"JSON, below 400", {answered(doctor_answer(200, "missing_authority"))}},
                   {"JSON, 401 or 403", {answered(doctor_answer(403, "stale_binding"))}},
                   {"JSON, other 400 or more", {answered(doctor_answer(409, "invalid_policy"))}}};
  rows["doctor"] = {{"branch auth doctor", doctor}};

  rows["text"] = {
      {"ops machine", platform_command({"ops", "machine", "list", "--output", "text"}, "GET",
                                       "/api/platform/machines", Answer::json(200, R"({"data": {"machines": []}})"))},
      {"--output text", alias("ops machine")},
      {"ops diagnostics request",
       platform_command({"ops", "diagnostics", "request", "r1", "--org", "o", "--format", "text"}, "GET",
                        "/api/orgs/o/diagnostics/requests/r1",
                        Answer::json(200, R"({"data": {"request": {"id": "r1"}}})"))},
      {"--format text", alias("ops diagnostics request")}};

  rows["help page"] = {{"help TOPIC", local_command({"help", "operation"})},
                       {"help search WORDS", local_command({"help", "search", "upload", "file"})}};
  rows["help as JSON"] = {{"help TOPIC --json", local_command({"help", "operation", "--json"})},
                          {"help search WORDS --json", local_command({"help", "search", "upload", "--json"})}};
  rows["command help"] = {{"COMMAND --help", local_command({"branch", "list", "--help"})},
                          {"--json", local_command({"branch", "list", "--help", "--json"})}};
  rows["no match"] = {{"help search WORDS", local_command({"help", "search", "zzyzx", "qqq"})}};
  rows["no match as JSON"] = {{"help search WORDS --json", local_command({"help", "search", "zzyzx", "--json"})}};
  rows["group alone"] = {{"velmora branch", local_command({"branch"})}};
  rows["group alone as JSON"] = {{"--json", local_command({"branch", "--json"})}};
  rows["group not implemented"] = {{"tenancy org", local_command({"tenancy", "org"})},
                                   {"tenancy project", local_command({"tenancy", "project"})},
                                   {"tenancy instance", local_command({"tenancy", "instance"})},
                                   {"members", local_command({"tenancy", "project", "members"})},
                                   {"branch model", local_command({"branch", "model"})},
                                   {"cli api", local_command({"cli", "api"})},
                                   {"ops diagnostics", local_command({"ops", "diagnostics"})}};
  rows["group usage error"] = {{"filesystem", local_command({"filesystem"})},
                               {"filesystem snapshot", local_command({"filesystem", "snapshot"})}};
  rows["unknown page"] = {{"help NAME", local_command({"help", "no-such-page"})},
                          {"systems", local_command({"tenancy", "org", "systems"})},
                          {"tenancy", alias("systems")}};
  rows["unknown page as JSON"] = {{"help NAME --json", local_command({"help", "no-such-page", "--json"})}};
  rows["interrupted"] = {};
  return rows;
}

// The words of a name in backticks stand in the command in their order; a word in capitals
// stands for any, and "velmora" is the program itself.
bool names_command(const std::string& name, const Words& words) {
  std::size_t at = 0;
  std::size_t from = 0;
  while (from <= name.size()) {
    std::size_t end = name.find(' ', from);
    if (end == std::string::npos) end = name.size();
    const std::string word = name.substr(from, end - from);
    from = end + 1;
    if (word.empty() || word == "velmora") continue;
    if (std::ranges::all_of(word, [](char c) { return c >= 'A' && c <= 'Z'; })) continue;
    while (at < words.size() && words[at] != word) ++at;
    if (at == words.size()) return false;
    ++at;
  }
  return true;
}

// ----- running a command -----

// The reads of a session and an admission that every `--session` and Core command makes first.
const Read kSessionRead{"GET", CoreHome::session_path()};
const Read kAdmissionRead{"POST", CoreHome::admission_path()};

testing::Run run_platform(const Command& c, const Offered& o) {
  if (c.custom) return c.custom(o);
  CoreHome core;
  if (o.answer.stall) cut_short(core.home.sys, o.at ? o.at->path : c.path);
  if (o.refused && c.core) {
    core.platform.on("POST", CoreHome::admission_path(), core.admission_to(std::string(kNowhere) + "/"));
  } else if (o.refused) {
    core.home.store_credential("prod", kNowhere, testing::CoreIds::kCliToken);
  } else if (o.at) {
    core.platform.on(o.at->method, o.at->path, o.answer);
    core.platform.on(c.method, c.path, c.result, Use::kOptional);
  } else {
    core.platform.on(c.method, c.path, o.answer);
  }
  if (c.serve) c.serve(core);
  return core.home.run(c.words);
}

// A command's own command line, or the command of the name it qualifies.
const Command& resolved(const std::map<std::string, Command>& row, const std::string& name) {
  const Command& c = row.at(name);
  return c.same_as.empty() ? c : row.at(c.same_as);
}

// ----- holding a run against a case -----

// What the test saw printed, for the exit-code table: each code, verdict or kind of success
// and the exit codes it came with.
using Seen = std::map<std::string, std::set<int>>;

struct Cell {
  const std::string* row = nullptr;
  const std::string* column = nullptr;
  std::vector<Case> cases;
  std::vector<int> taken;                // answers each case took
  std::set<std::string> codes_printed;  // the quoted codes of its cases that a run printed
};

// The exit code a case of the envelope row gives an answer's "error" whose own "status" names
// another column: that column's.
int status_exit(const std::vector<std::pair<std::string, std::vector<Case>>>& envelope_cells, int status) {
  const std::string column = status < 400                    ? "JSON, below 400"
                             : status == 401 || status == 403 ? "JSON, 401 or 403"
                                                              : "JSON, other 400 or more";
  for (const auto& [name, cases] : envelope_cells) {
    if (name != column) continue;
    for (const Case& c : cases)
      if (c.form == "its \"code\"") return std::stoi(c.exit);
  }
  ADD_FAILURE() << "no case its \"code\" in the envelope row's column " << column;
  return -1;
}

class Holder {
 public:
  Holder(std::map<std::string, int> verdicts, std::vector<std::pair<std::string, std::vector<Case>>> envelope)
      : verdicts_(std::move(verdicts)), envelope_(std::move(envelope)) {}

  // Checks a run against the case of `cell` that takes the answer, and counts it.
  void hold(Cell& cell, const Command& command, const Offered& o, const testing::Run& r) {
    std::size_t index = 0;
    const std::string& to = o.at ? o.at->path : command.path;
    while (index < cell.cases.size() && !selects(cell.cases[index].selector, o, to)) ++index;
    if (index == cell.cases.size()) {
      ADD_FAILURE() << "no case for the answer " << o.answer.status << " " << o.answer.body;
      return;
    }
    ++cell.taken[index];
    const Case& c = cell.cases[index];
    const Answer* answer = comes(o) ? &o.answer : nullptr;
    std::optional<std::string> code = printed_code(c, command, r);
    if (code) cell.codes_printed.insert(*code);
    if (c.form == "an error of its own") {
      EXPECT_TRUE(command.own_codes.contains(r.at({"error", "code"}))) << r.text;
      EXPECT_TRUE(r.at({"error", "status"}) == "400" || r.at({"error", "status"}) == "502") << r.text;
      EXPECT_NE(r.find({"meta", "request_id"}), nullptr) << r.text;
    } else if (!code) {
      // A result may print what a later read answered.
      testing::expect_printed(c, r, o.result && command.prints ? &*command.prints : answer);
    }
    expect_error_members(c, r, answer);

    if (c.exit == "by its verdict") {
      auto verdict = answer ? verdict_of(*answer) : std::nullopt;
      ASSERT_TRUE(verdict.has_value());
      EXPECT_EQ(r.exit_code, verdicts_.at(*verdict)) << *verdict;
      seen_[*verdict].insert(r.exit_code);
    } else if (auto remote = remote_error(o.answer); c.form == "its \"code\"" && remote && remote->status) {
      EXPECT_EQ(r.exit_code, status_exit(envelope_, *remote->status)) << r.text;
    } else {
      EXPECT_EQ(std::to_string(r.exit_code), c.exit) << r.text;
    }
    note(r);
  }

  // Records what a run printed, for the exit-code table.
  void note(const testing::Run& r) {
    if (const json::Value* code = r.find({"error", "code"}); code && code->is_string())
      seen_[code->as_string()].insert(r.exit_code);
    else if (r.exit_code == 0)
      seen_["success"].insert(0);
  }
  void note_as(const std::string& name, int exit_code) { seen_[name].insert(exit_code); }

  const Seen& seen() const { return seen_; }

 private:
  // The quoted code a run printed for a case that names codes: its error's code, or where a
  // command reports a failed step in an error of its own, the step's code in the details.
  static std::optional<std::string> printed_code(const Case& c, const Command& command, const testing::Run& r) {
    if (!c.form.starts_with("\"")) return std::nullopt;
    const std::set<std::string> codes = testing::quoted_words(c.form);
    const std::string code = r.at({"error", "code"});
    EXPECT_NE(r.find({"meta", "request_id"}), nullptr) << r.text;
    if (codes.contains(code)) return code;
    const std::string step = r.at({"error", "details", "source_code"});
    EXPECT_TRUE(command.own_codes.contains(code) && codes.contains(step))
        << c.form << " printed " << r.text;
    return step;
  }

  // The error envelope holds "details" only with a detail in it, and the "status" of an
  // answer's own error is its own.
  static void expect_error_members(const Case& c, const testing::Run& r, const Answer* answer) {
    const json::Value* error = r.find({"error"});
    if (!error || !error->is_object()) return;
    if (const json::Value* details = error->find("details")) {
      EXPECT_TRUE(details->is_object() && !details->as_object().empty()) << r.text;
    }
    if (c.form == "its \"code\"" && answer) {
      auto remote = remote_error(*answer);
      ASSERT_TRUE(remote.has_value()) << answer->body;
      EXPECT_EQ(r.at({"error", "status"}), std::to_string(remote->status.value_or(answer->status)));
    }
  }

  std::map<std::string, int> verdicts_;
  std::vector<std::pair<std::string, std::vector<Case>>> envelope_;
  Seen seen_;
};

std::string trace(const std::string& row, const std::string& column, const Words& words, const Offered* o) {
  std::string out = row + " / " + column + " / " + joined(words);
  if (!o) return out;
  if (o->refused) return out + " / refused";
  if (o->answer.hang_up) return out + " / closed before any answer";
  if (o->answer.stall) return out + " / the time budget runs out";
  out += " / " + std::to_string(o->answer.status) + " " + o->answer.body;
  if (o->answer.cut_after_head) out += " (cut off)";
  if (o->at) out += " to " + o->at->path;
  return out;
}

// Every case of a cell took an answer, and every code a case names was printed.
void expect_all_taken(const Cell& cell) {
  for (std::size_t i = 0; i < cell.cases.size(); ++i) {
    const Case& c = cell.cases[i];
    SCOPED_TRACE(*cell.row + " / " + *cell.column + " / " + (c.selector.empty() ? "" : c.selector + ": ") + c.form);
    EXPECT_GT(cell.taken[i], 0) << "no answer falls in this case";
    if (!c.form.starts_with("\"")) continue;
    for (const std::string& code : testing::quoted_words(c.form))
      EXPECT_TRUE(cell.codes_printed.contains(code)) << "no run printed \"" << code << "\"";
  }
}

// The session read of a `--session` command and the admission of a Core command, given the
// answers of each column: printed as the row that the note under the table names says.
void hold_leading_reads(Holder& holder, const std::map<std::string, std::map<std::string, Command>>& known,
                        const std::vector<std::pair<std::string, std::vector<Case>>>& envelope_cells) {
  std::vector<const Command*> with_session_read;
  std::vector<const Command*> with_admission;
  for (const auto& [row, named] : known)
    for (const auto& [name, c] : named) {
      if (c.words.empty() || c.custom) continue;
      if (c.words.front() == "--session") with_session_read.push_back(&c);
      if (c.core) with_admission.push_back(&c);
    }
  std::size_t turn = 0;
  const std::string row = "leading reads";
  for (const auto& [column, cases] : envelope_cells) {
    if (column == kNoRequest) continue;
    Cell cell{&row, &column, cases, std::vector<int>(cases.size(), 0), {}};
    for (const auto& [read, commands, own] :
         {std::tuple{kSessionRead, &with_session_read, std::set<std::string>{"cli_session_response_invalid"}},
          std::tuple{kAdmissionRead, &with_admission, std::set<std::string>{"core_grant_invalid"}}}) {
      for (Offered& o : column_answers(column)) {
        if (o.refused) continue;  // nothing listens for any request
        Command c = *(*commands)[turn++ % commands->size()];
        c.own_codes = own;
        o.at = read;
        SCOPED_TRACE(trace(row, column, c.words, &o));
        holder.hold(cell, c, o, run_platform(c, o));
      }
    }
  }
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
  if (answer) {
    options.interrupt_when = [&core] { return !core.platform.requests().empty(); };
  } else {
    options.interrupt_when = [lock = core.home.state_dir() / "state.lock"] { return testing::lock_awaited(lock); };
    // However late the run gets going, the interrupt waits for it to reach the lock.
    options.start_delay = std::chrono::milliseconds(300);
  }
  testing::ChildResult result = testing::run_velmora(options);
  release.set_value();
  if (lock_fd >= 0) ::close(lock_fd);
  return result;
}

// ----- the exit-code table -----

// Runs that print what the exit-code table names and the table of runs does not run.
void run_the_rest(Holder& holder, const std::map<std::string, int>& verdicts) {
  {  // A usage error and a state file that cannot be read.
    CoreHome core;
    holder.note(core.home.run({"session", "list", "--no-such-option"}));
    std::filesystem::resize_file(core.home.state_file(), 3);
    holder.note(core.home.run({"session", "list"}));
  }
  {  // A command that needs a credential, without one.
    testing::Home bare;
    holder.note(bare.run({"auth", "register", "--email", "b@example.com", "--username", "bea", "--display-name",
                          "Bea", "--password", "pw-secret"}));
  }
  {  // No folder for the state: no HOME and no variable naming one.
    CoreHome core;
    core.home.sys.env_vars.erase("VELMORA_CLI_STATE_DIR");
    core.home.sys.env_vars.erase("HOME");
    core.home.sys.env_vars.erase("XDG_CONFIG_HOME");
    holder.note(core.home.run({"session", "list"}));
  }
  {  // A wait whose budget runs out.
    CoreHome core;
    core.platform.on("GET", "/api/operations/op-1", Answer::json(200, R"({"data":{"operation":{"state":"running"}}})"));
    holder.note(core.home.run({"ops", "operation", "wait", "op-1", "--timeout-ms", "2000"}));
  }
  // Every verdict of the doctor, and the federation doctor's "blocked".
  for (const auto& [verdict, exit_code] : verdicts) {
    CoreHome core;
    serve_session(core);
    core.platform.on("POST", kInstance + "/branches/b/auth/applications/website/doctor", doctor_answer(200, verdict));
    holder.note_as(verdict, core.home.run({"--session", "s1", "branch", "auth", "doctor", "website"}).exit_code);
  }
  {
    CoreHome core;
    serve_session(core);
    core.platform.on("POST", kInstance + "/branches/b/auth/federation-doctor",
                     Answer::json(200, R"({"data":{"auth_federation_doctor":{"status":"blocked"}}})"));
    holder.note_as("blocked", core.home.run({"--session", "s1", "branch", "auth", "federation", "doctor"}).exit_code);
  }
}

// Every code or verdict in quotes that a row of the exit-code table names was printed by a run
// with the row's exit code; "success" and "interrupted" stand for themselves.
void hold_exit_codes(const std::string& page, const Seen& seen) {
  const testing::PageTable table = testing::table_after(page, "### Exit codes");
  ASSERT_EQ(table.columns, std::vector<std::string>{"meaning"});
  for (const auto& [number, cells] : table.rows) {
    const std::string& meaning = cells.at(0);
    std::set<std::string> names = testing::quoted_words(meaning);
    if (meaning == "success" || meaning == "interrupted") names.insert(meaning);
    EXPECT_FALSE(names.empty()) << "the test cannot hold the row of " << number << ": it names no code";
    for (const std::string& name : names) {
      SCOPED_TRACE(number + " | " + name);
      auto it = seen.find(name);
      ASSERT_NE(it, seen.end()) << "no run printed it";
      EXPECT_TRUE(it->second.contains(std::stoi(number))) << "it came with other exit codes";
    }
  }
}

// ----- the test -----

TEST(OutputTable, EveryCellOfTheRootPageHoldsBothWays) {
  std::string page;
  {
    CoreHome core;
    testing::Run help = core.home.run({"help"});
    ASSERT_EQ(help.exit_code, 0);
    page = help.text;
  }
  const std::map<std::string, int> verdicts = verdict_exits();
  const testing::PageTable table = testing::table_after(page, "### What a run prints");
  ASSERT_FALSE(table.columns.empty());
  ASSERT_EQ(table.columns.front(), kNoRequest);
  const std::vector<PageRow> rows = page_rows(table);

  auto cells_of_row = [&](const std::string& name) {
    std::vector<std::pair<std::string, std::vector<Case>>> cells;
    for (const PageRow& row : rows)
      if (row.name == name)
        for (std::size_t col = 0; col < table.columns.size(); ++col)
          cells.emplace_back(table.columns[col], row.cells[col] == "—" ? std::vector<Case>{} : cases_of(row.cells[col]));
    EXPECT_FALSE(cells.empty()) << "no row " << name;
    return cells;
  };
  const auto envelope_cells = cells_of_row("envelope");
  ASSERT_FALSE(envelope_cells.empty());
  Holder holder(verdicts, envelope_cells);

  const auto known = commands();
  std::set<std::string> on_page;
  std::size_t turn = 0;  // shares a column's answers out among a row's commands

  for (const PageRow& row : rows) {
    on_page.insert(row.name);
    ASSERT_TRUE(known.contains(row.name)) << "a row the test does not run: " << row.name;
    const auto& named = known.at(row.name);

    // Every name in backticks has a command that it names, and every command a name.
    std::vector<std::string> platform_names;
    std::vector<std::string> local_names;
    for (const std::string& name : row.names) {
      ASSERT_TRUE(named.contains(name)) << row.name << ": a name the test does not run: `" << name << "`";
      const Command& c = resolved(named, name);
      const bool named_well = (!c.words.empty() && names_command(name, c.words)) ||
                              (c.local && names_command(name, *c.local));
      EXPECT_TRUE(named_well) << row.name << ": `" << name << "` does not name " << joined(c.words);
      if (!named.at(name).same_as.empty()) continue;
      if (!c.words.empty()) platform_names.push_back(name);
      if (c.local) local_names.push_back(name);
    }
    EXPECT_EQ(row.names.size(), named.size()) << row.name << ": names the page lacks";

    for (std::size_t col = 0; col < table.columns.size(); ++col) {
      const std::string& column = table.columns[col];
      const std::string& text = row.cells[col];

      if (row.name == "interrupted") {
        // One run per column: the run ends the same way whatever answer was on its way.
        ASSERT_NE(text, "—");
        std::optional<Answer> first;
        if (column != kNoRequest) first = column_answers(column).front().answer;
        SCOPED_TRACE(row.name + " / " + column);
        const std::vector<Case> cases = cases_of(text);
        ASSERT_EQ(cases.size(), 1u);
        testing::ChildResult child = interrupted(first ? &*first : nullptr);
        testing::Run r{child.stdout_text, child.exit_code, json::Value()};
        testing::expect_printed(cases.front(), r, nullptr);
        EXPECT_EQ(std::to_string(r.exit_code), cases.front().exit);
        EXPECT_EQ(child.stderr_text, "");
        holder.note_as("interrupted", r.exit_code);
        continue;
      }

      if (column == kNoRequest) {
        if (text == "—") {
          EXPECT_TRUE(local_names.empty()) << row.name << ": the cell says no run arises, but `"
                                           << local_names.front() << "` sends no request";
          continue;
        }
        ASSERT_FALSE(local_names.empty()) << row.name << ": no command of the row sends no request";
        Cell cell{&row.name, &column, cases_of(text), {}, {}};
        cell.taken.assign(cell.cases.size(), 0);
        for (const std::string& name : local_names) {
          const Command& c = named.at(name);
          SCOPED_TRACE(trace(row.name, column, *c.local, nullptr));
          CoreHome core;  // any request would be unexpected and fail the test
          testing::Run r = core.home.run(*c.local);
          holder.hold(cell, c, Offered{}, r);
          EXPECT_TRUE(core.platform.requests().empty()) << joined(*c.local);
        }
        expect_all_taken(cell);
        continue;
      }

      if (text == "—") {
        EXPECT_TRUE(platform_names.empty()) << row.name << " / " << column << ": the cell says no answer arises";
        continue;
      }
      ASSERT_FALSE(platform_names.empty()) << row.name << ": no command of the row asks the platform";
      Cell cell{&row.name, &column, cases_of(text), {}, {}};
      cell.taken.assign(cell.cases.size(), 0);

      // Each command's own answers, then the column's shared out in turn.
      std::vector<std::pair<const Command*, Offered>> runs;
      for (const std::string& name : platform_names) {
        const Command& c = named.at(name);
        if (column == "JSON, below 400") {
          runs.emplace_back(&c, Offered{c.result, true});
          if (c.custom) runs.emplace_back(&c, Offered{c.result, true, true});
        }
        if (auto extra = c.extras.find(column); extra != c.extras.end())
          for (const Offered& o : extra->second) runs.emplace_back(&c, o);
      }
      for (Offered& o : column_answers(column)) {
        const Command& c = named.at(platform_names[turn++ % platform_names.size()]);
        o.result = o.answer.status < 400 && ((c.any_data && has_data(o.answer)) || (c.any_json && body_value(o.answer)));
        runs.emplace_back(&c, std::move(o));
      }
      for (const auto& [c, o] : runs) {
        SCOPED_TRACE(trace(row.name, column, c->words, &o));
        holder.hold(cell, *c, o, run_platform(*c, o));
      }
      expect_all_taken(cell);
    }
  }
  std::set<std::string> known_rows;
  for (const auto& [name, row] : known) known_rows.insert(name);
  EXPECT_EQ(on_page, known_rows) << "rows the test runs that the page lacks";

  // The note under the table names the row whose cells the leading reads follow.
  const std::string prose = testing::prose(page);
  std::smatch leading;
  ASSERT_TRUE(std::regex_search(prose, leading, std::regex(R"(an answer to either that ends the run is printed as in the (\w+) row)")));
  hold_leading_reads(holder, known, cells_of_row(leading[1]));
  run_the_rest(holder, verdicts);
  hold_exit_codes(page, holder.seen());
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
