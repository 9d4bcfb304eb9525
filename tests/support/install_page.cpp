/*
 * Reads the install help page's sentences into data that tests check results against. named_in
 * turns a phrase list into entry kinds, section_prose cuts out one section, and
 * install_target_action pulls the plan sentence apart. field and entry_at then locate the named
 * entry in a result, and expect_install_target_action compares its action and the single reason
 * whose kinds include what at_install_path saw.
 */
#include "support/install_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <system_error>

#include "support/printed_table.hpp"

namespace velmora::testing {

namespace fs = std::filesystem;

AtInstallPath at_install_path(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the entry without following a link; on error the type is none, which
  // reads as nothing there.
  const fs::file_type entry = fs::symlink_status(path, ec).type();
  if (entry == fs::file_type::not_found || entry == fs::file_type::none) return AtInstallPath::kNothing;
  if (entry == fs::file_type::directory) return AtInstallPath::kDirectory;
  // Anything else that exists, a fifo or a socket too, counts as a file.
  if (entry != fs::file_type::symlink) return AtInstallPath::kFile;
  const fs::file_type target = fs::status(path, ec).type();
  if (target == fs::file_type::not_found || target == fs::file_type::none) return AtInstallPath::kLinkToNowhere;
  return target == fs::file_type::directory ? AtInstallPath::kLinkToDirectory : AtInstallPath::kLinkToFile;
}

std::set<AtInstallPath> named_in(std::string_view list) {
  using enum AtInstallPath;
  static const std::map<std::string, std::set<AtInstallPath>, std::less<>> kPhrases = {
      {"no entry", {kNothing}},
      {"a file", {kFile}},
      {"a directory", {kDirectory}},
      {"a symbolic link", {kLinkToFile, kLinkToDirectory, kLinkToNowhere}},
      {"a link", {kLinkToFile, kLinkToDirectory, kLinkToNowhere}},
      {"a link to one of them", {kLinkToFile, kLinkToDirectory}},
      {"a link that leads nowhere", {kLinkToNowhere}},
      {"one that leads nowhere too", {kLinkToNowhere}},
  };
  // Folds the joiners into ", ": "a file, a directory, or a link to one of them" becomes "a file,
  // a directory, a link to one of them".
  const std::string parts = std::regex_replace(std::string(list), std::regex(",? (?:or|and) "), ", ");
  std::set<AtInstallPath> out;
  // With at <= size, an empty list yields one empty phrase, which fails as unknown; after the last
  // phrase, at becomes size plus two and the loop ends.
  for (std::size_t at = 0; at <= parts.size();) {
    const std::size_t end = std::min(parts.find(", ", at), parts.size());
    const std::string_view phrase = std::string_view(parts).substr(at, end - at);
    at = end + 2;
    const auto known = kPhrases.find(phrase);
    if (known == kPhrases.end()) {
      ADD_FAILURE() << "a phrase the test does not know: " << phrase << " (in: " << list << ")";
      // An unknown phrase fails the test, but the other phrases still count.
      continue;
    }
    out.insert(known->second.begin(), known->second.end());
  }
  return out;
}

std::string section_prose(std::string_view page, std::string_view heading) {
  const std::string line = std::string(heading) + "\n";
  // This is the heading up to its first space, so "## 2. Plan" gives "\n## ": the next heading of
  // the same level, not a deeper "### ".
  const std::string next = "\n" + std::string(heading.substr(0, heading.find(' ') + 1));
  const std::size_t begin = page.find(line);
  EXPECT_NE(begin, std::string_view::npos) << "the page lacks: " << heading;
  if (begin == std::string_view::npos) return "";
  // When no next heading is found, npos makes the length overlong and substr stops at the end of
  // the page.
  return prose(page.substr(begin, page.find(next, begin + line.size()) - begin));
}

const json::Value* field(const json::Value& doc, std::string_view path) {
  const json::Value* at = &doc;
  for (std::size_t from = 0; at && from <= path.size();) {
    const std::size_t dot = std::min(path.find('.', from), path.size());
    // A step into anything but an object yields null, which ends the walk.
    at = at->is_object() ? at->find(path.substr(from, dot - from)) : nullptr;
    from = dot + 1;
  }
  return at;
}

std::size_t position_index(std::string_view position, std::size_t count) {
  const bool known = position == "first" || position == "last";
  EXPECT_TRUE(known) << "a position the test does not know: " << position;
  // Returning count marks the position as out of range, so entry_at gives null; for count 3,
  // "last" gives 2.
  if (!known || count == 0) return count;
  return position == "first" ? 0 : count - 1;
}

const json::Value* entry_at(const json::Value* list, std::string_view position) {
  if (!list || !list->is_array()) return nullptr;
  const std::size_t at = position_index(position, list->as_array().size());
  return at < list->as_array().size() ? &list->as_array()[at] : nullptr;
}

InstallTargetAction install_target_action(std::string_view page) {
  const std::string plan = section_prose(page, "## 2. Plan");
  const std::smatch m = sentence(
      plan, R"re(`plan` names the install path (\w+) in `([^`]+)`: that entry's `(\w+)` is "([^"]+)", and its `(\w+)` is "([^"]+)" when the path leads to something \(([^)]+)\), "([^"]+)" when it leads to nothing \(([^)]+)\)\.)re");
  if (m.empty()) return {};
  // Groups 1 to 5 fill the plain fields; groups 6 and 7, then 8 and 9, each give a reason with the
  // kinds it names.
  return {m[1], m[2], m[3], m[4], m[5], {{m[6], named_in(m[7].str())}, {m[8], named_in(m[9].str())}}};
}

void expect_install_target_action(const InstallTargetAction& said, const json::Value& result, AtInstallPath at) {
  const json::Value* entry = entry_at(field(result, said.list), said.position);
  ASSERT_NE(entry, nullptr) << said.list << " in " << json::write_compact(result);
  const json::Value* action = entry->find(said.action_key);
  const json::Value* reason = entry->find(said.reason_key);
  ASSERT_TRUE(action && reason && action->is_string() && reason->is_string()) << json::write_compact(*entry);
  EXPECT_EQ(action->as_string(), said.action);
  std::vector<std::string> reasons;
  for (const auto& [text, entries] : said.reasons)
    if (entries.contains(at)) reasons.push_back(text);
  // Exactly one reason must cover the observed kind; if none or two do, the page leaves it open.
  ASSERT_EQ(reasons.size(), 1u) << "the page gives " << reasons.size() << " reasons for entry kind "
                                << static_cast<int>(at);
  EXPECT_EQ(reason->as_string(), reasons[0]) << "entry kind " << static_cast<int>(at);
}

}  // namespace velmora::testing
