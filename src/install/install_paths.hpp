#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/system.hpp"

// Paths of the client's own installation: how a path is shown, where the per-user data
// directory and the sidecar record lie, and when two paths name the same file.
namespace velmora::install_paths {

namespace fs = std::filesystem;

// File name of the install record kept beside an installed executable.
inline constexpr const char* kSidecarName = "velmora.install.json";

// The path as text for JSON and error details: bytes that are not valid UTF-8 become U+FFFD.
std::string display_text(const fs::path& path);

// The program's per-user data directory: $XDG_DATA_HOME, else ~/.local/share, joined with
// the program's folder. None when neither names an absolute directory and no home directory
// is known.
std::optional<fs::path> application_data_dir(const system::System& sys);

// The directory part of `path` (the path without its last component), or "." when it has
// none at all (a root directory, an empty path); a bare file name has an empty one.
fs::path directory_part(const fs::path& path);

// "velmora.install.json" in the directory of the install path.
fs::path sidecar_path(const fs::path& install_path);

// True when both paths name the same file: each is made canonical (absolute, links and "."
// and ".." resolved), or taken as written when that fails, and the two are compared
// component by component, so repeated and trailing separators and inner "." do not count.
bool same_path(const fs::path& a, const fs::path& b);

}  // namespace velmora::install_paths
