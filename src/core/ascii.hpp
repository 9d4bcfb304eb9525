#pragma once

#include <string>
#include <string_view>

// Case folding of ASCII letters only: protocol names, header names, hosts, hex digits and
// option words compare this way, and bytes of other characters (UTF-8 included) never change.
// The C library's tolower would follow the locale.
namespace velmora::ascii {

constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

inline std::string to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

// True when `text` begins with `prefix`, ASCII letters compared in either case.
constexpr bool starts_with_any_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

constexpr bool equals_any_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_with_any_case(a, b);
}

}  // namespace velmora::ascii
