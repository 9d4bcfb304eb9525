#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/system.hpp"

// Paths of the client's own installation: how a path is shown, where the per-user data
// directory and the sidecar record lie, and when two paths name the same file.
namespace velmora::install_paths {

namespace fs = std::filesystem;

// File name of the install record kept beside an installed executable.
inline constexpr const char* kSidecarName = "velmora.install.json";
// The executable's file name in an install directory and in every PATH directory.
inline constexpr const char* kExecutableName = "velmora";
inline constexpr const char* kInstallDirVariable = "VELMORA_CLI_INSTALL_DIR";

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

// The same text, under the name the install documents use.
inline std::string path_string(const fs::path& path) { return display_text(path); }

// The resolved form used for comparisons: canonical, else the path as written.
fs::path resolved(const fs::path& path);

// The explicit directory, else $VELMORA_CLI_INSTALL_DIR, else $HOME (or $USERPROFILE when
// HOME is unset) with ".local/bin", else the per-user data directory with "bin";
// "install_dir_unavailable" when none is known. The directory must be absolute
// ("install_dir_invalid"): it ends up in shell profiles, where a relative one would name a
// different place in every shell. For the same reason it must pass
// `shell_profile::require_profile_safe`.
Result<fs::path> resolve_install_dir(const std::optional<fs::path>& explicit_dir,
                                     const system::System& sys);

// Creates the directory and its missing parents (0777 before the umask); an existing
// directory is fine. "install_dir_create_failed".
Result<void> ensure_install_dir(const fs::path& dir);

// The directory joined with "velmora".
fs::path install_path(const fs::path& dir);

// The running executable's path as text, or null when the system cannot tell.
json::Value current_executable_path(const system::System& sys);

// The home directory of the install commands: $HOME, else $USERPROFILE (set but empty counts).
std::optional<fs::path> install_home(const system::System& sys);

}  // namespace velmora::install_paths
