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

// The directory's text is written into the managed block of the user's shell profiles: one
// that holds a control character (a line break above all) or the text of a block marker would
// split the block, and every later install would find a different block than it wrote. The
// block must also name exactly the directory's bytes on PATH: a colon would split it into two
// PATH entries (the second one relative), and bytes that are not UTF-8 written as they are
// would make the profile one that the next install leaves alone as unreadable.
// "install_dir_invalid" (a usage error) for such a directory.
Result<void> require_profile_safe(const std::filesystem::path& dir);

// The POSIX block and the fish block for an install directory, with the home directory (if
// any) the profiles live in.
std::string posix_block(const std::filesystem::path& install_dir,
                        const std::optional<std::filesystem::path>& home);
std::string fish_block(const std::filesystem::path& install_dir,
                       const std::optional<std::filesystem::path>& home);

// The new text of a profile holding `text` once `block` is in it: an existing block (the last
// start marker before the first end marker that follows a start marker, through that end
// marker) is replaced in place; otherwise the block is appended after one blank line. Only
// white space (Unicode's) next to the block changes outside it, so a second call with the same
// block changes nothing, and one with another block gives what that block alone would have.
std::string with_block(std::string_view text, std::string_view block);

// Writes the block into .profile, .zshrc and .zprofile, .bashrc and .bash_profile under bash,
// and the fish configuration under fish. A new .bash_profile first sources the file bash login
// shells read before it existed. A profile that is a symbolic link is written at the end of
// its links (making the target's folder), never replaced; a link that cannot be written
// through fails with "install_profile_write_failed" naming it, and a chain of links that does
// not end fails before any profile is written. "install_home_dir_unavailable",
// "install_profile_dir_create_failed", "install_profile_write_failed".
Result<PathUpdateResult> ensure_user_path(const std::filesystem::path& install_dir,
                                          const system::System& sys);

}  // namespace velmora::shell_profile
