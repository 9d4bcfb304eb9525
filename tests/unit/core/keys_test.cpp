#include "core/keys.hpp"

#include <gtest/gtest.h>

namespace velmora::keys {
namespace {

TEST(TrimUnicode, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_unicode(" \t\n/api\r\f\v"), "/api");
  EXPECT_EQ(trim_unicode("\xC2\xA0\xE3\x80\x80/api\xE2\x80\xAF\xC2\x85"), "/api");
  EXPECT_EQ(trim_unicode("\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE1\x9A\x80\xE2\x81\x9F"), "");
  EXPECT_EQ(trim_unicode("a b\xC2\xA0" "c"), "a b\xC2\xA0" "c");
  // Not white space: zero-width space, and bytes that only look like the start of one.
  EXPECT_EQ(trim_unicode("\xE2\x80\x8B/x"), "\xE2\x80\x8B/x");
  EXPECT_EQ(trim_unicode("/x\xC2"), "/x\xC2");
  EXPECT_EQ(trim_unicode(""), "");
}

}  // namespace
}  // namespace velmora::keys
