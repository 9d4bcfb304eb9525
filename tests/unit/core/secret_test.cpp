#include "core/secret.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace velmora::secret::secret_test {
namespace {

// A secret never turns into text on its own: no conversion, no stream output by accident.
static_assert(!std::is_convertible_v<Secret, std::string>);
static_assert(!std::is_convertible_v<Secret, std::string_view>);
static_assert(!std::is_convertible_v<std::string, Secret>);

TEST(Secret, HoldsItsBytesAndTakesOverAMovedString) {
  std::string source = "tok_live_0123456789";
  Secret s(std::move(source));
  EXPECT_EQ(s.expose(), "tok_live_0123456789");
  EXPECT_TRUE(source.empty());  // the plain copy was wiped

  Secret copy = s;
  EXPECT_EQ(copy, s);
  Secret moved = std::move(copy);
  EXPECT_EQ(moved.expose(), "tok_live_0123456789");
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty by contract

  EXPECT_FALSE(Secret("abc") == Secret("abd"));
  EXPECT_FALSE(Secret("abc") == Secret("abcd"));
  EXPECT_EQ(Secret(""), Secret());
}

TEST(Secret, WipeZeroesTheWholeBuffer) {
  std::string text(64, 'x');
  text.resize(8);  // the tail beyond the size still holds 'x' bytes
  const char* buffer = text.data();
  std::size_t capacity = text.capacity();
  wipe(text);
  EXPECT_TRUE(text.empty());
  ASSERT_EQ(text.data(), buffer);  // wiped in place, not reallocated
  for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(buffer[i], '\0') << i;
}

}  // namespace
}  // namespace velmora::secret::secret_test
