/*
 * Checks that locate finds the 1-based line and column where the value at a key path starts. Along
 * the way it must step over strings that hold brace, bracket and quote characters.
 */
#include "core/json_position.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::json_position::json_position_test {
namespace {

std::string where(std::string_view text, std::vector<std::string> path) {
  auto p = locate(text, path);
  return p ? std::to_string(p->line) + ":" + std::to_string(p->column) : "none";
}

TEST(JsonPosition, StepsOverWhatLooksLikeStructureInsideStrings) {
  const std::string text =
      "{\"a\": \"}\\\"{[\", \"b\": [\"]\", {\"x\": 1}],\r\n\t\"c\": {\"d\": \"\\u00e9\", \"\\u0065\": true}}";
  EXPECT_EQ(where(text, {}), "1:1");
  EXPECT_EQ(where(text, {"a"}), "1:7");
  EXPECT_EQ(where(text, {"b"}), "1:21");
  EXPECT_EQ(where(text, {"c", "e"}), "2:33");
  EXPECT_EQ(where(text, {"c", "x"}), "none");
  EXPECT_EQ(where(text, {"a", "x"}), "none");  // not an object
  EXPECT_EQ(where("  7", {}), "1:3");
}

}  // namespace
}  // namespace velmora::json_position::json_position_test
