#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "install/path_discovery.hpp"

// Older copies of the client on PATH: what to do with each, whether every copy that would be
// touched can be, and the removal itself. The running executable and the install target are
// never touched; managed copies are deleted with their record, unmanaged ones moved aside only
// on request, the rest reported.
namespace velmora::install_cleanup {

struct PlannedAction {
  std::string action;  // "skip_current_executable", "remove_managed_candidate",
                       // "move_unmanaged_candidate", "report_unmanaged_candidate"
  std::string path;
  std::string reason;
  json::Value to_json() const;
};

struct CleanupBlocker {
  std::string path;
  std::string action;
  std::string reason;
  std::optional<std::string> detail;
  json::Value to_json() const;
};

struct RemovalResult {
  std::string path;
  std::string status;  // "skipped", "removed", "moved", "reported"
  std::string reason;
  std::optional<std::string> backup_path;
  json::Value to_json() const;
};

template <class T>
json::Value list_json(const std::vector<T>& items) {
  json::Array out;
  for (const T& item : items) out.push_back(item.to_json());
  return out;
}

std::vector<PlannedAction> planned_cleanup_actions(
    const std::vector<path_discovery::PathCandidate>& candidates, bool remove_unmanaged);

// Probes the directory of every candidate that would be deleted or moved by creating (and at
// once deleting) a new hidden file there; probes that killed runs left there go first.
std::vector<CleanupBlocker> cleanup_blockers(const std::vector<path_discovery::PathCandidate>& candidates,
                                             bool remove_unmanaged);

// Refuses to start while any blocker exists ("install_cleanup_blocked"); then acts on each
// candidate in order and stops at the first failure.
Result<std::vector<RemovalResult>> remove_old_candidates(
    const std::vector<path_discovery::PathCandidate>& candidates, bool remove_unmanaged);

}  // namespace velmora::install_cleanup
