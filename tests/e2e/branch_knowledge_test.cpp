/*
 * Runs `branch knowledge` through the whole CLI home and checks both the printed text and the
 * requests the fake platform recorded. knowledge() builds the command line, and exec_body builds
 * the expected Exec interaction body from an operation key and compact input. The table-driven
 * tests make a fresh CoreHome for each case, so each request list starts empty and any request
 * outside the served route shows up in unexpected().
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/core_platform.hpp"
#include "support/words.hpp"

// Whole `branch knowledge` invocations: each Knowledge operation as one Exec interaction on
// the Core route "exec" with its exact body and admission lane, the page rule and the other
// local checks that send nothing, and the hints added to a denied or missing operation.
namespace velmora::branch_knowledge_test {
namespace {

using testing::Answer;
using testing::CoreHome;
using testing::joined;
using testing::Words;

// The family words go in first and the session flag is then put before them. The final line reads
// --session s1 branch knowledge followed by the case's words, so the session is a global flag
// ahead of the family word.
testing::Run knowledge(CoreHome& core, Words words, bool with_session = true) {
  words.insert(words.begin(), {"branch", "knowledge"});
  if (with_session) words.insert(words.begin(), {"--session", "s1"});
  return core.home.run(std::move(words));
}

// The input is spliced in raw, so it must already be compact JSON. For example
// exec_body("knowledge.browse", R"({"input":{}})") gives
// {"identity":{"kind":"current","operation_key":"knowledge.browse"},"input":{"input":{}}}. That
// double "input" is the wrapped shape most operations use.
std::string exec_body(std::string_view key, std::string_view input) {
  return R"({"identity":{"kind":"current","operation_key":")" + std::string(key) +
         R"("},"input":)" + std::string(input) + "}";
}

struct Case {
  Words words;
  std::string key;
  std::string lane;
  std::string input;  // the interaction's "input", compact
  // Empty except for the publish-from-stdin case, which is the only one that reads stdin.
  std::string stdin_text = "";
};

TEST(BranchKnowledge, EachOperationSendsItsExactExecBody) {
  CoreHome files;
  const auto body_file = files.home.dir / "publish.json";
  // The file is written before the table, which needs its path. Its keys are out of order, and the
  // body sent has them sorted: document_key, filesystem_id, revision.
  std::ofstream(body_file) << R"({"document_key":"d","revision":3,"filesystem_id":"f"})";
  // The search query is trimmed ("  policy " becomes "policy"). Repeated --fields are joined and
  // split on commas, giving three fields, while --tag "a,b" stays one tag. Paging defaults to
  // limit 25 and offset 0, related defaults to limit 8 and accepts 0, a document key keeps its
  // spaces, and --body-json keys are sorted.
  const Case cases[] = {
      {{"search", "  policy ", "--fields", "name,tags", "--fields", "body", "--tag", "a,b"},
       "knowledge.search", "read",
       R"({"input":{"fields":["name","tags","body"],"limit":25,"offset":0,"query":"policy","tags":["a,b"]}})"},
      {{"search", "q", "--cursor", "c1", "--offset", "50", "--limit", "10", "--category", " cat ",
        "--origin", "native", "--audience", "dev", "--locale", "en"},
       "knowledge.search", "read",
       R"({"input":{"audience":"dev","category_key":"cat","cursor":"c1","limit":10,"locale":"en","offset":50,"origin_kind":"native","query":"q"}})"},
      {{"browse"}, "knowledge.browse", "read", R"({"input":{"limit":25,"offset":0}})"},
      {{"browse", "--limit", "100", "--offset", "9900"}, "knowledge.browse", "read",
       R"({"input":{"limit":100,"offset":9900}})"},
      {{"read", " key "}, "knowledge.read", "read", R"({"input":{"document_key":" key "}})"},
      {{"related", "k"}, "knowledge.related", "read", R"({"input":{"document_key":"k","limit":8}})"},
      {{"related", "k", "--limit", "0"}, "knowledge.related", "read",
       R"({"input":{"document_key":"k","limit":0}})"},
      {{"categories"}, "knowledge.categories", "read", R"({"input":{}})"},
      {{"access-labels"}, "knowledge.access-labels", "read", R"({"input":{}})"},
      {{"category", "create", "--body-json", R"({"z":1,"a":2})"}, "knowledge.category.create",
       "write", R"({"input":{"a":2,"z":1}})"},
      {{"document", "archive", "d"}, "knowledge.document.archive", "write",
       R"({"input":{"document_key":"d"}})"},
      // Publication and reconciliation take their input unwrapped.
      {{"document", "publish", "--body-file", body_file.string()},
       "knowledge.document.publish-from-file", "write",
       R"({"document_key":"d","filesystem_id":"f","revision":3})"},
      {{"document", "publish", "--body-stdin"}, "knowledge.document.publish-from-file", "write",
       R"({"document_key":"e"})", R"({"document_key": "e"})"},
      {{"reconcile"}, "knowledge.release.reconcile", "write", "{}"},
  };
  for (const auto& c : cases) {
    CoreHome core;
    core.serve_interaction("exec", CoreHome::lean_answer());
    core.home.sys.stdin_text = c.stdin_text;
    auto run = knowledge(core, c.words);
    EXPECT_EQ(run.exit_code, 0) << joined(c.words) << run.text;
    // The answer is printed exactly as served, plus a newline.
    EXPECT_EQ(run.text, CoreHome::lean_answer().body + "\n") << joined(c.words);
    std::string admission;
    testing::RecordedRequest interaction;
    for (const auto& r : core.platform.requests()) {
      if (r.path == CoreHome::admission_path()) admission = r.body;
      if (r.path == CoreHome::interaction_path("exec")) interaction = r;
    }
    // All operations use the exec channel. Category, document and reconcile operations are
    // admitted on the write lane, and the others on the read lane.
    EXPECT_EQ(admission, R"({"channels":["exec"],"lane":")" + c.lane + "\"}") << joined(c.words);
    EXPECT_EQ(interaction.compact_body(), exec_body(c.key, c.input)) << joined(c.words);
    // No idempotency key is sent, even for writes.
    EXPECT_FALSE(interaction.header("idempotency-key")) << joined(c.words);
    EXPECT_TRUE(core.platform.unexpected().empty()) << joined(c.words);
  }
}

TEST(BranchKnowledge, LocalChecksComeFirstAndSendNothing) {
  struct Refused {
    Words words;
    const char* code;
    const char* message;
    int exit_code = 2;
  };
  // The page rule requires limit to be from 1 to 100 and offset plus limit to be at most 10,000.
  // For example, offset 9900 with limit 100 reaches 10,000 and passes, offset 9901 with limit 100
  // reaches 10,001 and is refused, and the pair of 4294967295 values is refused too.
  const char* page = "Knowledge pagination must stay within the first 10,000 authorized results";
  const Refused cases[] = {
      {{"browse", "--limit", "100", "--offset", "9901"}, "knowledge_page_invalid", page},
      {{"browse", "--offset", "10000", "--limit", "1"}, "knowledge_page_invalid", page},
      {{"browse", "--offset", "99999"}, "knowledge_page_invalid", page},
      {{"browse", "--limit", "0"}, "knowledge_page_invalid", page},
      {{"browse", "--limit", "101"}, "knowledge_page_invalid", page},
      {{"browse", "--limit", "4294967295", "--offset", "4294967295"}, "knowledge_page_invalid", page},
      {{"search", "   "}, "knowledge_argument_invalid", "Knowledge query must not be empty"},
      // The page is checked before the query, the filters in their order.
      {{"search", "   ", "--limit", "0"}, "knowledge_page_invalid", page},
      {{"browse", "--category", " ", "--origin", ""}, "knowledge_argument_invalid",
       "Knowledge category_key must not be empty"},
      {{"search", "q", "--cursor", "\n"}, "knowledge_argument_invalid",
       "Knowledge cursor must not be empty"},
      {{"category", "create"}, "knowledge_body_required",
       "Branch Knowledge writes require a JSON object body"},
      {{"document", "publish", "--body-json", "[1]"}, "knowledge_body_invalid",
       "Branch Knowledge write body must be a JSON object"},
      {{"document", "publish", "--body-stdin"}, "json_input_invalid", "JSON input is invalid", 3},
  };
  // Every refusal is checked with and without a session. Getting the same code both ways shows the
  // local checks run before the session check.
  for (bool with_session : {false, true}) {
    for (const auto& c : cases) {
      CoreHome core;
      auto run = knowledge(core, c.words, with_session);
      EXPECT_EQ(run.at({"error", "code"}), c.code) << joined(c.words) << run.text;
      EXPECT_EQ(run.at({"error", "message"}), c.message) << joined(c.words);
      EXPECT_EQ(run.exit_code, c.exit_code) << joined(c.words);
      EXPECT_TRUE(core.platform.requests().empty()) << joined(c.words);
    }
  }
  CoreHome core;
  // For a missing body, details.reason lists the three ways to give one.
  EXPECT_EQ(knowledge(core, {"category", "create"}).at({"error", "details", "reason"}),
            "provide --body-json, --body-file, or --body-stdin");
  // With valid arguments and no session, the missing session is what gets reported.
  EXPECT_EQ(knowledge(core, {"categories"}, false).at({"error", "code"}), "cli_session_required");
}

TEST(BranchKnowledge, DeniedOrMissingOperationsGetAHint) {
  const std::string denied_hint =
      "You may not invoke this Knowledge operation, or Knowledge isn't installed on this branch. "
      "`branch systems list` shows whether it is; see `velmora help branch knowledge`.";
  const std::string missing_hint =
      "Knowledge isn't installed on this branch, so `knowledge.search` doesn't exist here (or the "
      "installed Knowledge release doesn't configure it). Check `branch systems list`, and see "
      "`velmora help branch knowledge` for the prerequisite.";
  struct Hinted {
    Answer answer;
    std::string printed;  // "" when printed as received
    int exit_code;
  };
  // The "z" key comes after "details", so the expected output shows where the added hint lands
  // when keys are sorted.
  const std::string not_found_search =
      R"({"error":{"code":"interaction_operation_not_found","details":{"operation_key":"knowledge.search"},"z":1}})";
  // A denied operation gets the denied hint and exit 4. An existing hint is replaced, and the
  // whole answer is written again compact with sorted keys. A missing operation gets the missing
  // hint only when details.operation_key names this operation, "knowledge.search". A bare "search"
  // key, no details, or another error code is printed exactly as received, with exit 6.
  const Hinted cases[] = {
      {Answer::json(403, R"({ "error": {"hint": "old", "code": "interaction_operation_denied"}, "b": 1 })"),
       R"({"b":1,"error":{"code":"interaction_operation_denied","hint":")" + denied_hint + "\"}}\n", 4},
      {Answer::json(404, not_found_search),
       R"({"error":{"code":"interaction_operation_not_found","details":{"operation_key":"knowledge.search"},"hint":")" +
           missing_hint + R"(","z":1}})" "\n",
       6},
      {Answer::json(404, R"({"error":{"code":"interaction_operation_not_found","details":{"operation_key":"search"}}})"),
       "", 6},
      {Answer::json(404, R"({"error":{"code":"interaction_operation_not_found"}})"), "", 6},
      {Answer::json(409, R"({"error":{"code":"conflict"}})"), "", 6},
  };
  for (const auto& c : cases) {
    CoreHome core;
    core.serve_interaction("exec", c.answer);
    auto run = knowledge(core, {"search", "policy"});
    // An empty expected text means the body must come out unchanged.
    EXPECT_EQ(run.text, c.printed.empty() ? c.answer.body + "\n" : c.printed) << c.answer.body;
    EXPECT_EQ(run.exit_code, c.exit_code) << c.answer.body;
  }
}

// Uses a plain Home with no fake platform and no session. Each group page is still printed and
// starts with a Markdown heading.
TEST(BranchKnowledge, GroupsAlonePrintTheirPageWithoutASession) {
  testing::Home home;
  for (const Words& words : {Words{"branch", "knowledge"}, Words{"branch", "knowledge", "category"},
                             Words{"branch", "knowledge", "document"}}) {
    auto run = home.run(words);
    EXPECT_EQ(run.exit_code, 0) << joined(words);
    EXPECT_TRUE(run.text.starts_with("# ")) << run.text.substr(0, 60);
  }
}

}  // namespace
}  // namespace velmora::branch_knowledge_test
