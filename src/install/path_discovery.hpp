#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/system.hpp"
#include "install/install_metadata.hpp"

// Which copies of the client a shell would find through PATH, how each one is managed, and
// whether the install path is the one a shell runs.
namespace velmora::path_discovery {

namespace fs = std::filesystem;

struct PathCandidate {
  std::string path;                           // the PATH entry joined with "velmora", as text
  std::optional<std::string> canonical_path;  // none when canonicalisation fails
  std::string directory;                      // the PATH entry as written
  std::string executable_name = "velmora";
  bool managed = false;
  std::string management;  // "install_target", "sidecar", "install_metadata", "unmanaged"
  fs::path path_buf;       // the same path as a path, never printed
  bool current_executable = false;
  bool install_target = false;

  json::Value to_json() const;
};

json::Value candidates_json(const std::vector<PathCandidate>& candidates);

// The entries of $PATH split at ":", every one in order (an empty one is the current
// directory); none when PATH is unset.
std::vector<fs::path> path_entries(const system::System& sys);

// The executable regular files named "velmora" in `dirs`, in order, the first directory that
// reaches a file winning; classified against the install path, the sidecar beside each, the
// install record and the running executable. Never fails.
std::vector<PathCandidate> discover_candidates_from_dirs(
    const std::vector<fs::path>& dirs, const fs::path& install_path,
    const install_metadata::InstallMetadata* record, const system::System& sys);

std::vector<PathCandidate> discover_path_candidates(const fs::path& install_path,
                                                    const install_metadata::InstallMetadata* record,
                                                    const system::System& sys);

// How the current PATH resolves the client (never fails).
json::Value path_status(const fs::path& install_dir, const fs::path& install_path,
                        const std::vector<PathCandidate>& candidates, const system::System& sys);

// Whether a shell whose PATH starts with the install directory runs the install path first.
json::Value verify_path_resolution(const fs::path& install_dir, const fs::path& install_path,
                                   const install_metadata::InstallMetadata* record,
                                   const system::System& sys);

}  // namespace velmora::path_discovery
