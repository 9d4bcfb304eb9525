/*
 * Runs whole `branch` invocations against CoreHome's fake platform and checks what each one sends
 * and prints. Table-driven cases go through expect_sent. It serves the lean answer on the case's
 * route, then compares the admission body, the interaction path and body, and the printed text
 * exactly. expect_refused checks the error code and exit code, and that the platform recorded no
 * request at all. The model tests read the `--request-timeout-ms` claims out of the help page's
 * prose and hold the command to them, so the page and the behaviour must change together.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "support/core_platform.hpp"
#include "support/printed_table.hpp"
#include "support/temp_dir.hpp"
#include "support/words.hpp"

// Whole `branch` invocations that reach the Core engine of the session's branch: SQL runs and
// batches, gateway and invoke requests, raw interactions and the System Model read, against
// the fake platform playing both the platform (session, admission) and Core.
namespace velmora::branch_core_test {
namespace {

using testing::joined;

using testing::Answer;
using testing::CoreHome;
using testing::RecordedRequest;
using Invocation = testing::Run;
using Words = std::vector<std::string>;

// `velmora --session s1 branch <words>`.
Invocation branch(CoreHome& core, Words words) {
  // The global `--session s1` goes before `branch`, so callers pass only the words after `branch`
  // and every call selects the session the fake platform serves.
  words.insert(words.begin(), {"--session", "s1", "branch"});
  return core.home.run(std::move(words));
}

// What one invocation sent: the admission body and the interaction it admitted.
struct Sent {
  std::string admission;
  RecordedRequest interaction;
};

// Walks every recorded request in order, and later matches overwrite earlier ones, so the last
// admission and the last interaction are kept. When nothing matches, the fields stay
// default-constructed, for example an empty admission string.
Sent sent(const CoreHome& core) {
  Sent out;
  for (const auto& r : core.platform.requests()) {
    if (r.path == CoreHome::admission_path()) out.admission = r.body;
    if (r.path.starts_with("/v1/interaction/")) out.interaction = r;
  }
  return out;
}

// Builds the expected admission text byte for byte: admitted("sql", "read") gives
// {"channels":["sql"],"lane":"read"}, and limits `{"max_rows":5}` append ,"limits":{"max_rows":5}
// before the closing brace. The limits are spliced in as raw text, so they must already be compact
// JSON in the expected member order.
std::string admitted(std::string_view channel, std::string_view lane, std::string_view limits = "") {
  std::string out = R"({"channels":[")" + std::string(channel) + R"("],"lane":")" +
                    std::string(lane) + "\"";
  if (!limits.empty()) out += R"(,"limits":)" + std::string(limits);
  return out + "}";
}

// One invocation against a branch whose Core answers on `route`.
struct Case {
  Words words;
  std::string route;
  std::string admission;
  std::string body;
  std::string stdin_text;
};

void expect_sent(const Case& c) {
  // A fresh CoreHome per case keeps recorded requests from one case out of the next.
  CoreHome core;
  core.serve_interaction(c.route, CoreHome::lean_answer());
  core.home.sys.stdin_text = c.stdin_text;
  Invocation run = branch(core, c.words);
  EXPECT_EQ(run.exit_code, 0) << joined(c.words) << run.text;
  // The output must be Core's answer body plus one newline, which means the client passes it
  // through rather than reformatting it.
  EXPECT_EQ(run.text, CoreHome::lean_answer().body + "\n") << joined(c.words);
  Sent s = sent(core);
  EXPECT_EQ(s.admission, c.admission) << joined(c.words);
  EXPECT_EQ(s.interaction.path, CoreHome::interaction_path(c.route)) << joined(c.words);
  EXPECT_EQ(s.interaction.body, c.body) << joined(c.words);
  // A request the fake platform did not expect would show up here, so a wrong route or an extra
  // call fails the case.
  EXPECT_TRUE(core.platform.unexpected().empty()) << joined(c.words);
}

// A local failure: its code and exit code, and nothing sent at all.
void expect_refused(const Words& words, std::string_view code, int exit_code,
                    const std::string& stdin_text = "") {
  // No route is served and the request list must stay empty, so even the session lookup must not
  // happen. The refusal has to come from local checks made before any transport.
  CoreHome core;
  core.home.sys.stdin_text = stdin_text;
  Invocation run = branch(core, words);
  EXPECT_EQ(run.at({"error", "code"}), code) << joined(words) << run.text;
  EXPECT_EQ(run.exit_code, exit_code) << joined(words);
  EXPECT_TRUE(core.platform.requests().empty()) << joined(words);
}

// Writes in binary mode so bytes such as "\r\n" reach the file unchanged, and returns the full
// path for the `--*-file` options. The files live only as long as `dir`, so a Files object must
// outlive the invocations that read it.
struct Files {
  test_support::TempDir dir;

  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
};

// The file case keeps the trailing "\n" in "sql", so file content is sent untrimmed. The
// parameters case checks that an int8 above 2^53 (9007199254740993) and non-ASCII text survive
// exactly, and that `--write` moves the lane from read to write. Bodies put "parameters" before
// "sql", with an empty array when none are given.
TEST(BranchSql, RunFromTextFileAndParametersOnEachLane) {
  Files f;
  std::string file = f.write("q.sql", "SELECT 1\n");
  const Case cases[] = {
      {{"sql", "run", "SELECT 1"}, "sql", admitted("sql", "read"),
       R"({"parameters":[],"sql":"SELECT 1"})"},
      {{"sql", "run", "--sql-file", file}, "sql", admitted("sql", "read"),
       R"({"parameters":[],"sql":"SELECT 1\n"})"},
      {{"sql", "run", "select $1, $2", "--params-json",
        R"([{"sql_type":"int8","value":9007199254740993},{"sql_type":"text","value":"é"}])", "--write"},
       "sql", admitted("sql", "write"),
       R"({"parameters":[{"sql_type":"int8","value":9007199254740993},{"sql_type":"text","value":"é"}],"sql":"select $1, $2"})"},
  };
  for (const auto& c : cases) expect_sent(c);
}

// Whitespace in the stdin object is dropped in the compact body. Both JSONL sources, the file with
// "\r\n" and an empty line and stdin ("-") with a whitespace-only line, collapse to the same two
// statements A then B.
TEST(BranchSql, BatchFromEachSource) {
  Files f;
  std::string object = f.write("batch.json", R"({"statements":[{"sql":"F"}]})");
  std::string lines = f.write("batch.jsonl", "{\"sql\":\"A\"}\r\n\n{\"sql\":\"B\"}");
  const std::string ab = R"({"statements":[{"sql":"A"},{"sql":"B"}]})";
  const Case cases[] = {
      {{"sql", "batch", "--batch-json", R"({"statements":[{"sql":"J"}]})"}, "batch",
       admitted("sql", "read"), R"({"statements":[{"sql":"J"}]})"},
      {{"sql", "batch", "--batch-file", object, "--write"}, "batch", admitted("sql", "write"),
       R"({"statements":[{"sql":"F"}]})"},
      {{"sql", "batch", "--batch-stdin"}, "batch", admitted("sql", "read"),
       R"({"statements":[{"sql":"S"}]})", R"({"statements": [{"sql": "S"}]})"},
      {{"sql", "batch", "--batch-jsonl", lines}, "batch", admitted("sql", "read"), ab},
      {{"sql", "batch", "--batch-jsonl", "-"}, "batch", admitted("sql", "read"), ab,
       "{\"sql\": \"A\"}\n   \n{\"sql\": \"B\"}\n"},
  };
  for (const auto& c : cases) expect_sent(c);
}

TEST(BranchSql, BadInputIsRefusedBeforeAnythingIsSent) {
  // Each of these local refusals exits 2. A whitespace-only SQL argument counts as missing.
  expect_refused({"sql", "run", "  "}, "sql_required", 2);
  expect_refused({"sql", "run", "SELECT 1", "--sql-file", "/nonexistent"}, "sql_source_required", 2);
  expect_refused({"sql", "run", "SELECT 1", "--params-json", "{}"}, "parameters_invalid", 2);
  expect_refused({"sql", "batch", "--batch-json", "[]"}, "batch_invalid", 2);
  expect_refused({"sql", "batch"}, "batch_required", 2);
  expect_refused({"sql", "batch", "--batch-json", "{}", "--metadata-json", "{}"},
                 "batch_metadata_unsupported", 2);

  // A bad JSON line names its line, counting blank lines.
  CoreHome core;
  core.home.sys.stdin_text = "{\"sql\":\"A\"}\n\n{\"sql\":\n";
  Invocation run = branch(core, {"sql", "batch", "--batch-jsonl", "-"});
  EXPECT_EQ(run.at({"error", "code"}), "jsonl_input_invalid");
  EXPECT_EQ(run.at({"error", "details", "line"}), "3");
  EXPECT_EQ(run.at({"error", "details", "source"}), "stdin");
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_TRUE(core.platform.requests().empty());
}

TEST(BranchSql, BareGroupsPrintTheirHelpWithoutASession) {
  // A bare Home carries no session, yet a group named without a subcommand prints a help page
  // starting "# " and exits 0.
  testing::Home home;
  for (const Words& words : {Words{"branch", "sql"}, Words{"branch", "gateway"}}) {
    Invocation run = home.run(words);
    EXPECT_EQ(run.exit_code, 0) << joined(words);
    EXPECT_TRUE(run.text.starts_with("# ")) << run.text.substr(0, 80);
  }
}

TEST(BranchSql, ALargeResultPassesThroughUnchanged) {
  // About 6 MiB of rows whose numbers no double could hold.
  std::string rows = "[";
  // Rows are appended until the text reaches 6 MiB. Integers beyond double precision, 1e-400,
  // -0.0, 1.0 and escapes would all change if the answer were parsed and written again, so byte
  // equality shows the body is passed through untouched.
  for (int i = 0; rows.size() < 6 * 1024 * 1024; ++i) {
    if (i) rows += ",";
    rows += R"({"id":)" + std::to_string(i) +
            R"(,"big":123456789012345678901234567890,"exact":0.10000000000000000000000001,)"
            R"("tiny":1e-400,"one":1.0,"neg":-0.0,"text":"row \u00e9\n"})";
  }
  rows += "]";
  Answer answer = CoreHome::lean_answer(R"({"rows":)" + rows + "}");
  // Core's own spacing and member order are kept too.
  answer.body.insert(1, " ");
  ASSERT_GT(answer.body.size(), 6u * 1024 * 1024);
  ASSERT_LT(answer.body.size(), 9u * 1024 * 1024);

  CoreHome core;
  core.serve_interaction("sql", answer);
  Invocation run = branch(core, {"sql", "run", "select * from big"});
  EXPECT_EQ(run.exit_code, 0);
  // The size check fails with a short message. EXPECT_TRUE on the full comparison avoids gtest
  // printing megabytes of text when it fails.
  EXPECT_EQ(run.text.size(), answer.body.size() + 1);
  EXPECT_TRUE(run.text == answer.body + "\n");
}

// invoke and gateway execute with kind "operation" both reach the exec route on the write lane
// with the same body. `--system orders` with key "place" gives "orders.place", and
// `--execution-lane privileged` raises the lane. The sql kind ignores the surface key and sends
// its input as the SQL body. Other kinds use their own channel, with "mutation" admitted on write
// even for action read. Without input the body is "{}", and `--limits-json` lands in the
// admission.
TEST(BranchGateway, InvokeAndGatewayExecuteChooseTheirRouteBySurfaceKind) {
  const std::string place =
      R"({"identity":{"kind":"current","operation_key":"orders.place"},"input":{"qty":3}})";
  const Case cases[] = {
      {{"invoke", "orders.place", "--input-json", R"({"qty":3})"}, "exec",
       admitted("exec", "write"), place},
      {{"gateway", "execute", "--surface-kind", "operation", "--surface-key", "orders.place",
        "--action", "invoke", "--input-json", R"({"qty":3})"},
       "exec", admitted("exec", "write"), place},
      {{"invoke", "place", "--system", "orders", "--input-stdin", "--execution-lane", "privileged"},
       "exec", admitted("exec", "privileged"), place, R"({"qty":3})"},
      {{"gateway", "execute", "--surface-kind", "sql", "--surface-key", "ignored", "--action",
        "read", "--input-json", R"({"sql":"select 1","parameters":[]})"},
       "sql", admitted("sql", "read"), R"({"parameters":[],"sql":"select 1"})"},
      {{"gateway", "execute", "--surface-kind", "mutation", "--surface-key", "k", "--action", "read"},
       "mutation", admitted("mutation", "write"), "{}"},
      {{"gateway", "execute", "--surface-kind", "query", "--surface-key", "k", "--action", "read"},
       "query", admitted("query", "read"), "{}"},
      {{"gateway", "execute", "--surface-kind", "ontology", "--surface-key", "k", "--action", "write"},
       "ontology", admitted("ontology", "write"), "{}"},
      {{"gateway", "execute", "--surface-kind", "disclosure", "--surface-key", "k", "--action",
        "read", "--limits-json", R"({"max_rows":5})"},
       "disclosure", admitted("disclosure", "read", R"({"max_rows":5})"), "{}"},
  };
  for (const auto& c : cases) expect_sent(c);
}

TEST(BranchGateway, IdempotencyKeyTravelsOnlyWhereItIsAccepted) {
  CoreHome core;
  core.serve_interaction("exec", CoreHome::lean_answer());
  // A key the exec route accepts travels as the "idempotency-key" header and nowhere in the body.
  Invocation run = branch(core, {"invoke", "orders.place", "--idempotency-key", "order-0001"});
  EXPECT_EQ(run.exit_code, 0) << run.text;
  EXPECT_EQ(sent(core).interaction.header("idempotency-key"), "order-0001");

  CoreHome without;
  without.serve_interaction("exec", CoreHome::lean_answer());
  ASSERT_EQ(branch(without, {"invoke", "orders.place"}).exit_code, 0);
  // Without the option no header is sent at all, not even an empty one.
  EXPECT_FALSE(sent(without).interaction.header("idempotency-key"));

  // "short-7" is refused on exec, and on the sql surface even "order-0001", which exec accepts, is
  // refused. Either way nothing is sent.
  expect_refused({"invoke", "orders.place", "--idempotency-key", "short-7"},
                 "idempotency_key_invalid", 2);
  expect_refused({"gateway", "execute", "--surface-kind", "sql", "--surface-key", "k", "--action",
                  "read", "--idempotency-key", "order-0001"},
                 "idempotency_key_invalid", 2);
}

TEST(BranchGateway, LocalChecksComeFirstAndInTheirOrder) {
  // The input before the surface; the action before the definition file.
  expect_refused({"gateway", "execute", "--surface-kind", "bogus", "--surface-key", "k",
                  "--action", "read", "--input-json", "[1]"},
                 "gateway_input_invalid", 2);
  expect_refused({"gateway", "execute", "--surface-kind", "bogus", "--surface-key", "k",
                  "--action", "read"},
                 "gateway_surface_invalid", 2);
  expect_refused({"gateway", "execute", "--surface-kind", "query", "--surface-key", "k",
                  "--action", "invoke", "--operation-definition-file", "/nonexistent"},
                 "gateway_action_invalid", 2);
  expect_refused({"gateway", "execute", "--surface-kind", "query", "--surface-key", "k",
                  "--action", "read", "--operation-definition-file", "/nonexistent"},
                 "exec_identity_unsupported", 2);
  expect_refused({"invoke", "notes.add", "--operation-definition-file", "/nonexistent"},
                 "json_input_read_failed", 3);
  expect_refused({"invoke", "notes.add", "--limits-json", "{} x"}, "limits_invalid", 2);

  // Without a credential or a session the local checks still speak first; only a valid
  // request reaches the transport, which then asks for the credential.
  testing::Home home;
  // No session is given here. Invalid input is still reported by its own code, while a valid
  // request gets as far as the transport and fails with auth_required.
  Invocation local = home.run({"branch", "invoke", "add", "--input-json", "[]"});
  EXPECT_EQ(local.at({"error", "code"}), "gateway_input_invalid");
  Invocation session = home.run({"branch", "invoke", "add"});
  EXPECT_EQ(session.at({"error", "code"}), "auth_required");
}

TEST(BranchInteraction, EachLaneAndTheBodyAsWritten) {
  Files f;
  std::string body = f.write("exec.json", R"({"identity":{"kind":"current","operation_key":"x"},"input":{}})");
  // `--body-json` is rewritten compactly with "parameters" first, and `--lane` picks the lane. The
  // "query/describe" route is admitted on the disclosure channel.
  const Case cases[] = {
      {{"interaction", "sql", "--body-json", R"({"sql": "select 1", "parameters": []})"}, "sql",
       admitted("sql", "read"), R"({"parameters":[],"sql":"select 1"})"},
      {{"interaction", "exec", "--lane", "write", "--body-file", body}, "exec",
       admitted("exec", "write"), R"({"identity":{"kind":"current","operation_key":"x"},"input":{}})"},
      {{"interaction", "query/describe", "--lane", "privileged", "--body-stdin"}, "query/describe",
       admitted("disclosure", "privileged"), R"({"type":"orders"})", R"({"type":"orders"})"},
  };
  for (const auto& c : cases) expect_sent(c);

  CoreHome core;
  core.serve_interaction("ontology", CoreHome::lean_answer());
  // On the ontology route a key containing ':' and '_' is accepted and sent as the header.
  Invocation run = branch(core, {"interaction", "ontology", "--idempotency-key", "onto:key_1",
                          "--body-json", "{}"});
  EXPECT_EQ(run.exit_code, 0) << run.text;
  EXPECT_EQ(sent(core).interaction.header("idempotency-key"), "onto:key_1");
  EXPECT_EQ(run.text, CoreHome::lean_answer().body + "\n");
}

TEST(BranchInteraction, RefusalsSendNothing) {
  // sql and query/explain refuse any idempotency key. A missing body and a non-object body have
  // their own codes, and the route name is case-sensitive, so "Sql" is a usage error.
  expect_refused({"interaction", "sql", "--idempotency-key", "abcd1234", "--body-json", "{}"},
                 "idempotency_key_invalid", 2);
  expect_refused({"interaction", "query/explain", "--idempotency-key", "abcd1234", "--body-json", "{}"},
                 "idempotency_key_invalid", 2);
  expect_refused({"interaction", "sql"}, "body_required", 2);
  expect_refused({"interaction", "sql", "--body-json", "[]"}, "body_invalid", 2);
  expect_refused({"interaction", "Sql", "--body-json", "{}"}, "cli_usage_invalid", 2);
}

TEST(BranchModel, ReadSendsTheDisclosureWithLimitsOnlyForABudget) {
  const std::string limits = R"({"max_bytes":8388608,"max_rows":10000,"max_statements":64,"timeout_ms":120000})";
  // Without `--request-timeout-ms` the admission carries no limits. With 120000 it carries
  // timeout_ms beside the three fixed bounds, written with keys in alphabetical order.
  const Case cases[] = {
      {{"model", "read", "--body-json", "{}"}, "disclosure", admitted("disclosure", "read"), "{}"},
      {{"model", "read", "--request-timeout-ms", "120000", "--body-stdin"}, "disclosure",
       admitted("disclosure", "read", limits), R"({"systems":["notes"]})", R"({"systems":["notes"]})"},
  };
  for (const auto& c : cases) expect_sent(c);
}

// What `help system-model` says of `--request-timeout-ms`, read from its bullets.
struct BudgetClaims {
  std::uint64_t least = 0, most = 0;
  std::string key;                      // the limit it becomes, as "timeout_ms"
  std::set<std::string> bounded;        // what the fixed bounds beside it bound
  std::string without;                  // what "Without the option ..." says
  std::chrono::seconds client_budget{}; // what each request of the read keeps
};

// Reads the range from "`--request-timeout-ms` (least to most)", then the key and the list of
// bounded things, then the "Without the option" clause, then the client's per-request seconds. The
// list is split into words: "bytes, rows and statements" becomes {bytes, rows, statements}.
BudgetClaims budget_claims(const std::string& text) {
  BudgetClaims c;
  const std::string option = "`--request-timeout-ms` (";
  c.least = testing::count_after(text, option, "to ");
  c.most = testing::count_after(text, option + std::to_string(c.least) + " to ", ")");
  const std::smatch limits = testing::sentence(
      text, R"re(\) asks Core to bound the read: the admission carries it as "([a-z_]+)" among Core's execution limits, beside fixed bounds on ([a-z, ]+)\. )re");
  if (limits.size() == 3) {
    c.key = limits[1];
    const std::string list = std::regex_replace(limits[2].str(), std::regex(",? and |, "), " ");
    std::istringstream words(list);
    for (std::string word; words >> word;) c.bounded.insert(word);
  }
  const std::smatch without = testing::sentence(text, R"(Without the option ([a-z ]+), and Core's own apply\.)");
  if (without.size() == 2) c.without = without[1];
  testing::sentence(text, "The option does not change how long the client waits: each request of the read, the one to Core included, ");
  c.client_budget = std::chrono::seconds(testing::count_after(text, "Core included, gives up after ", "s whatever its value"));
  return c;
}

// The bullets of `help system-model` on `--request-timeout-ms`, read from the page: a value
// within its bounds goes to Core with the admission under the key the page names, beside the
// fixed bounds it lists; without the option no limits go; one past the bounds is refused before
// anything is sent; and every request of the read plans the client's own budget whatever the
// value.
TEST(BranchModel, TheBudgetOptionLimitsCoreAndNotTheClient) {
  // This CoreHome only reads the help page and is gone before the runs below record anything.
  std::string text;
  {
    CoreHome core;
    text = testing::prose(core.home.run({"help", "system-model"}).text);
  }
  const BudgetClaims claims = budget_claims(text);
  ASSERT_EQ(claims.without, "no limits are sent") << "a sentence the test does not know";
  std::set<std::string> keys = {claims.key};
  // The expected limit keys are the budget key plus "max_" before each bounded word, for example
  // "rows" gives "max_rows".
  for (const std::string& bound : claims.bounded) keys.insert("max_" + bound);

  std::optional<std::string> fixed;  // the bounds beside the budget, the same whatever it is
  // Three runs: no option, the least value and the most value. Limits must appear exactly when the
  // option is given, with exactly the expected key set and the budget written as the given number.
  for (const std::optional<std::uint64_t> ms : {std::optional<std::uint64_t>(), std::optional(claims.least),
                                                std::optional(claims.most)}) {
    Words words = {"model", "read", "--body-json", "{}"};
    if (ms) words.insert(words.end(), {"--request-timeout-ms", std::to_string(*ms)});
    SCOPED_TRACE(joined(words));
    CoreHome core;
    core.serve_interaction("disclosure", CoreHome::lean_answer());
    Invocation run = branch(core, words);
    EXPECT_EQ(run.exit_code, 0) << run.text;
    const auto admission = json::parse(sent(core).admission);
    ASSERT_TRUE(admission.has_value());
    const json::Value* limits = admission->find("limits");
    ASSERT_EQ(limits != nullptr, ms.has_value()) << sent(core).admission;
    if (ms) {
      json::Value others = *limits;
      std::set<std::string> sent_keys;
      for (const auto& [key, value] : limits->as_object()) sent_keys.insert(key);
      EXPECT_EQ(sent_keys, keys);
      const json::Value* budget = limits->find(claims.key);
      ASSERT_NE(budget, nullptr);
      EXPECT_EQ(json::write_compact(*budget), std::to_string(*ms));
      others.erase(claims.key);
      // The first run with limits records the other bounds, and every later run must send the same
      // text whatever the budget.
      if (!fixed) fixed = json::write_compact(others);
      EXPECT_EQ(json::write_compact(others), *fixed) << "the other bounds follow the budget";
    }
    // Whatever the option's value, every recorded request must have planned the same client budget
    // the page states, one entry per request.
    EXPECT_EQ(core.home.sys.request_budgets,
              std::vector<std::chrono::nanoseconds>(core.platform.requests().size(), claims.client_budget));
  }

  const std::string refusal = "A value outside the range fails with ";
  // The page must claim exactly one refusal form. Its first quoted word is the expected error
  // code, and its exit cell is parsed with stoi. One below least and one above most must both be
  // refused with them.
  const auto refused = testing::cases_of(testing::claimed_cell(text, refusal));
  ASSERT_EQ(refused.size(), 1u);
  testing::sentence(text, refusal + "\"[a-z_]+\" \\(exit code \\d+\\) before anything is sent\\.");
  for (const std::uint64_t ms : {claims.least - 1, claims.most + 1})
    expect_refused({"model", "read", "--body-json", "{}", "--request-timeout-ms", std::to_string(ms)},
                   *testing::quoted_words(refused.front().form).begin(), std::stoi(refused.front().exit));
}

// `branch model read --help` prints the option's line of the reference and the page in one
// answer: the line must say what the page says, the bounds, the key Core receives and what goes
// without the option, and never speak of a client timeout or a default the page denies.
TEST(BranchModel, TheReferenceLineOfTheBudgetSaysWhatThePageSays) {
  CoreHome core;
  const Invocation help = core.home.run({"branch", "model", "read", "--help"});
  ASSERT_EQ(help.exit_code, 0);
  // The help output is the option reference followed by the page from "## Conceptual guidance" on.
  // The page part is parsed with the same budget_claims.
  const std::size_t guidance = help.text.find("\n## Conceptual guidance\n");
  ASSERT_NE(guidance, std::string::npos) << help.text;
  const std::string reference = help.text.substr(0, guidance);
  const BudgetClaims claims = budget_claims(testing::prose(help.text.substr(guidance)));

  const std::string lead = "- `[--request-timeout-ms <REQUEST_TIMEOUT_MS>]` — optional; ";
  const std::size_t at = reference.find(lead);
  ASSERT_NE(at, std::string::npos) << reference;
  // Takes the rest of the option's line after the lead, up to the next newline.
  const std::string line = reference.substr(at + lead.size(), reference.find('\n', at) - at - lead.size());
  const std::smatch m =
      testing::sentence(line, R"re(^Core's time limit for the read in milliseconds, sent as "([a-z_]+)" \((\d+)–(\d+); without it ([a-z ]+)\)$)re");
  ASSERT_EQ(m.size(), 5u) << line;
  EXPECT_EQ(m[1].str(), claims.key);
  EXPECT_EQ(m[2].str(), std::to_string(claims.least));
  EXPECT_EQ(m[3].str(), std::to_string(claims.most));
  EXPECT_EQ(m[4].str(), claims.without);
}

TEST(BranchModel, TheBudgetIsCheckedBeforeTheBody) {
  // These bad values are refused even when the body is missing or invalid, so the budget is
  // checked before the body.
  expect_refused({"model", "read", "--request-timeout-ms", "999"}, "request_timeout_invalid", 2);
  expect_refused({"model", "read", "--request-timeout-ms=-1", "--body-json", "[]"},
                 "request_timeout_invalid", 2);
  expect_refused({"model", "read", "--request-timeout-ms", "900001"}, "request_timeout_invalid", 2);
  expect_refused({"model", "read"}, "system_model_request_required", 2);
  expect_refused({"model", "read", "--body-json", "[]"}, "system_model_request_invalid", 2);

  testing::Home home;
  // Unlike bare sql and gateway, a bare `branch model` prints no help. It exits 69 with
  // command_not_implemented and names the command in both its spaced and its dotted form.
  Invocation bare = home.run({"branch", "model"});
  EXPECT_EQ(bare.exit_code, 69);
  EXPECT_EQ(bare.at({"error", "code"}), "command_not_implemented");
  EXPECT_EQ(bare.at({"error", "details", "command"}), "branch model");
  EXPECT_EQ(bare.at({"meta", "client", "command_id"}), "branch.model");
}

}  // namespace
}  // namespace velmora::branch_core_test
