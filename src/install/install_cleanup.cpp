/*
 * Sorts each PATH candidate into one of five rules and applies them in three stages: a plan that
 * only reports, a preflight that checks write access in each affected directory, and the removal.
 * The removal deletes managed copies together with their sidecar record and renames unmanaged ones
 * to a hidden backup name. One function, `rule_of`, decides the rule in all three stages, so a
 * plan, its blockers and its results agree. The removal starts only when the preflight finds no
 * blockers, and it stops at the first failed unlink or rename with earlier actions left done.
 */
#include "install/install_cleanup.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/atomic_file.hpp"
#include "core/ids.hpp"
#include "core/output.hpp"
#include "install/install_paths.hpp"

namespace velmora::install_cleanup {

namespace fs = std::filesystem;
using path_discovery::PathCandidate;

namespace {

// The five outcomes for a candidate, in the priority order used by `rule_of`.
enum class Rule { kInstallTarget, kCurrent, kManaged, kMove, kReport };

// The order of tests sets precedence: a candidate that is both managed and the running executable
// becomes kCurrent and is skipped, never deleted. Only candidates that are not managed depend on
// `remove_unmanaged`.
Rule rule_of(const PathCandidate& c, bool remove_unmanaged) {
  if (c.install_target) return Rule::kInstallTarget;
  if (c.current_executable) return Rule::kCurrent;
  if (c.managed) return Rule::kManaged;
  return remove_unmanaged ? Rule::kMove : Rule::kReport;
}

// This distinct prefix lets `sweep_leftovers` match only probe files and nothing else in the
// directory.
constexpr std::string_view kProbePrefix = ".velmora-cleanup-preflight-";

// Whether a new file can be made in the directory: a probe is created and at once removed.
// The probe is locked while it exists, so a run killed in between leaves one that the next
// probe of the directory knows as dead and removes; an interrupt waits until it is gone.
// 0, or the errno of the failed creation.
int probe_directory(const fs::path& dir) {
  // The parent of a bare file name is empty, and that means the current directory.
  const fs::path where = dir.empty() ? fs::path(".") : dir;
  // Leftovers still locked belong to a live probe and are kept; only unlocked ones, from dead
  // runs, are removed.
  atomic_file::sweep_leftovers(where, kProbePrefix, "", atomic_file::Leftovers::kUnlockedOnly);
  // The gate lives until the function returns, so it covers the span from creation to unlink.
  output::ExitGate gate;
  // A fresh UUID for each probe keeps concurrent probes of the same directory from colliding.
  const fs::path probe = where / (std::string(kProbePrefix) + ids::new_uuid());
  auto fd = atomic_file::create_locked(probe, 0666);
  if (!fd) return fd.error();
  // Removed while the lock still marks it as ours, then closed.
  ::unlink(probe.c_str());
  ::close(*fd);
  return 0;
}

// The hidden name a moved-aside copy gets in its own directory.
fs::path backup_path_of(const fs::path& path) {
  // A name that would give a broken or unprintable backup name (empty, ".", "..", or not valid
  // UTF-8) is replaced by "velmora".
  std::string name = path.filename().native();
  if (name.empty() || name == "." || name == ".." || !json::is_valid_utf8(name)) name = "velmora";
  std::string hidden = ".";
  // For example, /usr/local/bin/velmora becomes /usr/local/bin/.velmora.<uuid>.removed. The UUID
  // keeps a later move from renaming over an earlier backup.
  hidden.append(name).append(".").append(ids::new_uuid()).append(".removed");
  // The backup stays in the same directory, so the rename never crosses filesystems.
  return path.parent_path() / hidden;
}

}  // namespace

json::Value PlannedAction::to_json() const {
  json::Object o;
  o["action"] = action;
  o["path"] = path;
  o["reason"] = reason;
  return o;
}

json::Value CleanupBlocker::to_json() const {
  json::Object o;
  o["action"] = action;
  // `detail` is left out of the object when there is none, rather than written as null.
  if (detail) o["detail"] = *detail;
  o["path"] = path;
  o["reason"] = reason;
  return o;
}

json::Value RemovalResult::to_json() const {
  json::Object o;
  // Only moved candidates carry a `backup_path`.
  if (backup_path) o["backup_path"] = *backup_path;
  o["path"] = path;
  o["reason"] = reason;
  o["status"] = status;
  return o;
}

std::vector<PlannedAction> planned_cleanup_actions(const std::vector<PathCandidate>& candidates,
                                                   bool remove_unmanaged) {
  std::vector<PlannedAction> out;
  for (const PathCandidate& c : candidates) {
    switch (rule_of(c, remove_unmanaged)) {
      // The install target produces no entry at all, while the running executable is still listed
      // as skipped.
      case Rule::kInstallTarget:
        break;
      case Rule::kCurrent:
        out.push_back({"skip_current_executable", c.path, "candidate is the running executable"});
        break;
      case Rule::kManaged:
        out.push_back({"remove_managed_candidate", c.path, "candidate is marked as Velmora-managed"});
        break;
      case Rule::kMove:
        out.push_back({"move_unmanaged_candidate", c.path, "remove_unmanaged was requested"});
        break;
      case Rule::kReport:
        out.push_back({"report_unmanaged_candidate", c.path, "candidate is not marked as Velmora-managed"});
        break;
    }
  }
  return out;
}

std::vector<CleanupBlocker> cleanup_blockers(const std::vector<PathCandidate>& candidates,
                                             bool remove_unmanaged) {
  std::vector<CleanupBlocker> out;
  for (const PathCandidate& c : candidates) {
    Rule rule = rule_of(c, remove_unmanaged);
    // Only deletions and moves change the filesystem, so skipped and reported candidates can never
    // be blockers.
    if (rule != Rule::kManaged && rule != Rule::kMove) continue;
    // A path with no relative part, such as a bare root, has no parent to probe and is passed
    // over.
    if (!c.path_buf.has_relative_path()) continue;
    // The parent directory is probed because unlinking or renaming an entry needs write access to
    // its directory, not to the file.
    const int err = probe_directory(c.path_buf.parent_path());
    if (err == 0) continue;
    out.push_back({c.path, rule == Rule::kManaged ? "remove_managed_candidate" : "move_unmanaged_candidate",
                   "candidate parent directory is not writable", std::string(std::strerror(err))});
  }
  return out;
}

Result<std::vector<RemovalResult>> remove_old_candidates(const std::vector<PathCandidate>& candidates,
                                                         bool remove_unmanaged) {
  // Every affected directory is probed before any candidate is touched, so one unwritable
  // directory stops the whole run instead of leaving it half done.
  if (auto blockers = cleanup_blockers(candidates, remove_unmanaged); !blockers.empty())
    return fail(CliError("install_cleanup_blocked", "CLI install cleanup has blockers", 400, ExitKind::kUsage)
                    .with_detail("blockers", list_json(blockers)));
  std::vector<RemovalResult> out;
  for (const PathCandidate& c : candidates) {
    switch (rule_of(c, remove_unmanaged)) {
      case Rule::kInstallTarget:
        break;
      case Rule::kCurrent:
        out.push_back({c.path, "skipped", "candidate is the running executable", std::nullopt});
        break;
      case Rule::kManaged: {
        // `unlink` removes the PATH entry itself; if the entry is a symbolic link, the link goes
        // and its target is left.
        if (::unlink(c.path_buf.c_str()) != 0)
          return fail(CliError("install_candidate_remove_failed",
                               "Existing Velmora CLI candidate could not be removed", 500, ExitKind::kInternal)
                          .with_detail("path", c.path)
                          .with_detail("reason", std::strerror(errno)));
        // The record beside it describes a copy that is gone; losing it is harmless.
        ::unlink(install_paths::sidecar_path(c.path_buf).c_str());
        out.push_back({c.path, "removed", "managed candidate", std::nullopt});
        break;
      }
      case Rule::kMove: {
        fs::path backup = backup_path_of(c.path_buf);
        // `errno` is read inside the error detail, right after the failed rename and before any
        // other call.
        if (::rename(c.path_buf.c_str(), backup.c_str()) != 0)
          return fail(CliError("install_candidate_backup_failed",
                               "Existing Velmora CLI candidate could not be moved aside", 500,
                               ExitKind::kInternal)
                          .with_detail("path", c.path)
                          .with_detail("backup_path", install_paths::display_text(backup))
                          .with_detail("reason", std::strerror(errno)));
        // The backup path is reported so the moved copy can be found and restored.
        out.push_back({c.path, "moved", "unmanaged candidate moved by explicit request",
                       install_paths::display_text(backup)});
        break;
      }
      case Rule::kReport:
        out.push_back({c.path, "reported", "unmanaged candidate left in place", std::nullopt});
        break;
    }
  }
  return out;
}

}  // namespace velmora::install_cleanup
