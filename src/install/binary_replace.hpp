#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

// Putting a verified release executable in place at an install path. The bytes are written to
// a hidden staging file beside the target, given their mode, flushed to disk, then renamed
// over the target in one step: the install path always holds either the old executable or
// the new one, whole, and a running process keeps the file it started from.
namespace velmora::binary_replace {

// What a successful replacement did: status "replaced", strategy "self_replace" when the
// target was the running executable, else "rename".
struct BinaryReplacement {
  std::string status;
  std::string strategy;
};

// Refuses an install path that exists and is not a regular file (a symbolic link, a
// directory, anything else): "update_install_path_unsafe" with "path_kind"; a path whose
// status cannot be read for another reason than its absence is
// "update_install_path_inspect_failed". Changes nothing.
Result<void> require_safe_install_target(const std::filesystem::path& install_path);

// The mode the new executable gets: 0700 plus the old file's group and other read bits, each
// with its execute bit; 0755 when there is no old file.
unsigned staged_mode(const std::filesystem::path& install_path);

// Writes `bytes` at `install_path`. `running_executable` is the running process's path, when
// known, to report whether the program replaced itself.
Result<BinaryReplacement> replace_binary(const std::filesystem::path& install_path,
                                         std::string_view bytes,
                                         const std::optional<std::filesystem::path>& running_executable);

}  // namespace velmora::binary_replace
