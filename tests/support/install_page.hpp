#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

// What `velmora help install` says of the entry at the install path, read from its sentences so
// that the tests carrying them out share one reading: the entries a phrase of the page names,
// and the action by which a plan names the install path.
namespace velmora::testing {

// What stands at the install path, as far as the page tells entries apart.
enum class AtInstallPath : std::uint8_t {
  kNothing,
  kFile,
  kLinkToFile,
  kLinkToDirectory,
  kLinkToNowhere,
  kDirectory,
};

// What stands at `path`: the entry itself, and for a link what it leads to.
AtInstallPath at_install_path(const std::filesystem::path& path);

// The entries a list of the page names ("a file, a directory, or a link to one of them"): its
// parts, separated by ", ", " or " and " and ", are each a phrase the test knows ("a symbolic
// link" is any link). Another phrase fails the test as "a phrase the test does not know".
std::set<AtInstallPath> named_in(std::string_view list);

// The prose (`prose`) of the section under the heading line `heading` ("## 2. Plan"), up to the
// next heading of its level.
std::string section_prose(std::string_view page, std::string_view heading);

// The value at a field path of a result as the page writes it ("data.install.plan.actions"),
// or null.
const json::Value* field(const json::Value& doc, std::string_view path);

// The index a position the page gives ("first", "last") stands for among `count` things;
// `count` for a position the test does not know, which fails the test.
std::size_t position_index(std::string_view position, std::size_t count);

// The entry of a list at a position the page gives, or null.
const json::Value* entry_at(const json::Value* list, std::string_view position);

// "`plan` names the install path POSITION in `LIST`: that entry's `KEY` is "ACTION", and its
// `KEY` is "REASON" when the path leads to something (ENTRIES), "REASON" when it leads to
// nothing (ENTRIES)." of "2. Plan".
struct InstallTargetAction {
  std::string position, list, action_key, action, reason_key;
  std::vector<std::pair<std::string, std::set<AtInstallPath>>> reasons;  // each reason, what it is for
};
InstallTargetAction install_target_action(std::string_view page);

// Checks the install path's entry among the actions of a result (of `plan` or `apply`) against
// the sentence, `at` being what stood at the path when the result looked at it.
void expect_install_target_action(const InstallTargetAction& said, const json::Value& result, AtInstallPath at);

}  // namespace velmora::testing
