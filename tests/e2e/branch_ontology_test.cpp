/*
 * Checks the `branch ontology` family by running whole command lines. ontology() prepends the
 * session flag and the family words, and interaction() picks the Core request out of the recorded
 * list. The query cases assert the route, the exact body, the client command-id header and the
 * read admission on the ontology channel. Other tests cover how statuses map to exit codes, the
 * help page, refusals raised before any request, and a predicate built from a stored answer with
 * no platform call.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/core_platform.hpp"
#include "support/temp_dir.hpp"
#include "support/words.hpp"

// Whole `branch ontology` query invocations against the fake platform playing both the
// platform (session, admission) and the branch's Core engine.
namespace velmora::branch_ontology_test {
namespace {

using testing::Answer;
using testing::CoreHome;
using testing::joined;
using testing::RecordedRequest;
using Words = std::vector<std::string>;

testing::Run ontology(CoreHome& core, Words words) {
  words.insert(words.begin(), {"--session", "s1", "branch", "ontology"});
  return core.home.run(std::move(words));
}

// Returns the first request under the interaction prefix, or nullopt when none was sent.
std::optional<RecordedRequest> interaction(const CoreHome& core) {
  for (const auto& r : core.platform.requests())
    if (r.path.starts_with("/v1/interaction/")) return r;
  return std::nullopt;
}

struct QueryCase {
  Words words;
  std::string route;
  std::string body;
  std::string command_id;
  // Set only by the --body-stdin case. The other cases leave it empty through aggregate
  // initialisation.
  std::string stdin_text;
};

TEST(BranchOntology, EachQuerySendsOneReadInteractionAndPrintsCoreAnswer) {
  test_support::TempDir dir;
  const std::string file = (dir / "agg.json").string();
  // The space and the number text 1.10 are there to show that the sent body drops whitespace but
  // keeps the number text as written.
  std::ofstream(file) << R"({"group": ["b"], "n": 1.10})";
  // The three model projections share the ontology/model route, keep entity text untouched (spaces
  // included) and send known as null when it is absent. Paths defaults to limit 5 and max_hops 4
  // and accepts limit 0. Prepare keeps a twenty-digit integer exactly.
  const QueryCase cases[] = {
      {{"facets", "K"}, "ontology/model", R"({"entities":["K"],"known":null,"projection":"facets"})",
       "branch.ontology.facets"},
      {{"relationships", " shop.Order ", "--known", "fp-1"}, "ontology/model",
       R"({"entities":[" shop.Order "],"known":"fp-1","projection":"relationships"})",
       "branch.ontology.relationships"},
      {{"traversals", "K"}, "ontology/model",
       R"({"entities":["K"],"known":null,"projection":"traversals"})", "branch.ontology.traversals"},
      {{"paths", "A", "B"}, "ontology/paths", R"({"from":"A","limit":5,"max_hops":4,"to":"B"})",
       "branch.ontology.paths"},
      {{"paths", "A", "B", "--max-hops", "2", "--limit", "0"}, "ontology/paths",
       R"({"from":"A","limit":0,"max_hops":2,"to":"B"})", "branch.ontology.paths"},
      {{"prepare", "--body-json", R"({"q": {"x": 12345678901234567890}})"}, "ontology/prepare",
       R"({"q":{"x":12345678901234567890}})", "branch.ontology.prepare"},
      {{"prepare", "--body-stdin"}, "ontology/prepare", R"({"a":1})", "branch.ontology.prepare",
       R"({"a": 1})"},
      {{"aggregate", "--body-file", file}, "ontology/aggregate", R"({"group":["b"],"n":1.10})",
       "branch.ontology.aggregate"},
  };
  // Keys are out of order on purpose, so the printed answer can show that order is kept.
  const std::string value = R"({"sections":{"z":1,"a":[true]}})";
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    CoreHome core;
    core.serve_interaction(c.route, CoreHome::lean_answer(value));
    core.home.sys.stdin_text = c.stdin_text;
    auto run = ontology(core, c.words);
    EXPECT_EQ(run.exit_code, 0) << run.text;
    // Printed exactly as Core sent it: key order and number texts kept.
    EXPECT_EQ(run.text, CoreHome::lean_answer(value).body + "\n");
    auto sent = interaction(core);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->path, CoreHome::interaction_path(c.route));
    EXPECT_EQ(sent->body, c.body);
    EXPECT_FALSE(sent->header("idempotency-key"));
    // The client command id header carries the dotted id of the command that ran.
    EXPECT_EQ(sent->header("x-velmora-client-command-id"), c.command_id);
    // Index 1 is the second recorded request, the admission, which comes right after the session
    // lookup.
    EXPECT_EQ(core.platform.requests()[1].body, R"({"channels":["ontology"],"lane":"read"})");
    EXPECT_TRUE(core.platform.unexpected().empty());
  }
}

TEST(BranchOntology, CoreRefusalsArePrintedWithTheExitCodeOfTheirStatus) {
  // Status 403 gives exit 4, and 404 and 500 both give exit 6. The error body is printed exactly
  // as received.
  for (const auto& [status, exit_code] : {std::pair{403, 4}, {404, 6}, {500, 6}}) {
    CoreHome core;
    const std::string body = R"({"error":{"code":"entity_unknown","message":"No such entity"}})";
    core.serve_interaction("ontology/model", Answer::json(status, body));
    auto run = ontology(core, {"facets", "Nope"});
    EXPECT_EQ(run.exit_code, exit_code) << status;
    EXPECT_EQ(run.text, body + "\n");
  }
}

TEST(BranchOntology, GroupAloneIsItsHelpPageAndSendsNothing) {
  CoreHome core;
  auto run = ontology(core, {});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(run.text.starts_with("{")) << run.text.substr(0, 80);
  EXPECT_NE(run.text.find("ontology"), std::string::npos);
  EXPECT_TRUE(core.platform.requests().empty());
}

TEST(BranchOntology, LocalRefusalsSendNothing) {
  // Missing or non-object bodies give exit 2. A body that does not parse or a file that cannot be
  // read gives exit 3. Missing positionals, a negative limit, a hop count past the unsigned 32-bit
  // range, a non-numeric route, the generate form shown and two body sources at once are usage
  // errors with exit 2.
  const std::pair<Words, std::pair<const char*, int>> cases[] = {
      {{"prepare"}, {"body_required", 2}},
      {{"aggregate", "--body-json", "[1]"}, {"body_invalid", 2}},
      {{"prepare", "--body-json", "{"}, {"json_input_invalid", 3}},
      {{"aggregate", "--body-file", "/nonexistent/x.json"}, {"json_input_read_failed", 3}},
      {{"facets"}, {"cli_usage_invalid", 2}},
      {{"paths", "A"}, {"cli_usage_invalid", 2}},
      {{"paths", "A", "B", "--limit", "-1"}, {"cli_usage_invalid", 2}},
      {{"paths", "A", "B", "--max-hops", "4294967296"}, {"cli_usage_invalid", 2}},
      {{"predicate", "--route", "x", "--body-json", "{}"}, {"cli_usage_invalid", 2}},
      {{"generate", "--entry", "e"}, {"cli_usage_invalid", 2}},
      {{"prepare", "--body-json", "{}", "--body-stdin"}, {"cli_usage_invalid", 2}},
  };
  for (const auto& [words, expected] : cases) {
    CoreHome core;
    auto run = ontology(core, words);
    EXPECT_EQ(run.at({"error", "code"}), expected.first) << joined(words);
    EXPECT_EQ(run.exit_code, expected.second) << joined(words);
    EXPECT_TRUE(core.platform.requests().empty()) << joined(words);
  }
}

// A stored paths answer with one path of one step, used as input to predicate.
constexpr std::string_view kPathsAnswer =
    R"({"binding":{"composition":"c1","ontology":"o1"},"from":{"key":"shop.Order"},"to":{"key":"geo.Region"},)"
    R"("paths":[{"steps":[{"from":{"key":"shop.Order"},"target":{"key":"geo.Region"},"traversal":"region"}]}]})";

TEST(BranchOntology, PredicateIsBuiltLocallyFromAStoredAnswer) {
  CoreHome core;
  // The answer is wrapped in a control and value envelope and read from stdin. The built predicate
  // takes its entity from the path's "from" key and its traversal from the step, copies the
  // binding, and is marked guidance_only.
  const std::string wrapped = R"({"control":{},"value":)" + std::string(kPathsAnswer) + "}";
  core.home.sys.stdin_text = wrapped;
  auto run = ontology(core, {"predicate", "--body-stdin", "--terminal-json", R"({"eq":["name","n"]})"});
  EXPECT_EQ(run.exit_code, 0) << run.text;
  EXPECT_EQ(json::write_compact(*run.find({"data"})),
            R"({"authority":"guidance_only","binding":{"composition":"c1","ontology":"o1"},"entity":"shop.Order",)"
            R"("predicate":{"kind":"related","predicate":{"eq":["name","n"]},"traversal":"region"}})");
  EXPECT_EQ(run.at({"meta", "client", "command_id"}), "branch.ontology.predicate");

  // The answer holds a single path, so route 1 is refused with ontology_route and exit 3.
  auto out_of_range = ontology(core, {"predicate", "--body-json", std::string(kPathsAnswer), "--route", "1"});
  EXPECT_EQ(out_of_range.at({"error", "code"}), "ontology_route");
  EXPECT_EQ(out_of_range.exit_code, 3);
  // A terminal that is not valid JSON is refused with predicate_json and exit 3.
  auto bad_terminal = ontology(core, {"predicate", "--body-json", std::string(kPathsAnswer), "--terminal-json", "nul"});
  EXPECT_EQ(bad_terminal.at({"error", "code"}), "predicate_json");
  EXPECT_EQ(bad_terminal.exit_code, 3);
  // None of the three predicate runs contacted the platform.
  EXPECT_TRUE(core.platform.requests().empty());
}

}  // namespace
}  // namespace velmora::branch_ontology_test
