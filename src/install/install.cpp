/*
 * Carries out the install commands and shapes their JSON answers, each wrapped under an "install"
 * key. status only reads: the install directory, the metadata file and the sidecar metadata for
 * the install path. plan and apply share prepare_install, which resolves the directory, metadata
 * path, existing record, release and PATH candidates into a PreparedInstall. Its plan_json,
 * release_json and path_json build the reports. apply then downloads and verifies the artifact,
 * removes older copies, and hands the bytes and a new record to update::replace_and_record. It may
 * also edit the user's PATH. cleanup removes older copies without installing.
 */
#include "install/install.hpp"

#include <sys/stat.h>

#include "core/build_info.hpp"
#include "install/binary_replace.hpp"
#include "install/install_cleanup.hpp"
#include "install/install_metadata.hpp"
#include "install/install_paths.hpp"
#include "install/release_download.hpp"
#include "install/release_trust.hpp"
#include "install/shell_profile.hpp"
#include "install/update.hpp"
#include "net/request_timeout.hpp"

namespace velmora::install {

namespace {

using install_paths::display_text;

// A missing record becomes JSON null, so the key is present in every status answer.
json::Value record_or_null(const std::optional<install_metadata::InstallMetadata>& record) {
  return record ? record->to_json() : json::Value();
}

json::Value artifact_view(const release_channel::ReleaseArtifact& a) {
  json::Object o;
  o["artifact_path"] = a.artifact_path;
  o["byte_size"] = a.byte_size;
  // An absent content type is reported as null rather than left out.
  o["content_type"] = a.content_type ? json::Value(*a.content_type) : json::Value();
  o["file_name"] = a.file_name;
  o["provenance"] = a.provenance;
  o["sha256_hex"] = a.sha256_hex;
  o["signature"] = a.signature;
  o["target"] = a.target;
  return o;
}

json::Value wrapped(json::Object install) {
  json::Object doc;
  doc["install"] = std::move(install);
  return doc;
}

}  // namespace

// Builds the plan from the state on disk now, so apply, which calls it after installing, reports
// the plan as it looks after the changes.
json::Value PreparedInstall::plan_json() const {
  json::Array actions;
  struct stat st{};
  json::Object replace;
  replace["action"] = "replace_install_target";
  replace["path"] = display_text(install_path);
  // stat follows links, so a path whose link points nowhere reads as missing.
  replace["reason"] = ::stat(install_path.c_str(), &st) == 0 ? "install target exists" : "install target missing";
  actions.push_back(std::move(replace));
  for (const auto& a : install_cleanup::planned_cleanup_actions(candidates, remove_unmanaged))
    actions.push_back(a.to_json());
  // A PATH action is planned unless it is skipped or the first PATH candidate already is the
  // install target. For example, candidates [other copy, install target] plan it, and an empty
  // list plans it too.
  if (!skip_path_update && (candidates.empty() || !candidates.front().install_target)) {
    json::Object ensure;
    ensure["action"] = "ensure_user_path";
    ensure["path"] = display_text(install_dir);
    ensure["reason"] = "install directory is not the first Velmora PATH resolution";
    actions.push_back(std::move(ensure));
  }
  json::Object o;
  o["actions"] = std::move(actions);
  // Blockers come from the same candidates and flag as the cleanup actions above, so the two lists
  // describe one cleanup.
  o["blockers"] = install_cleanup::list_json(install_cleanup::cleanup_blockers(candidates, remove_unmanaged));
  o["channel"] = release.manifest.channel;
  o["install_dir"] = display_text(install_dir);
  o["install_path"] = display_text(install_path);
  o["metadata_path"] = display_text(metadata_path);
  o["remove_unmanaged"] = remove_unmanaged;
  o["skip_path_update"] = skip_path_update;
  o["target"] = release.target;
  return o;
}

json::Value PreparedInstall::release_json() const {
  const release_channel::ReleaseManifest& r = release.manifest.release;
  json::Object manifest;
  manifest["metadata"] = r.metadata;
  manifest["provenance"] = r.provenance;
  manifest["schema"] = r.schema;
  json::Object o;
  o["artifact"] = artifact_view(release.artifact);
  o["current_version"] = release.current_version;
  o["latest_version"] = r.version;
  o["manifest"] = std::move(manifest);
  // An absent publish time is reported as null.
  o["published_at"] = r.published_at ? json::Value(*r.published_at) : json::Value();
  o["update_available"] = release.update_available;
  return o;
}

json::Value PreparedInstall::path_json(const system::System& sys) const {
  return path_discovery::path_status(install_dir, install_path, candidates, sys);
}

// The record is built from the downloaded bytes, the prepared release and the resolved paths;
// apply builds it before the executable is replaced.
Result<install_metadata::InstallMetadata> PreparedInstall::install_metadata(
    std::string_view bytes, const system::System& sys) const {
  return update::release_record(release, install_path, display_text(install_dir), release.manifest.channel,
                                base_url, bytes, sys);
}

// Each step stops at its first error, and no step writes anything. The install path derives from
// the resolved directory. The release is selected knowing that path and any existing record.
Result<PreparedInstall> prepare_install(runtime::Runtime& rt, const InstallPlanArgs& args,
                                        std::chrono::milliseconds timeout) {
  const system::System& sys = rt.system();
  auto dir = install_paths::resolve_install_dir(args.install_dir, sys);
  if (!dir) return fail(std::move(dir.error()));
  fs::path path = install_paths::install_path(*dir);
  auto metadata_path = install_metadata::install_metadata_path(args.metadata_path, sys);
  if (!metadata_path) return fail(std::move(metadata_path.error()));
  // Reads through the unresolved metadata option, which was just checked to resolve. The result
  // holds an optional, since a missing file is not an error.
  auto existing = install_metadata::read_install_metadata(args.metadata_path, sys);
  if (!existing) return fail(std::move(existing.error()));
  // Points into `existing`, which outlives both calls that take it; null when no record was found.
  const install_metadata::InstallMetadata* record = *existing ? &**existing : nullptr;
  auto release = release_channel::select_release(rt, args.channel, args.target, timeout, path, record);
  if (!release) return fail(std::move(release.error()));
  auto candidates = path_discovery::discover_path_candidates(path, record, sys);
  // The unresolved metadata option is kept too, because apply passes it on to replace_and_record
  // rather than the resolved path.
  return PreparedInstall{std::move(*release), std::move(*dir), std::move(path), std::move(*metadata_path),
                         std::move(candidates), rt.base_url, args.metadata_path, timeout,
                         args.remove_unmanaged, args.skip_path_update};
}

Result<json::Value> status(const InstallStatusArgs& args, const system::System& sys) {
  auto dir = install_paths::resolve_install_dir(args.install_dir, sys);
  if (!dir) return fail(std::move(dir.error()));
  fs::path path = install_paths::install_path(*dir);
  auto metadata_path = install_metadata::install_metadata_path(args.metadata_path, sys);
  if (!metadata_path) return fail(std::move(metadata_path.error()));
  // The metadata file and the sidecar are read separately; a failure reading either fails the
  // whole status, while an absent file only shows as null.
  auto record = install_metadata::read_metadata_file(*metadata_path);
  if (!record) return fail(std::move(record.error()));
  fs::path sidecar_path = install_paths::sidecar_path(path);
  auto sidecar = install_metadata::read_metadata_file(sidecar_path);
  if (!sidecar) return fail(std::move(sidecar.error()));
  // Candidates are weighed against the managed record when there is one, so status and plan see
  // the same PATH picture.
  auto candidates = path_discovery::discover_path_candidates(path, *record ? &**record : nullptr, sys);

  json::Object local;
  local["current_executable"] = install_paths::current_executable_path(sys);
  local["install_path"] = display_text(path);
  local["name"] = build_info::kName;
  local["package"] = build_info::kPackage;
  local["target"] = build_info::kTarget;
  local["version"] = build_info::kVersion;
  json::Object managed;
  managed["metadata"] = record_or_null(*record);
  managed["metadata_path"] = display_text(*metadata_path);
  managed["sidecar_metadata"] = record_or_null(*sidecar);
  managed["sidecar_metadata_path"] = display_text(sidecar_path);
  json::Object o;
  o["local"] = std::move(local);
  o["managed"] = std::move(managed);
  o["path"] = path_discovery::path_status(*dir, path, candidates, sys);
  o["status"] = "inspected";
  o["trust_root"] = release_trust::trust_root_status();
  return wrapped(std::move(o));
}

Result<json::Value> plan(runtime::Runtime& rt, const InstallPlanArgs& args) {
  // The timeout is bounded before any network work, so a bad value fails without contacting the
  // release channel.
  auto timeout = request_timeout::bounded(args.request_timeout_ms, "cli install plan");
  if (!timeout) return fail(std::move(timeout.error()));
  auto prepared = prepare_install(rt, args, *timeout);
  if (!prepared) return fail(std::move(prepared.error()));
  json::Object o;
  o["path"] = prepared->path_json(rt.system());
  o["plan"] = prepared->plan_json();
  o["release"] = prepared->release_json();
  o["status"] = "planned";
  o["trust_root"] = release_trust::trust_root_status();
  return wrapped(std::move(o));
}

Result<json::Value> apply(runtime::Runtime& rt, const InstallPlanArgs& args) {
  const system::System& sys = rt.system();
  auto timeout = request_timeout::bounded(args.request_timeout_ms, "cli install apply");
  if (!timeout) return fail(std::move(timeout.error()));
  auto prepared = prepare_install(rt, args, *timeout);
  if (!prepared) return fail(std::move(prepared.error()));
  // Everything up to here only reads. The verified download comes before any change on disk, so a
  // failed or mismatching artifact leaves the current install untouched.
  auto download = release_download::download_verified_artifact(rt, prepared->release.artifact, *timeout);
  if (!download) return fail(std::move(download.error()));
  // The summary can itself fail, and it is checked before anything is created or removed.
  auto summary = download->summary();
  if (!summary) return fail(std::move(summary.error()));
  if (auto made = install_paths::ensure_install_dir(prepared->install_dir); !made)
    return fail(std::move(made.error()));
  // The install path is checked before any older copy is touched: a refusal must not leave
  // the user without a working executable.
  if (auto safe = binary_replace::require_safe_install_target(prepared->install_path); !safe)
    return fail(std::move(safe.error()));
  // Older copies go only after the download, the install directory and the target check have all
  // succeeded.
  auto removals = install_cleanup::remove_old_candidates(prepared->candidates, prepared->remove_unmanaged);
  if (!removals) return fail(std::move(removals.error()));
  // The record is built before the swap, so a failure here also leaves the old executable in
  // place.
  auto record = prepared->install_metadata(download->bytes, sys);
  if (!record) return fail(std::move(record.error()));
  auto replaced = update::replace_and_record(prepared->install_path, download->bytes, *record,
                                             prepared->metadata_path_option, sys);
  if (!replaced) return fail(std::move(replaced.error()));
  // Starts as skipped with reason "skip_path_update"; it is replaced only when the PATH update
  // runs and succeeds.
  shell_profile::PathUpdateResult path_update = shell_profile::PathUpdateResult::skipped("skip_path_update");
  if (!prepared->skip_path_update) {
    auto updated = shell_profile::ensure_user_path(prepared->install_dir, sys);
    if (!updated) return fail(std::move(updated.error()));
    path_update = std::move(*updated);
  }
  // Checks how the PATH resolves now, against the record just written.
  json::Value verification =
      path_discovery::verify_path_resolution(prepared->install_dir, prepared->install_path, &*record, sys);

  json::Object replacement;
  replacement["install_path"] = display_text(prepared->install_path);
  replacement["status"] = replaced->status;
  replacement["strategy"] = replaced->strategy;
  json::Object quarantine;
  // This command never touches quarantine, and reports so explicitly.
  quarantine["status"] = "not_modified";
  json::Object o;
  o["download"] = std::move(*summary);
  o["metadata"] = record->to_json();
  o["path_update"] = path_update.to_json();
  o["plan"] = prepared->plan_json();
  o["quarantine"] = std::move(quarantine);
  o["release"] = prepared->release_json();
  o["removals"] = install_cleanup::list_json(*removals);
  o["replacement"] = std::move(replacement);
  o["status"] = "installed";
  o["trust_root"] = release_trust::trust_root_status();
  o["verification"] = std::move(verification);
  return wrapped(std::move(o));
}

Result<json::Value> cleanup(const InstallCleanupArgs& args, const system::System& sys) {
  auto dir = install_paths::resolve_install_dir(args.install_dir, sys);
  if (!dir) return fail(std::move(dir.error()));
  fs::path path = install_paths::install_path(*dir);
  // Looked up twice: once before removal to choose what to remove, and again after so the PATH
  // status reflects the removals. A metadata error on either pass fails the command.
  auto look = [&]() -> Result<std::pair<fs::path, std::vector<path_discovery::PathCandidate>>> {
    auto metadata_path = install_metadata::install_metadata_path(args.metadata_path, sys);
    if (!metadata_path) return fail(std::move(metadata_path.error()));
    auto record = install_metadata::read_metadata_file(*metadata_path);
    if (!record) return fail(std::move(record.error()));
    return std::pair{*metadata_path,
                     path_discovery::discover_path_candidates(path, *record ? &**record : nullptr, sys)};
  };
  auto before = look();
  if (!before) return fail(std::move(before.error()));
  auto removals = install_cleanup::remove_old_candidates(before->second, args.remove_unmanaged);
  if (!removals) return fail(std::move(removals.error()));
  auto after = look();
  if (!after) return fail(std::move(after.error()));

  json::Object plan_view;
  // The plan view comes from the candidates as they were before removal, so it shows what was
  // planned and not the emptier state left behind.
  plan_view["actions"] =
      install_cleanup::list_json(install_cleanup::planned_cleanup_actions(before->second, args.remove_unmanaged));
  plan_view["blockers"] =
      install_cleanup::list_json(install_cleanup::cleanup_blockers(before->second, args.remove_unmanaged));
  plan_view["install_dir"] = display_text(*dir);
  plan_view["install_path"] = display_text(path);
  plan_view["metadata_path"] = display_text(before->first);
  plan_view["remove_unmanaged"] = args.remove_unmanaged;
  json::Object o;
  // Unlike the plan, the PATH status uses the second lookup, taken after the removals.
  o["path"] = path_discovery::path_status(*dir, path, after->second, sys);
  o["plan"] = std::move(plan_view);
  o["removals"] = install_cleanup::list_json(*removals);
  o["status"] = "cleaned";
  return wrapped(std::move(o));
}

}  // namespace velmora::install
