/*
 * Tests required_text, which returns a member's text only when the member is present, is text and
 * is not empty, and otherwise calls the error builder it is given. For each unusable member it
 * also checks that non_empty_text returns null.
 */
#include "net/answer_member.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora::answer_member::answer_member_test {
namespace {

struct Case {
  const char* name;
  std::optional<json::Value> member;  // none: the answer lacks it
  std::optional<std::string> text;    // none: unusable
};

TEST(AnswerMember, RequiredTextIsPresentNonEmptyText) {
  const Case cases[] = {
      {"text", json::Value("abc"), "abc"},
      {"missing", std::nullopt, std::nullopt},
      {"empty", json::Value(""), std::nullopt},
      {"null", json::Value(), std::nullopt},
      {"number", json::parse("7").value(), std::nullopt},
      {"object", json::Value(json::Object{}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Value* member = c.member ? &*c.member : nullptr;
    int built = 0;
    // The builder counts its calls, so the test can see that it runs exactly once for an unusable
    // member.
    auto read = required_text(member, [&] {
      ++built;
      return CliError("answer_invalid", "Missing", 502, ExitKind::kRemote);
    });
    if (c.text) {
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(*read, *c.text);
      EXPECT_EQ(built, 0);  // the error is only built for an unusable member
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().code, "answer_invalid");
      EXPECT_EQ(built, 1);
      EXPECT_EQ(non_empty_text(member), nullptr);
    }
  }
}

}  // namespace
}  // namespace velmora::answer_member::answer_member_test
