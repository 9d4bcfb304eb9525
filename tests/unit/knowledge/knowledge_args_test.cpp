/*
 * Tests the parsing of the `knowledge` command family through the shared command_line helpers.
 * line_outcome gives the command id a line selects, with " stdin" appended when the command reads
 * standard input, or else the error code the line is refused with. chosen_leaf gives the matched
 * leaf, from which each Args record is built with `from`. The tables pair the words typed after
 * "knowledge" with the expected outcome. The bare family and each group typed alone are expected
 * to share the runner of the family's help page.
 */
#include "knowledge/knowledge_args.hpp"

#include <gtest/gtest.h>

#include "support/command_line.hpp"
#include "support/words.hpp"

// The `knowledge` command line: ids, the standard-input rule, the parser's refusals and the
// records read back.
namespace velmora::knowledge_args::knowledge_args_test {
namespace {

using testing::joined;
using testing::Words;

// Every line in these tests is parsed with this word in front.
const Words kKnowledge = {"knowledge"};

std::string outcome(const Words& words) { return testing::line_outcome(kKnowledge, words); }

TEST(KnowledgeArgs, IdsStandardInputAndRefusals) {
  // A quoted query is one argument but two bare words are refused; --limit takes 0 but not letters
  // or 4294967296; --depth -1 is reported as a missing value; an empty key is accepted;
  // --body-json with --body-stdin conflicts; and delete takes no body at all.
  const std::pair<Words, const char*> table[] = {
      {{}, "knowledge"},
      {{"types"}, "knowledge.types"},
      {{"search"}, "knowledge.search"},
      {{"search", "policy workflow", "--limit", "0"}, "knowledge.search"},
      {{"search", "policy", "workflow"}, "error:unknown_argument"},
      {{"search", "--limit", "abc"}, "error:invalid_value"},
      {{"search", "--limit", "4294967296"}, "error:invalid_value"},
      {{"show", ""}, "knowledge.show"},
      {{"show"}, "error:missing_required_argument"},
      {{"traverse", "K", "--depth", "0"}, "knowledge.traverse"},
      {{"traverse", "K", "--depth", "-1"}, "error:missing_value"},
      {{"entity"}, "knowledge.entity"},
      {{"entity", "create", "--body-stdin"}, "knowledge.entity.create stdin"},
      {{"entity", "create", "--body-file", "b.json"}, "knowledge.entity.create"},
      {{"entity", "update", "K", "--body-stdin"}, "knowledge.entity.update stdin"},
      {{"entity", "upsert", "K", "--body-json", "{}", "--body-stdin"}, "error:argument_conflict"},
      {{"content"}, "knowledge.content"},
      {{"content", "upsert", "E", "A", "C", "--body-stdin"}, "knowledge.content.upsert stdin"},
      {{"content", "delete", "E", "A", "C"}, "knowledge.content.delete"},
      {{"content", "delete", "E", "A", "C", "--body-stdin"}, "error:unknown_argument"},
      {{"relationship"}, "knowledge.relationship"},
      {{"relationship", "create", "--body-stdin"}, "knowledge.relationship.create stdin"},
      {{"relationship", "delete", "42"}, "knowledge.relationship.delete"},
      {{"source-anchor"}, "knowledge.source_anchor"},
      {{"source-anchor", "upsert", "E", "A", "--body-stdin"}, "knowledge.source_anchor.upsert stdin"},
      {{"source-anchor", "delete", "E"}, "error:missing_required_argument"},
  };
  // joined(words) names the failing row in the message.
  for (const auto& [words, wanted] : table) EXPECT_EQ(outcome(words), wanted) << joined(words);
}

// The record `Args` of the command a line chooses, read from that command's own matches.
template <class Args>
Args read(const Words& words) {
  // When no leaf is chosen, a default-built record is returned, so a test sees empty fields rather
  // than following a null leaf.
  auto leaf = testing::chosen_leaf(kKnowledge, words);
  return leaf ? Args::from(*leaf) : Args{};
}

// Whether the line runs the family's help page, which answers for every group typed alone.
bool runs_help_page(const Words& words) {
  // The empty line selects the help page, so its runner is the one to compare against; a missing
  // leaf on either side counts as not the help page.
  auto bare = testing::chosen_leaf(kKnowledge, {});
  auto chosen = testing::chosen_leaf(kKnowledge, words);
  return bare && chosen && chosen->command().runner == bare->command().runner;
}

TEST(KnowledgeArgs, RecordsKeepWhatWasTyped) {
  // Options that were not typed stay empty, and a missing query stays empty as well.
  auto search = read<KnowledgeSearchArgs>({"search", "attendance cancellation workflow", "--tag", "security"});
  EXPECT_EQ(search.query, "attendance cancellation workflow");
  EXPECT_EQ(search.tag, "security");
  EXPECT_FALSE(search.limit);
  EXPECT_FALSE(search.type_key);

  auto bare_search = read<KnowledgeSearchArgs>({"search"});
  EXPECT_FALSE(bare_search.query);

  // Depth defaults to 1 when not typed, and 4294967295 is read back unchanged.
  EXPECT_EQ(read<TraverseArgs>({"traverse", "K"}).depth, 1u);
  EXPECT_EQ(read<TraverseArgs>({"traverse", "K", "--depth", "4294967295"}).depth, 4294967295u);

  // The three positional words fill entity_key, audience and content_key in order.
  auto content = read<Write<ContentKeys>>({"content", "upsert", "E", "A", "C", "--body-json", "{}"});
  EXPECT_EQ(content.keys.entity_key, "E");
  EXPECT_EQ(content.keys.audience, "A");
  EXPECT_EQ(content.keys.content_key, "C");
  EXPECT_EQ(content.body.body_json, "{}");

  EXPECT_EQ(read<RelationshipKey>({"relationship", "delete", "r-1"}).relationship_id, "r-1");
}

TEST(KnowledgeArgs, EveryCommandRunsAndGroupsAloneRunTheHelpPage) {
  // Every row must choose a leaf whose runner is set; only the bare family and the four groups
  // share the help page's runner.
  const std::pair<Words, bool> table[] = {
      {{}, true},
      {{"entity"}, true},
      {{"content"}, true},
      {{"relationship"}, true},
      {{"source-anchor"}, true},
      {{"types"}, false},
      {{"search"}, false},
      {{"show", "K"}, false},
      {{"traverse", "K"}, false},
      {{"entity", "create"}, false},
      {{"content", "delete", "E", "A", "C"}, false},
      {{"source-anchor", "delete", "E", "A"}, false},
  };
  for (const auto& [words, help] : table) {
    auto leaf = testing::chosen_leaf(kKnowledge, words);
    ASSERT_TRUE(leaf) << joined(words);
    EXPECT_NE(leaf->command().runner, nullptr) << joined(words);
    EXPECT_EQ(runs_help_page(words), help) << joined(words);
  }
}

}  // namespace
}  // namespace velmora::knowledge_args::knowledge_args_test
