#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/system.hpp"

// Putting the install directory on PATH for shells started later: one managed block between
// two marker lines in each of the user's shell profiles, replaced in place on the next install
// and left untouched when it is already current.
namespace velmora::shell_profile {

inline constexpr std::string_view kStartMarker = "# >>> velmora installer >>>";
inline constexpr std::string_view kEndMarker = "# <<< velmora installer <<<";

struct PathUpdateFile {
  std::string path;
  std::string status;  // "created", "updated" or "unchanged"
};

struct PathUpdateResult {
  std::string status;
  std::string method;
  bool shell_reload_required = false;
  std::vector<PathUpdateFile> files;
  std::vector<std::string> warnings;

  // What the apply reports when the user asked for no PATH update.
  static PathUpdateResult skipped(std::string method);
  json::Value to_json() const;
};

// The POSIX block and the fish block for an install directory, with the home directory (if
// any) the profiles live in.
std::string posix_block(const std::filesystem::path& install_dir,
                        const std::optional<std::filesystem::path>& home);
std::string fish_block(const std::filesystem::path& install_dir,
                       const std::optional<std::filesystem::path>& home);

// The new text of a profile holding `text` once `block` is in it: an existing block (start
// marker, then an end marker after it) is replaced; otherwise the block is appended after one
// blank line.
std::string with_block(std::string_view text, std::string_view block);

// Writes the block into .profile, .zshrc and .zprofile, .bashrc and .bash_profile under bash,
// and the fish configuration under fish. "install_home_dir_unavailable",
// "install_profile_dir_create_failed", "install_profile_write_failed".
Result<PathUpdateResult> ensure_user_path(const std::filesystem::path& install_dir,
                                          const system::System& sys);

}  // namespace velmora::shell_profile
