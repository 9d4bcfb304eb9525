/*
 * Passes `branch query` word lists through the shared helpers line_outcome and chosen_leaf. The
 * first test compares each line with its command id (with " stdin" when standard input is read up
 * front) or with its error kind. The second reads the typed argument record back from the chosen
 * leaf command and checks that each field holds what was typed, or its default.
 */
#include "branch/query/branch_query_args.hpp"

#include <gtest/gtest.h>

#include "support/command_line.hpp"
#include "support/words.hpp"

// The `branch query` command line: ids, the standard-input rule, the parser's refusals and
// the records read back.
namespace velmora::branch_query_args::branch_query_args_test {
namespace {

using testing::joined;
using testing::Words;

// The words naming the command group, handed to each helper together with a case's own words.
const Words kQuery = {"branch", "query"};

std::string outcome(const Words& words) { return testing::line_outcome(kQuery, words); }

TEST(BranchQueryArgs, IdsStandardInputAndRefusals) {
  // --max-objects takes 1 through 100, and --max-schema-bytes takes 1 through 4194304 (4 × 1024 ×
  // 1024). pack requires --object, and its --query and --action cannot be used together. Only the
  // *-stdin flags add " stdin"; "--document-file -" does not. mutate with --explain reports the
  // mutation.explain id. run has no --explain option, and pack has no request source options.
  const std::pair<Words, const char*> table[] = {
      {{}, "branch.query"},
      {{"start"}, "branch.query.start"},
      {{"start", "--max-objects", "100"}, "branch.query.start"},
      {{"start", "--max-objects", "1"}, "branch.query.start"},
      {{"start", "--max-objects", "0"}, "error:invalid_value"},
      {{"start", "--max-objects", "101"}, "error:invalid_value"},
      {{"start", "--max-objects", "many"}, "error:invalid_value"},
      {{"pack", "--object", "O", "--query"}, "branch.query.pack"},
      {{"pack", "--query"}, "error:missing_required_argument"},
      {{"pack", "--object", "O", "--query", "--action", "A"}, "error:argument_conflict"},
      {{"pack", "--object", "O", "--max-schema-bytes", "1"}, "branch.query.pack"},
      {{"pack", "--object", "O", "--max-schema-bytes", "4194304"}, "branch.query.pack"},
      {{"pack", "--object", "O", "--max-schema-bytes", "0"}, "error:invalid_value"},
      {{"pack", "--object", "O", "--max-schema-bytes", "4194305"}, "error:invalid_value"},
      {{"run", "--document-stdin"}, "branch.query.run stdin"},
      {{"run", "--document-file", "-"}, "branch.query.run"},
      {{"validate", "--document-stdin"}, "branch.query.validate stdin"},
      {{"explain", "--document-json", "{}"}, "branch.query.explain"},
      {{"run", "--document-json", "{}", "--document-stdin"}, "error:argument_conflict"},
      {{"describe", "--request-stdin"}, "branch.query.describe stdin"},
      {{"describe", "--request-json", "{}", "--request-file", "f"}, "error:argument_conflict"},
      {{"constraints", "--request-stdin", "--output-file", "p"}, "branch.query.constraints stdin"},
      {{"constraints", "--request-json", "{}", "--request-stdin"}, "error:argument_conflict"},
      {{"mutate", "--document-stdin"}, "branch.query.mutate stdin"},
      {{"mutate", "--explain", "--document-stdin"}, "branch.query.mutation.explain stdin"},
      {{"run", "--explain"}, "error:unknown_argument"},
      {{"pack", "--object", "O", "--query", "--request-stdin"}, "error:unknown_argument"},
  };
  for (const auto& [words, wanted] : table) EXPECT_EQ(outcome(words), wanted) << joined(words);
}

// The typed arguments the command of `velmora branch query <words>` reads, when that command
// is `word`.
template <class Args>
Args read(const Words& words, std::string_view word) {
  // If the line does not resolve to a leaf, a default record is returned so that the caller's
  // field checks fail instead of the test stopping.
  auto leaf = testing::chosen_leaf(kQuery, words);
  if (!leaf) return {};
  // Confirms the line chose the expected command before its arguments are read as that command's
  // record.
  EXPECT_EQ(leaf->name(), word) << joined(words);
  return Args::from(*leaf);
}

// Repeated options keep the order in which they were typed ("b" before "a"), and text is not
// trimmed. Defaults: max_objects is 100 and max_schema_bytes is 1048576 (1024 × 1024).
TEST(BranchQueryArgs, RecordsKeepWhatWasTyped) {
  auto start = read<QueryStartArgs>({"start", "--object", "b", "--object", "a"}, "start");
  EXPECT_EQ(start.objects, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(start.max_objects, 100u);
  EXPECT_FALSE(start.system);

  const auto p = read<QueryPackArgs>({"pack", "--object", " O ", "--action", "z", "--action", "y",
                                      "--output-file", "out.json"},
                                     "pack");
  EXPECT_EQ(p.object, " O ");
  EXPECT_EQ(p.actions, (std::vector<std::string>{"z", "y"}));
  EXPECT_EQ(p.max_schema_bytes, 1048576u);
  EXPECT_EQ(p.output_file, std::filesystem::path("out.json"));

  auto validate = read<QueryDocumentArgs>({"validate", "--document-file", "d.json"}, "validate");
  EXPECT_EQ(validate.document.file, std::filesystem::path("d.json"));

  auto mutate = read<QueryMutationArgs>({"mutate", "--explain"}, "mutate");
  EXPECT_TRUE(mutate.explain);
}

}  // namespace
}  // namespace velmora::branch_query_args::branch_query_args_test
