#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text from outside (a platform answer, a word typed on the command line) as this program's
// own text output may carry it: nothing in it can steer a terminal or make the output
// ill-formed UTF-8. Every readable report and notice passes outside text through here;
// JSON output and answers passed through unchanged never do.
namespace velmora::text_escape {

// Whether line feeds and tabs stay as they are (a text of several lines) or are escaped
// like every other control character (a table cell, a value on one line).
enum class Breaks { kKeep, kEscape };

inline constexpr std::size_t kNoLimit = std::string_view::npos;

// Well-formed UTF-8 characters that are not control characters pass unchanged. A control
// character (U+0000 to U+001F, U+007F, U+0080 to U+009F) is written "\n", "\r" or "\t" for
// those three and "\u{1b}" (lower-case hexadecimal) for the others; each byte that belongs to
// no well-formed UTF-8 sequence is written "\x84". Only the first `max_chars` characters of
// the text are taken, a character being one well-formed sequence or one stray byte. The
// result holds at most six bytes for each byte of the text.
std::string printable(std::string_view text, Breaks breaks = Breaks::kEscape, std::size_t max_chars = kNoLimit);

// True when the text is well-formed UTF-8 without control characters other than line feed
// and tab: what `printable` with Breaks::kKeep gives for any input.
bool is_printable(std::string_view text);

}  // namespace velmora::text_escape
