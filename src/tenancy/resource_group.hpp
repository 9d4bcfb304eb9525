#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/args.hpp"

// What the four instance resource groups (storage, environments, services, namespaces) share
// on the command line: their command ids and the lookup of a sub-command by its word.
namespace velmora::resource_group {

// The group's id, a dot and the sub-command's word with its hyphens kept, or "help" for the
// bare group.
std::string id_keeping_hyphens(const args::Matches& at, std::string_view id_so_far);
// The same with the hyphens of the word spelled "_".
std::string id_with_underscores(const args::Matches& at, std::string_view id_so_far);

// The sub-command a word names in a (word, kind) table.
template <class Sub, std::size_t N>
std::optional<Sub> sub_of(const std::array<std::pair<std::string_view, Sub>, N>& table,
                          std::string_view word) {
  for (auto [name, kind] : table)
    if (name == word) return kind;
  return std::nullopt;
}

}  // namespace velmora::resource_group
