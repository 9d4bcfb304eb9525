#include "system/system_lifecycle.hpp"

#include <gtest/gtest.h>

// The shared helpers of the system family.
namespace velmora::system_lifecycle {
namespace {

TEST(SystemLifecycle, BodyIsExactlyOneJsonObject) {
  auto empty = body({std::string("{}"), std::nullopt, false}, std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::write_compact(*empty), "{}");

  auto from_stdin = body({std::nullopt, std::nullopt, true}, std::string(R"({"k":[1]})"));
  ASSERT_TRUE(from_stdin);
  EXPECT_EQ(json::write_compact(*from_stdin), R"({"k":[1]})");

  auto missing = body({}, std::string("{}"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "body_required");
  EXPECT_EQ(missing.error().message, "A JSON request is required");
  EXPECT_EQ(missing.error().status, 400);
  EXPECT_EQ(missing.error().exit_kind, ExitKind::kUsage);
  EXPECT_EQ(missing.error().detail("reason")->as_string(),
            "provide --body-json, --body-file, or --body-stdin");

  for (const char* not_object : {"[]", "3", "\"x\"", "null"}) {
    auto r = body({std::string(not_object), std::nullopt, false}, std::nullopt);
    ASSERT_FALSE(r) << not_object;
    EXPECT_EQ(r.error().code, "body_invalid");
    EXPECT_EQ(r.error().message, "The request must be a JSON object");
    EXPECT_FALSE(r.error().details);
  }

  auto malformed = body({std::nullopt, std::nullopt, true}, std::string("{"));
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().code, "json_input_invalid");
  EXPECT_EQ(malformed.error().detail("source")->as_string(), "stdin");
  auto unreadable = body({std::nullopt, std::filesystem::path("/nonexistent/body.json"), false},
                         std::nullopt);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().code, "json_input_read_failed");
  EXPECT_EQ(unreadable.error().exit_kind, ExitKind::kInput);
}

}  // namespace
}  // namespace velmora::system_lifecycle
