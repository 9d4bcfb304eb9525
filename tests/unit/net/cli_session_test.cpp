/*
 * Tests for reading a cli_session answer into a branch or space session, checking a session
 * target, writing a target payload and normalising space ids. session_with_target wraps target
 * members in the answer envelope. branch_members gives a full branch target whose org_id text can
 * be swapped. space_members gives a space target with chosen space_id and branch_id values. Each
 * failure case checks the error code and the "field" detail naming the member that was refused.
 */
#include "net/cli_session.hpp"

#include <gtest/gtest.h>

namespace velmora::runtime_test::cli_session_test {
namespace {

// The canonical form: lowercase, hyphenated, 36 characters, which the parser is expected to
// produce from equivalent input.
constexpr const char* kSpace = "0190a0b0-1111-7000-8000-00000000abcd";
constexpr const char* kIds = R"("org_id":"org-1","instance_id":"inst-1")";

json::Value session_with_target(const std::string& target_members) {
  // Dereferences the parse result directly, so every caller must build valid JSON text.
  return *json::parse(R"({"cli_session":{"target":{)" + target_members + "}}}");
}

std::string branch_members(std::string_view org_id = R"("org-1")") {
  return R"("org_key":"o","project_key":"p","instance_key":"i","branch_key":"main","org_id":)" +
         std::string(org_id) + R"(,"instance_id":"inst-1","branch_id":"br-1")";
}

std::string space_members(std::string_view space_id, std::string_view branch_id) {
  return R"("space_id":)" + std::string(space_id) + "," + kIds + R"(,"branch_id":)" + std::string(branch_id);
}

TEST(SessionAnswer, FailuresNameTheirField) {
  struct Case {
    json::Value data;
    const char* code;
    const char* field;
  };
  // The space id quoted as a JSON string, ready to splice in as a member value.
  const std::string space = std::string("\"") + kSpace + "\"";
  // A blank branch_key is refused. Space ids without hyphens, wrapped in braces, all zeros or
  // numeric are refused. In a space target, branch_id "br-1" is refused while a space-id-shaped
  // value passes. A whitespace-only or numeric org_id is refused.
  const Case cases[] = {
      {*json::parse("[]"), "cli_session_response_invalid", "cli_session"},
      {*json::parse(R"({"cli_session":{}})"), "cli_session_response_invalid", "target"},
      {session_with_target(R"("space_id":null,"org_key":"o","project_key":"p","instance_key":"i",)"
                           R"("branch_key":" ")"),
       "cli_session_response_invalid", "branch_key"},
      {session_with_target(space_members("\"0190a0b011117000800000000000abcd\"", space)),
       "cli_session_response_invalid", "space_id"},
      {session_with_target(space_members(std::string("\"{") + kSpace + "}\"", space)),
       "cli_session_response_invalid", "space_id"},
      {session_with_target(space_members("\"00000000-0000-0000-0000-000000000000\"", space)),
       "cli_session_response_invalid", "space_id"},
      {session_with_target(space_members("7", space)), "cli_session_response_invalid", "space_id"},
      {session_with_target(space_members(space, "\"br-1\"")), "cli_session_response_invalid", "branch_id"},
      {session_with_target(branch_members(R"("   ")")), "cli_session_response_invalid", "org_id"},
      {session_with_target(branch_members("5")), "cli_session_response_invalid", "org_id"},
      // A key that breaks the name rule fails with the rule's own error.
      {session_with_target(R"("org_key":"o","project_key":"p","instance_key":"a b","branch_key":"m")"),
       "instance_invalid", "instance"},
  };
  for (const auto& c : cases) {
    auto parsed = cli_session::parse_cli_session(c.data);
    ASSERT_FALSE(parsed.has_value()) << json::write_compact(c.data);
    EXPECT_EQ(parsed.error().code, c.code);
    const json::Value* field = parsed.error().detail("field");
    EXPECT_EQ(field ? field->as_string() : "<none>", c.field) << json::write_compact(c.data);
  }
}

TEST(SessionAnswer, BranchAndSpaceSessions) {
  // org_id " org-1 " is not blank and is kept with its spaces; a branch session has a target and
  // no space_id.
  auto branch = cli_session::parse_cli_session(session_with_target(branch_members(R"(" org-1 ")")));
  ASSERT_TRUE(branch.has_value());
  EXPECT_EQ(branch->org_id, " org-1 ");  // kept as received
  EXPECT_EQ(branch->target, (state::SessionTargetState{"o", "p", "i", "main"}));
  EXPECT_FALSE(branch->space_id);

  // The uppercase input shows what is normalised: space_id comes back lowercased, branch_id is
  // kept exactly as sent, and a space session has no target.
  std::string upper = kSpace;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto space = cli_session::parse_cli_session(
      session_with_target(space_members("\"" + upper + "\"", "\"" + upper + "\"")));
  ASSERT_TRUE(space.has_value());
  EXPECT_EQ(space->space_id, kSpace);
  EXPECT_EQ(space->branch_id, upper);
  EXPECT_FALSE(space->target);
}

TEST(SessionTarget, PayloadAndChecks) {
  // The payload writes an absent branch as an explicit null, with keys in sorted order.
  state::SessionTargetState target{"o", "p", "i", std::nullopt};
  EXPECT_EQ(json::write_compact(cli_session::target_payload(target)),
            R"({"branch_key":null,"instance_key":"i","org_key":"o","project_key":"p"})");
  EXPECT_TRUE(cli_session::validate_target(target).has_value());
  target.branch = "a b";
  EXPECT_EQ(cli_session::validate_target(target).error().code, "branch_invalid");
  // With both project and branch bad, the project error is returned, so project is checked before
  // branch.
  target.project = "";
  EXPECT_EQ(cli_session::validate_target(target).error().code, "project_invalid");

  // space_id lowercases valid input and refuses a trailing space or a non-hex character.
  EXPECT_EQ(cli_session::space_id("0190A0B0-1111-7000-8000-00000000ABCD"), kSpace);
  EXPECT_FALSE(cli_session::space_id(std::string(kSpace) + " "));
  EXPECT_FALSE(cli_session::space_id("0190a0b0-1111-7000-8000-00000000abcg"));
}

}  // namespace
}  // namespace velmora::runtime_test::cli_session_test
