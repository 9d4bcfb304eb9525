/*
 * Parses whole `branch query` lines through command_table::parse_cli and reports each one either
 * as its command id, with " stdin" when standard input is read up front, or as the kind named by
 * the error. It then reads QueryArgs from the chosen subcommand and checks both the QuerySub tag
 * and the variant alternative that holds the typed fields.
 */
#include "branch_query/branch_query_args.hpp"

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "support/words.hpp"

// The `branch query` command line: ids, the standard-input rule, the parser's refusals and
// the records read back.
namespace velmora::branch_query_args {
namespace {

using testing::joined;
using testing::Words;

// The words are taken by value so that inserting the program and group words does not change the
// caller's list.
Result<args::Cli> parse_query(Words words) {
  words.insert(words.begin(), {"velmora", "branch", "query"});
  return command_table::parse_cli(words);
}

// "<command id>", with " stdin" when standard input is read up front, or "error:<kind>".
std::string outcome(const Words& words) {
  auto cli = parse_query(words);
  // The error kind is read from the error's "kind" detail, which is expected to be present on
  // every refusal.
  if (!cli) return "error:" + cli.error().detail("kind")->as_string();
  return cli->command_id() + (cli->requests_stdin() ? " stdin" : "");
}

TEST(BranchQueryArgs, IdsStandardInputAndRefusals) {
  // Bounds: --max-objects accepts 1 through 100 and --max-schema-bytes accepts 1 through 4194304.
  // Only a *-stdin flag marks standard input; "--document-file -" does not. mutate --explain maps
  // to the mutation.explain id. Options a subcommand does not declare are refused as
  // unknown_argument.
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

QueryCommand read(const Words& words) {
  auto cli = parse_query(words);
  // On a parse failure the expectation records the line and a default command is returned, so no
  // error result is dereferenced.
  EXPECT_TRUE(cli) << joined(words);
  if (!cli) return {};
  // The query group's chosen subcommand is read into a QueryCommand, whose sub tag and args
  // variant must agree.
  auto parsed = QueryArgs::from(*cli->command->subcommand());
  EXPECT_TRUE(parsed.command) << joined(words);
  return parsed.command.value_or(QueryCommand{});
}

TEST(BranchQueryArgs, RecordsKeepWhatWasTyped) {
  // Repeated --object values keep their typed order, and max_objects defaults to 100.
  auto start = std::get<QueryStartArgs>(read({"start", "--object", "b", "--object", "a"}).args);
  EXPECT_EQ(start.objects, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(start.max_objects, 100u);
  EXPECT_FALSE(start.system);

  auto pack = read({"pack", "--object", " O ", "--action", "z", "--action", "y", "--output-file",
                    "out.json"});
  // The tag is checked alongside the variant alternative, since std::get alone shows only which
  // alternative is held.
  EXPECT_EQ(pack.sub, QuerySub::kPack);
  const auto& p = std::get<QueryPackArgs>(pack.args);
  EXPECT_EQ(p.object, " O ");
  EXPECT_EQ(p.actions, (std::vector<std::string>{"z", "y"}));
  // max_schema_bytes defaults to 1048576 when the option is not given, and the object keeps its
  // surrounding spaces.
  EXPECT_EQ(p.max_schema_bytes, 1048576u);
  EXPECT_EQ(p.output_file, std::filesystem::path("out.json"));

  auto validate = read({"validate", "--document-file", "d.json"});
  EXPECT_EQ(validate.sub, QuerySub::kValidate);
  EXPECT_EQ(std::get<QueryDocumentArgs>(validate.args).document.file, std::filesystem::path("d.json"));

  auto mutate = read({"mutate", "--explain"});
  EXPECT_TRUE(std::get<QueryMutationArgs>(mutate.args).explain);
}

}  // namespace
}  // namespace velmora::branch_query_args
