#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/json.hpp"
#include "install/binary_replace.hpp"
#include "install/install_health.hpp"
#include "install/install_metadata.hpp"
#include "install/release_channel.hpp"
#include "net/runtime.hpp"

// `cli update`: compares the executable at the install path with the latest release of a
// channel and, when it must and may, replaces it with the verified release and records the
// install. It repairs a managed install whose executable is missing or altered even when the
// recorded version is already the latest.
namespace velmora::update {

struct UpdateArgs {
  std::string channel = "stable";
  bool check = false;
  std::optional<std::string> target;
  std::int64_t request_timeout_ms = 120000;
  std::optional<std::filesystem::path> install_path;
  std::optional<std::filesystem::path> metadata_path;
};

// What the "updated" form adds to the report.
struct UpdateOutcome {
  json::Value download;  // the download summary
  binary_replace::BinaryReplacement replacement;
  std::filesystem::path install_path;
  std::string repaired_from;  // the status of the inspection before the update
};

// {"update": {...}}: "checked" without an outcome, "updated" with one. `health` is the
// inspection to print.
json::Value update_result(std::string_view channel, const release_channel::SelectedRelease& release,
                          const install_health::InstallHealth& health,
                          const UpdateOutcome* outcome);

// The "--install-path" value unchanged, else the owning record's install path, else the
// running executable ("update_install_path_failed" when the system cannot name it).
Result<std::filesystem::path> update_install_path(
    const std::optional<std::filesystem::path>& explicit_path,
    const install_metadata::InstallMetadata* owning, const system::System& sys);

// The install record of `bytes` from `release` written at `install_path` now; shared by
// `cli update` and `cli install apply`, which differ in the directory and channel they record.
Result<install_metadata::InstallMetadata> release_record(
    const release_channel::SelectedRelease& release, const std::filesystem::path& install_path,
    std::string install_dir, std::string channel, std::string base_url, std::string_view bytes,
    const system::System& sys);

// The record written after the bytes were put at `install_path`.
Result<install_metadata::InstallMetadata> install_metadata_for_update(
    std::string_view channel, const runtime::Runtime& rt,
    const release_channel::SelectedRelease& release, const std::filesystem::path& install_path,
    std::string_view bytes);

// Puts `bytes` at `install_path` and then writes `record` (the metadata file and the sidecar)
// as one section that an interrupt waits for: a Ctrl-C never leaves a new executable behind
// records of the old one, which a later check would take for a tampered install. Shared by
// `cli update` and `cli install apply`.
Result<binary_replace::BinaryReplacement> replace_and_record(
    const std::filesystem::path& install_path, std::string_view bytes,
    const install_metadata::InstallMetadata& record,
    const std::optional<std::filesystem::path>& metadata_path, const system::System& sys);

// Called inside that section, between the replacement and the records. Always null in the
// shipped program; the test build of the executable sets it to stop there on request, so a
// test can interrupt the process at that very step.
inline void (*g_between_replace_and_record)() = nullptr;

Result<json::Value> execute(runtime::Runtime& rt, const UpdateArgs& args);

}  // namespace velmora::update
