/*
 * Finds every executable named "velmora" that the PATH entries reach, keeps only the first one
 * reaching each resolved file, and labels each one. The labels say whether it is the install
 * target, whether it is the running executable, and how it is managed. `path_status` reads the
 * current PATH order into a resolution status and a suggested action. `verify_path_resolution`
 * runs the same discovery with the install directory placed first, to see what a shell with that
 * PATH would run.
 */
#include "install/path_discovery.hpp"

#include <sys/stat.h>

#include <set>
#include <system_error>

#include "install/install_paths.hpp"

namespace velmora::path_discovery {

namespace {

// Checks only the two constants, which is weaker than `metadata_owns_install_path`: the digest and
// the other fields are not compared.
bool ours(const install_metadata::InstallMetadata& m) {
  return m.schema == install_metadata::kSchema && m.managed_by == install_metadata::kManagedBy;
}

bool executable_regular_file(const fs::path& path) {
  struct stat st{};
  // stat follows symbolic links, so a link to an executable counts; any one of the three execute
  // bits is enough.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// Takes a pointer to a bool member, so one helper serves both flags; it returns null when no
// candidate has the flag set.
json::Value first_where(const std::vector<PathCandidate>& candidates, bool PathCandidate::*flag) {
  for (const PathCandidate& c : candidates)
    if (c.*flag) return c.to_json();
  return nullptr;
}

}  // namespace

json::Value PathCandidate::to_json() const {
  json::Object o;
  o["canonical_path"] = canonical_path ? json::Value(*canonical_path) : json::Value();
  o["current_executable"] = current_executable;
  o["directory"] = directory;
  o["executable_name"] = executable_name;
  o["install_target"] = install_target;
  o["managed"] = managed;
  o["management"] = management;
  o["path"] = path;
  return o;
}

json::Value candidates_json(const std::vector<PathCandidate>& candidates) {
  json::Array items;
  for (const PathCandidate& c : candidates) items.push_back(c.to_json());
  return items;
}

// A doubled or trailing ":" yields an empty entry, which joined with "velmora" becomes a relative
// path; a PATH set to "" yields one empty entry.
std::vector<fs::path> path_entries(const system::System& sys) {
  std::vector<fs::path> entries;
  auto path = sys.env("PATH");
  if (!path) return entries;
  std::size_t start = 0;
  while (true) {
    std::size_t end = path->find(':', start);
    entries.emplace_back(path->substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return entries;
}

std::vector<PathCandidate> discover_candidates_from_dirs(
    const std::vector<fs::path>& dirs, const fs::path& install_path,
    const install_metadata::InstallMetadata* record, const system::System& sys) {
  std::optional<fs::path> running;
  // The running executable is resolved once, before the loop, for every comparison below.
  if (auto exe = sys.executable_path()) running = install_paths::resolved(*exe);
  std::vector<PathCandidate> out;
  // Keyed on the resolved text: when two entries lead to the same file (a repeated entry, or a
  // linked directory), only the first one is kept, matching the order a shell searches.
  std::set<std::string> seen;
  for (const fs::path& dir : dirs) {
    fs::path file = dir / install_paths::kExecutableName;
    if (!executable_regular_file(file)) continue;
    fs::path resolved = install_paths::resolved(file);
    if (!seen.insert(resolved.native()).second) continue;

    // A sidecar that fails to read counts the same as one that is missing: the candidate is just
    // not managed by a sidecar.
    auto sidecar = install_metadata::read_metadata_file(install_paths::sidecar_path(file));
    bool sidecar_managed = sidecar && *sidecar && ours(**sidecar);
    bool metadata_managed =
        record && ours(*record) && install_paths::same_path(record->install_path, resolved);

    PathCandidate c;
    c.install_target = install_paths::same_path(resolved, install_path);
    c.current_executable = running && install_paths::same_path(*running, resolved);
    // Order of precedence: the install target first, then our own sidecar, then the install record
    // naming this file.
    c.management = c.install_target   ? "install_target"
                   : sidecar_managed  ? "sidecar"
                   : metadata_managed ? "install_metadata"
                                      : "unmanaged";
    c.managed = c.management != "unmanaged";
    c.path = install_paths::display_text(file);
    std::error_code ec;
    // This is computed apart from `resolved`, which falls back to the written path, so that a
    // failed canonicalisation shows up as a missing canonical_path.
    fs::path canonical = fs::canonical(file, ec);
    if (!ec) c.canonical_path = install_paths::display_text(canonical);
    c.directory = install_paths::display_text(dir);
    c.path_buf = file;
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<PathCandidate> discover_path_candidates(const fs::path& install_path,
                                                    const install_metadata::InstallMetadata* record,
                                                    const system::System& sys) {
  return discover_candidates_from_dirs(path_entries(sys), install_path, record, sys);
}

json::Value path_status(const fs::path& install_dir, const fs::path& install_path,
                        const std::vector<PathCandidate>& candidates, const system::System& sys) {
  // This only checks that the directory is listed: it can be on PATH while holding no executable,
  // and then no candidate comes from it.
  bool on_path = false;
  for (const fs::path& entry : path_entries(sys))
    if (install_paths::same_path(entry, install_dir)) on_path = true;
  // The first candidate is the file a shell would run.
  const PathCandidate* first = candidates.empty() ? nullptr : &candidates.front();
  bool target_first = first && first->install_target;
  std::size_t managed = 0;
  for (const PathCandidate& c : candidates) managed += c.managed ? 1 : 0;

  json::Object resolution;
  // Example: with PATH "/usr/bin:/home/u/.local/bin", a velmora in both, and the install in the
  // second, the first candidate is not the target, so the result is "shadowed" and the action is
  // to prepend or remove.
  resolution["action"] = target_first ? "none"
                         : first      ? "prepend_install_dir_or_remove_shadowing_candidate"
                                      : "add_install_dir_to_path";
  resolution["current_executable_candidate"] = first_where(candidates, &PathCandidate::current_executable);
  resolution["install_target_candidate"] = first_where(candidates, &PathCandidate::install_target);
  resolution["managed_candidate_count"] = managed;
  resolution["status"] = target_first ? "install_target_first" : first ? "shadowed" : "not_on_path";
  resolution["unmanaged_candidate_count"] = candidates.size() - managed;

  json::Object o;
  o["candidates"] = candidates_json(candidates);
  o["first_candidate"] = first ? first->to_json() : json::Value();
  o["first_candidate_is_install_target"] = target_first;
  o["install_dir"] = install_paths::display_text(install_dir);
  o["install_dir_on_current_path"] = on_path;
  o["install_path"] = install_paths::display_text(install_path);
  // True for both "shadowed" and "not_on_path".
  o["path_update_required"] = !target_first;
  o["resolution"] = std::move(resolution);
  return o;
}

json::Value verify_path_resolution(const fs::path& install_dir, const fs::path& install_path,
                                   const install_metadata::InstallMetadata* record,
                                   const system::System& sys) {
  // If the install directory is also listed in PATH, its second occurrence adds no candidate,
  // because the same resolved file is already in `seen`. The check passes only when the install
  // path itself exists and is executable.
  std::vector<fs::path> dirs{install_dir};
  for (fs::path& entry : path_entries(sys)) dirs.push_back(std::move(entry));
  auto candidates = discover_candidates_from_dirs(dirs, install_path, record, sys);
  const PathCandidate* first = candidates.empty() ? nullptr : &candidates.front();
  bool target_first = first && first->install_target;
  json::Object o;
  o["computed_path_prepends_install_dir"] = true;
  o["first_candidate"] = first ? first->to_json() : json::Value();
  o["first_candidate_is_install_target"] = target_first;
  o["status"] = target_first ? "passed" : "not_first_on_path";
  return o;
}

}  // namespace velmora::path_discovery
