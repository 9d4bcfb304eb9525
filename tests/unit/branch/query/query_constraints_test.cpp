/*
 * Checks that save_pack leaves no file and reports constraint_response_invalid, with status 502
 * and a remote exit kind, when Core's answer is not valid JSON or has no pack. It also checks that
 * pack_request refuses a pack with no selection, and otherwise builds the request body.
 */
#include "branch/query/query_constraints.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace velmora::query_constraints_test {
namespace {

// An answer that is not a pack leaves no file and says what was wrong with it.
TEST(QueryConstraints, AnAnswerWithoutAPackWritesNothing) {
  struct Case {
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {"not json", "Core returned invalid JSON"},
      {R"({"control":{}})", "Core omitted the constraint pack"},
      {R"([{"value":1}])", "Core omitted the constraint pack"},
  };
  // Each case gets a fresh TempDir, so an empty directory afterwards shows that nothing was
  // written for that body alone.
  for (const auto& c : cases) {
    test_support::TempDir dir;
    auto report = query_constraints::save_pack({200, c.body, json::Value()}, dir / "pack.json");
    ASSERT_FALSE(report) << c.body;
    EXPECT_EQ(report.error().code, "constraint_response_invalid");
    EXPECT_EQ(report.error().message, c.message);
    EXPECT_EQ(report.error().status, 502);
    EXPECT_EQ(report.error().exit_kind, ExitKind::kRemote);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.body;
  }
}

// An object alone is refused with a usage exit kind; once an action is added the body is built,
// with the object sent as a one-element objects array and max_schema_bytes sent as max_bytes.
TEST(QueryConstraints, PackRequestNeedsASelection) {
  branch_query_args::QueryPackArgs args;
  args.object = "O";
  auto refused = query_constraints::pack_request(args);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "query_pack_selection_required");
  EXPECT_EQ(refused.error().exit_kind, ExitKind::kUsage);
  args.actions = {"x"};
  args.max_schema_bytes = 1;
  auto built = query_constraints::pack_request(args);
  ASSERT_TRUE(built);
  EXPECT_EQ(json::write_compact(*built), R"({"actions":["x"],"max_bytes":1,"objects":["O"]})");
}

}  // namespace
}  // namespace velmora::query_constraints_test
