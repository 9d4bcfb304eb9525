#pragma once

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What a POSIX shell whose HOME is `home` reads as the directory that `block` (a POSIX block)
// puts before PATH: the text between the double quotes of its `export PATH="...:$PATH"`, with
// "$HOME" expanded, a backslash before $ ` " \ taken away, and single-quoted words set between
// a closing and a reopening double quote read as they stand. None when the block is not of
// that shape, when its case pattern names something else, or when the text holds anything a
// shell would expand or split (another $, a backtick, an unquoted character).
inline std::optional<std::string> posix_path_entry(std::string_view block, std::string_view home) {
  // Six lines: the start marker, "case", the pattern, the export, "esac", the end marker.
  std::vector<std::string_view> lines;
  for (std::size_t i = 0; i <= block.size();) {
    std::size_t end = std::min(block.find('\n', i), block.size());
    lines.push_back(block.substr(i, end - i));
    i = end + 1;
  }
  auto between = [](std::string_view line, std::string_view open, std::string_view close) {
    return line.size() >= open.size() + close.size() && line.starts_with(open) && line.ends_with(close)
               ? std::optional(line.substr(open.size(), line.size() - open.size() - close.size()))
               : std::nullopt;
  };
  if (lines.size() != 6 || lines[1] != "case \":$PATH:\" in" || lines[4] != "esac") return std::nullopt;
  auto quoted = between(lines[3], "  *) export PATH=\"", ":$PATH\" ;;");
  if (!quoted || between(lines[2], "  *\":", ":\"*) ;;") != quoted) return std::nullopt;
  std::string out;
  bool in_double = true;
  for (std::size_t i = 0; i < quoted->size(); ++i) {
    char c = (*quoted)[i];
    if (in_double) {
      if (c == '"') {
        in_double = false;
      } else if (c == '\\' && i + 1 < quoted->size()) {
        char next = (*quoted)[++i];
        if (std::string_view("$`\"\\").find(next) == std::string_view::npos) out += '\\';
        out += next;
      } else if (c == '$') {
        std::string_view rest = quoted->substr(i + 1);
        bool name_goes_on = rest.size() > 4 && (std::isalnum(static_cast<unsigned char>(rest[4])) || rest[4] == '_');
        if (!rest.starts_with("HOME") || name_goes_on) return std::nullopt;
        out += home;
        i += 4;
      } else if (c == '`') {
        return std::nullopt;
      } else {
        out += c;
      }
    } else if (c == '"') {
      in_double = true;
    } else if (c == '\'') {
      std::size_t end = quoted->find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      out += quoted->substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '\\' && i + 1 < quoted->size()) {
      out += (*quoted)[++i];
    } else {
      return std::nullopt;
    }
  }
  if (!in_double) return std::nullopt;
  return out;
}

}  // namespace velmora::testing
