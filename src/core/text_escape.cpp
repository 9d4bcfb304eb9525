/*
 * Escapes outside text one UTF-8 character at a time, with json::utf8_length marking where each
 * character ends. For each well-formed sequence, control_code decides whether it is a control
 * character, and append_control writes the escape for it.
 */
#include "core/text_escape.hpp"

#include <cstdint>

#include "core/json.hpp"

namespace velmora::text_escape {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The code point of a control character the sequence encodes, or none (0x110000).
constexpr std::uint32_t kNotControl = 0x110000;

// `sequence` is one non-empty, well-formed sequence as measured by utf8_length.
std::uint32_t control_code(std::string_view sequence) {
  const auto first = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return first < 0x20 || first == 0x7F ? first : kNotControl;
  // U+0080 to U+009F are the two-byte sequences C2 80 to C2 9F.
  const auto second = static_cast<unsigned char>(sequence[1]);
  // For example, C2 85 gives 0x85, while C2 A0 (U+00A0) gives kNotControl.
  if (sequence.size() == 2 && first == 0xC2 && second <= 0x9F) return second;
  return kNotControl;
}

void append_control(std::uint32_t code, std::string& out) {
  switch (code) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  out += "\\u{";
  if (code >= 0x10) out.push_back(kHex[code >> 4]);
  out.push_back(kHex[code & 0xF]);
  out.push_back('}');
}

}  // namespace

std::string printable(std::string_view text, Breaks breaks, std::size_t max_chars) {
  std::string out;
  out.reserve(text.size());
  std::size_t chars = 0;
  // `chars` increases on every pass, including the stray-byte path that continues. With max_chars
  // 2, "\xFFab" gives "\xffa".
  for (std::size_t i = 0; i < text.size() && chars < max_chars; ++chars) {
    const std::size_t len = json::utf8_length(text.substr(i));
    // A length of zero means no well-formed sequence starts at `i`, so only that single byte is
    // escaped.
    if (len == 0) {
      const auto byte = static_cast<unsigned char>(text[i]);
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
      ++i;
      continue;
    }
    const std::string_view sequence = text.substr(i, len);
    i += len;
    const std::uint32_t code = control_code(sequence);
    const bool kept_break = breaks == Breaks::kKeep && (code == '\n' || code == '\t');
    if (code == kNotControl || kept_break) out += sequence;
    else append_control(code, out);
  }
  return out;
}

bool is_printable(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = json::utf8_length(text.substr(i));
    if (len == 0) return false;
    const std::uint32_t code = control_code(text.substr(i, len));
    // Line feed and tab are allowed because printable with Breaks::kKeep leaves them as they are.
    if (code != kNotControl && code != '\n' && code != '\t') return false;
    i += len;
  }
  return true;
}

}  // namespace velmora::text_escape
