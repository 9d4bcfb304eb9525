#include "knowledge/knowledge_args.hpp"

#include <gtest/gtest.h>

#include "support/command_line.hpp"
#include "support/words.hpp"

// The `knowledge` command line: ids, the standard-input rule, the parser's refusals and the
// records read back.
namespace velmora::knowledge_args {
namespace {

using testing::joined;
using testing::Words;

const Words kKnowledge = {"knowledge"};

std::string outcome(const Words& words) { return testing::line_outcome(kKnowledge, words); }

TEST(KnowledgeArgs, IdsStandardInputAndRefusals) {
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
  for (const auto& [words, wanted] : table) EXPECT_EQ(outcome(words), wanted) << joined(words);
}

// The record of the whole `knowledge` line, which the family reads from the matches of its own
// word rather than of the chosen command.
KnowledgeArgs read(const Words& words) {
  auto cli = testing::parse_line(kKnowledge, words);
  EXPECT_TRUE(cli) << joined(words);
  return cli ? KnowledgeArgs::from(*cli->command) : KnowledgeArgs{};
}

TEST(KnowledgeArgs, RecordsKeepWhatWasTyped) {
  auto search = read({"search", "attendance cancellation workflow", "--tag", "security"});
  EXPECT_EQ(search.command, KnowledgeCommand::kSearch);
  EXPECT_EQ(search.search.query, "attendance cancellation workflow");
  EXPECT_EQ(search.search.tag, "security");
  EXPECT_FALSE(search.search.limit);
  EXPECT_FALSE(search.search.type_key);

  auto bare_search = read({"search"});
  EXPECT_FALSE(bare_search.search.query);

  EXPECT_EQ(read({"traverse", "K"}).depth, 1u);
  EXPECT_EQ(read({"traverse", "K", "--depth", "4294967295"}).depth, 4294967295u);

  auto content = read({"content", "upsert", "E", "A", "C", "--body-json", "{}"});
  EXPECT_EQ(content.command, KnowledgeCommand::kContentUpsert);
  EXPECT_EQ(content.entity_key, "E");
  EXPECT_EQ(content.audience, "A");
  EXPECT_EQ(content.content_key, "C");
  EXPECT_EQ(content.body.body_json, "{}");

  EXPECT_EQ(read({"source-anchor"}).command, KnowledgeCommand::kSourceAnchor);
  EXPECT_EQ(read({"relationship", "delete", "r-1"}).relationship_id, "r-1");
}

}  // namespace
}  // namespace velmora::knowledge_args
