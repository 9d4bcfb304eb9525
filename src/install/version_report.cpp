#include "install/version_report.hpp"

#include <system_error>

#include "core/build_info.hpp"
#include "core/crypto.hpp"
#include "install/digest_cache.hpp"
#include "install/install_metadata.hpp"
#include "install/install_paths.hpp"
#include "install/release_trust.hpp"

namespace velmora::version_report {

namespace {

namespace fs = std::filesystem;

// A record read from `path` that claims the executable; read errors count as no record.
std::optional<install_metadata::InstallMetadata> claiming_record(const fs::path& path,
                                                                 const fs::path& executable) {
  auto record = install_metadata::read_metadata_file(path);
  if (!record || !*record || !install_paths::same_path((*record)->install_path, executable))
    return std::nullopt;
  return std::move(**record);
}

// The sidecar beside the executable first, then the per-user metadata file. Only the path
// decides: a record from another installer or of another build still names this file.
std::optional<install_metadata::InstallMetadata> managed_install(const fs::path& executable,
                                                                 const system::System& sys) {
  if (auto beside = claiming_record(install_paths::sidecar_path(executable), executable))
    return beside;
  auto metadata_path = install_metadata::install_metadata_path(std::nullopt, sys);
  if (!metadata_path) return std::nullopt;
  return claiming_record(*metadata_path, executable);
}

}  // namespace

json::Value for_executable(const std::optional<fs::path>& executable, const system::System& sys) {
  json::Value path_text, digest, install;
  if (executable) {
    path_text = install_paths::display_text(*executable);
    if (auto sha = digest_cache::executable_sha256(*executable, sys)) digest = std::move(*sha);
    if (auto record = managed_install(*executable, sys)) install = record->to_json();
  }
  json::Object build;
  build["source_dirty"] = build_info::kSourceDirty;
  build["source_revision"] = build_info::kSourceRevision;

  json::Object report;
  report["build"] = std::move(build);
  report["executable"] = std::move(path_text);
  report["executable_sha256"] = std::move(digest);
  report["managed_install"] = std::move(install);
  report["name"] = build_info::kName;
  report["package"] = build_info::kPackage;
  report["target"] = build_info::kTarget;
  report["trust_root"] = release_trust::trust_root_status();
  report["version"] = build_info::kVersion;
  json::Object result;
  result["version"] = std::move(report);
  return result;
}

Result<json::Value> execute_version(const system::System& sys) {
  // The report makes no connection, so libcrypto need not read its configuration file.
  crypto::skip_config_file();
  return for_executable(sys.executable_path(), sys);
}

}  // namespace velmora::version_report
