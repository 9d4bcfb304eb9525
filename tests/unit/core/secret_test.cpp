#include "core/secret.hpp"

#include <gtest/gtest.h>

namespace velmora::secret {
namespace {

TEST(Secret, HoldsItsBytesUntilMovedAway) {
  Secret a(std::string("short"));
  Secret b(std::string(100, 'k'));
  EXPECT_EQ(a.expose(), "short");
  Secret c = a;
  EXPECT_EQ(c.expose(), "short");
  Secret d = std::move(a);
  EXPECT_EQ(d.expose(), "short");
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): moved-from holders are empty
  Secret e;
  e = std::move(b);
  EXPECT_EQ(e.expose(), std::string(100, 'k'));
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move)
  e = d;
  EXPECT_EQ(e.expose(), "short");
}

}  // namespace
}  // namespace velmora::secret
