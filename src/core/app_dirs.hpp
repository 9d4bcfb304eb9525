#pragma once

#include <filesystem>
#include <optional>

#include "core/system.hpp"

// The program's per-user folders, following the XDG base directory rules: the state file
// lives in the configuration folder, the install metadata in the data folder, what can be
// computed again (the executable's digest) in the cache folder.
namespace velmora::app_dirs {

// The folder name the program uses inside each base directory.
inline constexpr const char* kAppFolder = "velmora";

// $XDG_CONFIG_HOME/velmora, else $HOME/.config/velmora; none without a usable home.
std::optional<std::filesystem::path> config_dir(const system::System& sys);

// $XDG_DATA_HOME/velmora, else $HOME/.local/share/velmora; none without a usable home.
std::optional<std::filesystem::path> data_dir(const system::System& sys);

// $XDG_CACHE_HOME/velmora, else $HOME/.cache/velmora; none without a usable home.
std::optional<std::filesystem::path> cache_dir(const system::System& sys);

// HOME when set and not empty, else the account's home directory from the user database.
std::optional<std::filesystem::path> home_dir(const system::System& sys);

}  // namespace velmora::app_dirs
