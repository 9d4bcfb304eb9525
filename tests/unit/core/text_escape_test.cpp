#include "core/text_escape.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::text_escape::text_escape_test {
namespace {

TEST(TextEscape, ControlCharactersAndStrayBytesBecomeEscapes) {
  struct Case {
    std::string in;
    std::string one_line;  // Breaks::kEscape
    std::string lines;     // Breaks::kKeep
  };
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"", "", ""},
      {"\x1b]0;x\x07", "\\u{1b}]0;x\\u{7}", "\\u{1b}]0;x\\u{7}"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd", "a\nb\tc\\rd"},
      {std::string("\0", 1) + "\x7f", "\\u{0}\\u{7f}", "\\u{0}\\u{7f}"},
      // C1 controls are two-byte sequences; U+00A0 right after them is a character.
      {"\xc2\x85\xc2\x9f\xc2\xa0", "\\u{85}\\u{9f}\xc2\xa0", "\\u{85}\\u{9f}\xc2\xa0"},
      // Each byte outside a well-formed sequence on its own: a lone continuation, a cut
      // sequence, an overlong form, a surrogate, a byte that never starts one.
      {"\x84", "\\x84", "\\x84"},
      {"\xe2\x82", "\\xe2\\x82", "\\xe2\\x82"},
      {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
      {"\xff" "a\xe2\x82\xac", "\\xffa\xe2\x82\xac", "\\xffa\xe2\x82\xac"},
      // Backslashes and other characters pass as they are.
      {"C:\\x \xf0\x9f\x98\x80 \xe2\x80\xa8", "C:\\x \xf0\x9f\x98\x80 \xe2\x80\xa8", "C:\\x \xf0\x9f\x98\x80 \xe2\x80\xa8"},
  };
  for (const auto& c : cases) {
    const std::string one_line = printable(c.in);
    const std::string lines = printable(c.in, Breaks::kKeep);
    EXPECT_EQ(one_line, c.one_line) << c.in;
    EXPECT_EQ(lines, c.lines) << c.in;
    EXPECT_TRUE(is_printable(one_line) && is_printable(lines)) << c.in;
    EXPECT_EQ(one_line.find('\n'), std::string::npos) << c.in;
    EXPECT_LE(one_line.size(), 6 * c.in.size()) << c.in;
  }
}

TEST(TextEscape, TheLimitCountsCharactersOfTheText) {
  EXPECT_EQ(printable("\xc3\xa9\xc3\xa9\xc3\xa9", Breaks::kEscape, 2), "\xc3\xa9\xc3\xa9");
  EXPECT_EQ(printable("\x1b\x84xyz", Breaks::kEscape, 3), "\\u{1b}\\x84x");
  EXPECT_EQ(printable("ab", Breaks::kEscape, 0), "");
  EXPECT_EQ(printable("ab", Breaks::kEscape, 5), "ab");
}

TEST(TextEscape, PrintableTextIsRecognised) {
  for (std::string ok : {"", "a\nb\tc", "\xc2\xa0\xf0\x9f\x98\x80"}) EXPECT_TRUE(is_printable(ok)) << ok;
  for (std::string bad : {"\r", "\x1b", "\x7f", "\xc2\x80", "\x84", "\xe2\x82"}) EXPECT_FALSE(is_printable(bad)) << bad;
  EXPECT_FALSE(is_printable(std::string("\0", 1)));
}

}  // namespace
}  // namespace velmora::text_escape::text_escape_test
