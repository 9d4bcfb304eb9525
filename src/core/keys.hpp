#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

// Branch keys given on the command line: "^[a-z][a-z0-9_]{0,62}$" after trimming.
namespace velmora::keys {

inline constexpr const char* kBranchKeyPattern = "^[a-z][a-z0-9_]{0,62}$";

Result<std::string> branch_key(std::string_view field, std::string_view value);
Result<std::vector<std::string>> branch_keys(std::string_view field,
                                             const std::vector<std::string>& values);
Result<std::optional<std::string>> optional_branch_key(std::string_view field,
                                                       const std::optional<std::string>& value);

// Surrounding Unicode white space removed, the way the platform trims names and values.
std::string_view trim(std::string_view text);
// Trailing Unicode white space removed.
std::string_view trim_end(std::string_view text);
// Length of the Unicode white-space character that starts at byte `at`, or 0.
std::size_t white_space_at(std::string_view text, std::size_t at);

}  // namespace velmora::keys
