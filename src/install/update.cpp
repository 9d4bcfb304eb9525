/*
 * Runs `cli update` and builds its JSON report. `execute` bounds the timeout, reads the install
 * record, picks the install path and asks the release channel whether an update is due. When the
 * check flag is set or no update is due, it returns the "checked" report. Otherwise it checks the
 * target, downloads the verified artifact, builds the new record, replaces the executable and
 * writes the record inside one exit gate, then inspects the install again for the "updated"
 * report. `release_record` and `replace_and_record` are also the steps `cli install apply` uses to
 * record and replace.
 */
#include "install/update.hpp"

#include "core/ids.hpp"
#include "core/output.hpp"
#include "install/install_paths.hpp"
#include "install/release_download.hpp"
#include "net/request_timeout.hpp"

namespace velmora::update {

namespace fs = std::filesystem;

namespace {

json::Value release_json(const release_channel::ReleaseManifest& release) {
  json::Object o;
  o["metadata"] = release.metadata;
  o["provenance"] = release.provenance;
  o["schema"] = release.schema;
  return o;
}

// With no outcome the action is "checked", and download and replacement are explicit nulls. The
// "checked" form carries no "repaired_from" key at all; only the "updated" form adds it, together
// with the replacement's path, status and strategy.
json::Value action_json(const UpdateOutcome* outcome) {
  json::Object action;
  if (!outcome) {
    action["download"] = nullptr;
    action["replacement"] = nullptr;
    action["status"] = "checked";
    return action;
  }
  json::Object replacement;
  replacement["install_path"] = install_paths::display_text(outcome->install_path);
  replacement["status"] = outcome->replacement.status;
  replacement["strategy"] = outcome->replacement.strategy;
  action["download"] = outcome->download;
  action["repaired_from"] = outcome->repaired_from;
  action["replacement"] = std::move(replacement);
  action["status"] = "updated";
  return action;
}

}  // namespace

json::Value update_result(std::string_view channel, const release_channel::SelectedRelease& release,
                          const install_health::InstallHealth& health, const UpdateOutcome* outcome) {
  const release_channel::ReleaseManifest& manifest = release.manifest.release;
  json::Object u;
  u["action"] = action_json(outcome);
  u["artifact"] = release.artifact.to_json();
  u["channel"] = std::string(channel);
  u["current_version"] = release.current_version;
  u["install"] = health.to_json();
  u["latest_version"] = manifest.version;
  u["manifest_channel"] = release.manifest.channel;
  // A release without a publication time reports null rather than leaving the key out.
  u["published_at"] = manifest.published_at ? json::Value(*manifest.published_at) : json::Value();
  u["release"] = release_json(manifest);
  u["target"] = release.target;
  u["update_available"] = release.update_available;
  json::Object doc;
  doc["update"] = std::move(u);
  return doc;
}

Result<fs::path> update_install_path(const std::optional<fs::path>& explicit_path,
                                     const install_metadata::InstallMetadata* owning,
                                     const system::System& sys) {
  // The order is fixed: a path the user gives wins even when a record owns another path. The
  // running executable is used only when neither a path nor an owning record exists.
  if (explicit_path) return *explicit_path;
  if (owning) return fs::path(owning->install_path);
  if (auto running = sys.executable_path()) return *running;
  return fail(CliError("update_install_path_failed", "CLI install path could not be resolved", 500,
                       ExitKind::kInternal)
                  .with_detail("reason", "the path of the running executable is not known"));
}

Result<install_metadata::InstallMetadata> install_metadata_for_update(
    std::string_view channel, const runtime::Runtime& rt,
    const release_channel::SelectedRelease& release, const fs::path& install_path,
    std::string_view bytes) {
  // This refuses an empty path and one that is only a root, such as "/", whose relative part is
  // empty. It is checked before any record is built, because the parent directory is recorded as
  // the install directory: for "/opt/cli/bin/cli" that is "/opt/cli/bin".
  if (install_path.empty() || install_path.relative_path().empty())
    return fail(CliError("update_install_path_invalid", "CLI install path is invalid", 400, ExitKind::kUsage)
                    .with_detail("install_path", install_paths::display_text(install_path)));
  return release_record(release, install_path, install_paths::display_text(install_path.parent_path()),
                        std::string(channel), rt.base_url, bytes, rt.system());
}

Result<install_metadata::InstallMetadata> release_record(
    const release_channel::SelectedRelease& release, const fs::path& install_path,
    std::string install_dir, std::string channel, std::string base_url, std::string_view bytes,
    const system::System& sys) {
  // The digest is taken over the downloaded bytes, not the file on disk, so the record describes
  // what is about to be written. A hashing failure stops here, before anything is replaced.
  auto digest = install_health::sha256_hex(bytes);
  if (!digest) return fail(std::move(digest.error()));
  return install_metadata::InstallMetadata::make({
      .version = release.manifest.release.version,
      .target = release.target,
      .sha256_hex = std::move(*digest),
      .artifact_path = release.artifact.artifact_path,
      .install_path = install_paths::display_text(install_path),
      .install_dir = std::move(install_dir),
      .channel = std::move(channel),
      .base_url = std::move(base_url),
      .installed_at = ids::timestamp(sys.now()),
  });
}

Result<binary_replace::BinaryReplacement> replace_and_record(
    const fs::path& install_path, std::string_view bytes, const install_metadata::InstallMetadata& record,
    const std::optional<fs::path>& metadata_path, const system::System& sys) {
  // The gate lives until the function returns, so the replacement and the metadata write fall
  // inside the one section an interrupt waits for.
  output::ExitGate gate;
  auto replaced = binary_replace::replace_binary(install_path, bytes, sys.executable_path());
  if (!replaced) return fail(std::move(replaced.error()));
  // This hook is null unless it has been set; when set, it runs after the new executable is in
  // place and before any record is written.
  if (g_between_replace_and_record) g_between_replace_and_record();
  // A failed metadata write is returned as the error even though the executable has already been
  // replaced at this point.
  if (auto written = install_metadata::write_install_metadata(record, install_path, metadata_path, sys); !written)
    return fail(std::move(written.error()));
  return replaced;
}

Result<json::Value> execute(runtime::Runtime& rt, const UpdateArgs& args) {
  // A negative value reaches the bound as its unsigned 64-bit form and is refused there.
  auto timeout =
      request_timeout::bounded(static_cast<std::uint64_t>(args.request_timeout_ms), "cli update");
  if (!timeout) return fail(std::move(timeout.error()));
  const system::System& sys = rt.system();

  auto metadata = install_metadata::read_install_metadata(args.metadata_path, sys);
  if (!metadata) return fail(std::move(metadata.error()));
  // The read returns an optional record: an error fails the command, while no record at all
  // becomes a null pointer here.
  const install_metadata::InstallMetadata* record = *metadata ? &**metadata : nullptr;
  // A record counts as owning only when it claims the install path itself; other records are still
  // passed on below when the user names a path.
  const install_metadata::InstallMetadata* owning =
      record && install_metadata::metadata_owns_install_path(*record) ? record : nullptr;
  auto install_path = update_install_path(args.install_path, owning, sys);
  if (!install_path) return fail(std::move(install_path.error()));
  // A path the user names is compared with whatever record there is; the selection itself
  // finds out whether that record describes it.
  const install_metadata::InstallMetadata* status_record = args.install_path ? record : owning;

  auto release = release_channel::select_release(rt, args.channel, args.target, *timeout,
                                                 *install_path, status_record);
  if (!release) return fail(std::move(release.error()));
  // In both cases the report uses the inspection the release selection already made, and nothing
  // on disk is touched.
  if (args.check || !release->update_available)
    return update_result(args.channel, *release, release->install_health, nullptr);

  // The target is checked before the download, so a refused path costs no network transfer.
  if (auto safe = binary_replace::require_safe_install_target(*install_path); !safe)
    return fail(std::move(safe.error()));
  auto download = release_download::download_verified_artifact(rt, release->artifact, *timeout);
  if (!download) return fail(std::move(download.error()));
  auto summary = download->summary();
  if (!summary) return fail(std::move(summary.error()));
  auto new_record =
      install_metadata_for_update(args.channel, rt, *release, *install_path, download->bytes);
  if (!new_record) return fail(std::move(new_record.error()));
  auto replaced = replace_and_record(*install_path, download->bytes, *new_record, args.metadata_path, sys);
  if (!replaced) return fail(std::move(replaced.error()));

  // The install is inspected again after the replacement, against the digest the selected artifact
  // declares, and that inspection is the one printed.
  auto health = install_health::InstallHealth::inspect(*install_path, true, release->artifact.sha256_hex);
  // "repaired_from" keeps the status from before the update, so a run that repaired a missing or
  // altered executable still shows which state it started from.
  UpdateOutcome outcome{std::move(*summary), std::move(*replaced), *install_path,
                        release->install_health.status};
  return update_result(args.channel, *release, health, &outcome);
}

}  // namespace velmora::update
