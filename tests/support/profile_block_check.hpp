#pragma once

#include <string>
#include <string_view>

#include "core/keys.hpp"
#include "install/shell_profile.hpp"

// Whether an edit of a shell profile kept every byte of the user's: `after` must be `before`
// with at most one block of ours (a start marker, through the first end marker after it, with
// no other marker inside) and the white space around it replaced by `block`, one blank line
// before it and one line feed or one blank line after it. Told from the two texts alone, so
// it holds the editor to its promise without repeating how the editor finds its block.
namespace velmora::testing {

inline std::size_t count_in(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

inline bool keeps_users_text(std::string_view before, std::string_view after, std::string_view block) {
  using shell_profile::kEndMarker;
  using shell_profile::kStartMarker;
  std::size_t at = after.find(block);
  if (at == std::string_view::npos) return false;
  std::string_view prefix = after.substr(0, at);
  if (!prefix.empty()) {
    if (!prefix.ends_with("\n\n")) return false;
    prefix.remove_suffix(2);
    if (prefix.empty() || keys::trim_end(prefix).size() != prefix.size()) return false;
  }
  std::string_view tail = after.substr(at + block.size());
  if (tail != "\n" && !tail.starts_with("\n\n")) return false;
  std::string_view suffix = tail == "\n" ? std::string_view() : tail.substr(2);
  if (!before.starts_with(prefix) || !before.ends_with(suffix) ||
      prefix.size() + suffix.size() > before.size())
    return false;
  // What was taken out between the two: white space, or white space and one block of ours.
  std::string_view middle = before.substr(prefix.size(), before.size() - prefix.size() - suffix.size());
  while (!middle.empty()) {
    std::size_t n = keys::white_space_at(middle, 0);
    if (n == 0) break;
    middle.remove_prefix(n);
  }
  if (middle.empty()) return suffix.empty();
  while (!middle.empty() && (middle.back() == '\r' || middle.back() == '\n')) middle.remove_suffix(1);
  return middle.starts_with(kStartMarker) && middle.ends_with(kEndMarker) &&
         count_in(middle, kStartMarker) == 1 && count_in(middle, kEndMarker) == 1 &&
         (suffix.empty() || (suffix.front() != '\r' && suffix.front() != '\n'));
}

}  // namespace velmora::testing
