#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "install/path_discovery.hpp"
#include "install/release_channel.hpp"
#include "net/runtime.hpp"

// `cli install`: status, plan, apply and cleanup of the managed per-user installation.
namespace velmora::install {

namespace fs = std::filesystem;

struct InstallStatusArgs {
  std::optional<fs::path> install_dir;
  std::optional<fs::path> metadata_path;
};

struct InstallCleanupArgs {
  std::optional<fs::path> install_dir;
  std::optional<fs::path> metadata_path;
  bool remove_unmanaged = false;
};

// The options of `plan` and `apply`.
struct InstallPlanArgs {
  std::string channel = "stable";
  std::optional<std::string> target;
  std::optional<fs::path> install_dir;
  std::optional<fs::path> metadata_path;
  bool remove_unmanaged = false;
  bool skip_path_update = false;
  std::uint64_t request_timeout_ms = 120000;
};

struct PreparedInstall {
  release_channel::SelectedRelease release;
  fs::path install_dir;
  fs::path install_path;
  fs::path metadata_path;
  std::vector<path_discovery::PathCandidate> candidates;
  std::string base_url;
  std::optional<fs::path> metadata_path_option;
  std::chrono::milliseconds request_timeout{0};
  bool remove_unmanaged = false;
  bool skip_path_update = false;

  json::Value plan_json() const;
  json::Value release_json() const;
  json::Value path_json(const system::System& sys) const;
  // The record of an install of `bytes`, written now.
  Result<install_metadata::InstallMetadata> install_metadata(std::string_view bytes,
                                                             const system::System& sys) const;
};

// Install directory, install path, metadata, the release selection (one request) and the
// copies found on PATH. Writes nothing.
Result<PreparedInstall> prepare_install(runtime::Runtime& rt, const InstallPlanArgs& args,
                                        std::chrono::milliseconds timeout);

Result<json::Value> status(const InstallStatusArgs& args, const system::System& sys);
Result<json::Value> plan(runtime::Runtime& rt, const InstallPlanArgs& args);
Result<json::Value> apply(runtime::Runtime& rt, const InstallPlanArgs& args);
Result<json::Value> cleanup(const InstallCleanupArgs& args, const system::System& sys);

}  // namespace velmora::install
