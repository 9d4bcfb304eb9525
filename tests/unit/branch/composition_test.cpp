/*
 * Tests the `branch composition` command line and its executor helpers. Each parse goes through
 * the shared test helpers under the words "branch composition". They yield either a command id,
 * with " stdin" when the line reads standard input, or "error:" and the parser's error kind. The
 * path builders check that an operation id is a UUID form and escape it without normalising it.
 * `planning_status` reads the status from an answer, and `representation_headers` turns one exact
 * view into a header.
 */
#include "branch/composition.hpp"

#include <gtest/gtest.h>

#include "branch/composition_args.hpp"
#include "cli/args.hpp"
#include "support/command_line.hpp"
#include "support/words.hpp"

// The composition command line and the small helpers of its executor: operation paths, the
// planning status of an answer and the representation header.
namespace velmora::composition::composition_test {
namespace {

using testing::joined;

using Words = std::vector<std::string>;

// The words that lead every line under test.
const Words kComposition = {"branch", "composition"};

std::string outcome(const Words& words) { return testing::line_outcome(kComposition, words); }

// The matches of the command that runs for `velmora branch composition <words>`.
argparse::Matches read(const Words& words) {
  // value() throws when no command is chosen, so a line that fails to parse fails the test here.
  return testing::chosen_leaf(kComposition, words).value();
}

TEST(CompositionArgs, CommandIdsKeepHyphensAndUsageErrors) {
  const std::pair<Words, const char*> table[] = {
      {{}, "branch.composition.help"},
      {{"show"}, "branch.composition.show"},
      {{"model"}, "branch.composition.model"},
      {{"check-consumers", "--body-json", "{}"}, "branch.composition.check-consumers"},
      {{"foundation"}, "branch.composition.foundation"},
      {{"upgrade-foundation", "--body-stdin"}, "branch.composition.upgrade-foundation stdin"},
      {{"bootstrap"}, "branch.composition.bootstrap"},
      {{"resolve", "--body-file", "r.json"}, "branch.composition.resolve"},
      {{"plan", "--body-stdin", "--no-wait", "--view", "receipt-v1"}, "branch.composition.plan stdin"},
      {{"planning-status", "x", "--view", "full"}, "branch.composition.planning-status"},
      {{"planning-capacity"}, "branch.composition.planning-capacity"},
      {{"cancel-plan", "x"}, "branch.composition.cancel-plan"},
      {{"apply", "x", "--body-stdin"}, "branch.composition.apply stdin"},
      {{"status", "x"}, "branch.composition.status"},
      {{"detail", "x"}, "branch.composition.detail"},
      {{"review", "x"}, "branch.composition.review"},
      {{"abandon", "x"}, "branch.composition.abandon"},
      // Refused by the parser.
      {{"help"}, "error:unrecognized_subcommand"},
      {{"show", "x"}, "error:unknown_argument"},
      {{"bootstrap", "--body-json", "{}"}, "error:unknown_argument"},
      {{"status"}, "error:missing_required_argument"},
      {{"plan", "--view", "receipt"}, "error:invalid_value"},
      {{"planning-status", "x", "--view", "Receipt-v1"}, "error:invalid_value"},
      {{"cancel-plan", "x", "--view", "full"}, "error:unknown_argument"},
  };
  // Each outcome is compared with its wanted id or error, and the joined words label any failure.
  for (const auto& [words, wanted] : table) EXPECT_EQ(outcome(words), wanted) << joined(words);
}

TEST(CompositionArgs, ReadsBackEachGroup) {
  // The group's matches, not a leaf, come back for an empty line.
  EXPECT_EQ(read({}).name(), "composition");

  const auto planning = composition_args::PlanningArgs::from(read({"plan", "--body-json", "{}"}));
  // By default plan waits and uses the "full" view.
  EXPECT_FALSE(planning.no_wait);
  EXPECT_EQ(planning.view, "full");
  EXPECT_EQ(planning.body.body_json, "{}");

  const auto s = composition_args::PlanningStatusArgs::from(
      read({"planning-status", "ID", "--view", "receipt-v1"}));
  EXPECT_EQ(s.operation_id, "ID");
  EXPECT_EQ(s.view, "receipt-v1");

  // The id keeps its spaces at parse time, so it is checked only when a path is built.
  const auto a = composition_args::OperationBodyArgs::from(
      read({"apply", " ID ", "--body-file", "a.json"}));
  EXPECT_EQ(a.operation_id, " ID ");  // taken as typed
  EXPECT_EQ(a.body.body_file, "a.json");

}

TEST(CompositionPaths, TheIdTravelsAsTypedOnceItIsAUuid) {
  const std::string lower = "0192f3a4-5b6c-7d8e-9fa0-b1c2d3e4f5a6";
  // An empty suffix leaves the bare id path, and a suffix is appended as given.
  EXPECT_EQ(operation_path(lower, ""), "/operations/" + lower);
  EXPECT_EQ(operation_path(lower, "/detail"), "/operations/" + lower + "/detail");
  EXPECT_EQ(planning_path(lower, "/cancel"), "/planning/" + lower + "/cancel");
  EXPECT_EQ(planning_path(lower, ""), "/planning/" + lower);

  // Other forms of the same UUID are accepted and not normalised.
  EXPECT_EQ(operation_path("0192F3A4-5B6C-7D8E-9FA0-B1C2D3E4F5A6", ""),
            "/operations/0192F3A4-5B6C-7D8E-9FA0-B1C2D3E4F5A6");
  EXPECT_EQ(operation_path("0192f3a45b6c7d8e9fa0b1c2d3e4f5a6", "/apply"),
            "/operations/0192f3a45b6c7d8e9fa0b1c2d3e4f5a6/apply");
  // Braces and colons are percent-escaped, yet the id is sent in the form it was typed.
  EXPECT_EQ(planning_path("{" + lower + "}", ""), "/planning/%7B" + lower + "%7D");
  EXPECT_EQ(planning_path("urn:uuid:" + lower, ""), "/planning/urn%3Auuid%3A" + lower);
  EXPECT_EQ(planning_path("URN:UUID:" + lower, ""), "/planning/URN%3AUUID%3A" + lower);

  // A short, empty, padded, truncated, half-braced, extended or relative id is refused by both
  // builders with the same usage error.
  for (std::string bad : {std::string("123"), std::string(""), lower + " ", " " + lower,
                          lower.substr(1), "{" + lower, lower + "/x", std::string("../x")}) {
    for (auto result : {planning_path(bad, ""), operation_path(bad, "/apply")}) {
      ASSERT_FALSE(result) << "'" << bad << "'";
      EXPECT_EQ(result.error().code, "operation_id_invalid");
      EXPECT_EQ(result.error().message, "Provide the Core operation UUID");
      EXPECT_EQ(result.error().status, 400);
      EXPECT_EQ(result.error().exit_kind, ExitKind::kUsage);
    }
  }
}

TEST(CompositionPaths, PlanningStatusAndRepresentation) {
  // Pairs the raw body with its parsed JSON, or a default Value when parsing fails, to stand in
  // for a server answer.
  auto answer = [](std::string body) {
    auto parsed = json::parse(body);
    return passthrough::RawApiResponse(200, body, parsed ? *parsed : json::Value());
  };
  // The status is read from data.planning.status, and an empty string is still a status.
  EXPECT_EQ(planning_status(answer(R"({"data":{"planning":{"status":"queued"}}})")), "queued");
  EXPECT_EQ(planning_status(answer(R"({"data":{"planning":{"status":""}}})")), "");
  // A non-string or null status, a missing field, an error envelope, an array root and text that
  // does not parse all yield no status.
  EXPECT_FALSE(planning_status(answer(R"({"data":{"planning":{"status":3}}})")));
  EXPECT_FALSE(planning_status(answer(R"({"data":{"planning":{"status":null}}})")));
  EXPECT_FALSE(planning_status(answer(R"({"data":{"planning":{}}})")));
  EXPECT_FALSE(planning_status(answer(R"({"error":{"code":"conflict"}})")));
  EXPECT_FALSE(planning_status(answer(R"(["queued"])")));
  EXPECT_FALSE(planning_status(answer("not json")));

  // Only the exact text "receipt-v1" adds the representation header.
  EXPECT_EQ(representation_headers("receipt-v1"),
            (http::HeaderMap{{"x-velmora-plan-representation", "receipt-v1"}}));
  EXPECT_TRUE(representation_headers("full").empty());
  // A trailing space or a change of case gives no header.
  EXPECT_TRUE(representation_headers("receipt-v1 ").empty());
  EXPECT_TRUE(representation_headers("RECEIPT-V1").empty());
}

}  // namespace
}  // namespace velmora::composition::composition_test
