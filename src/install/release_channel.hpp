#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "install/install_health.hpp"
#include "install/install_metadata.hpp"
#include "net/request_context.hpp"

// The release channel: the manifest of a channel's current client release with one artifact
// per build target, read anonymously from the platform, and the comparison of that release
// with what is installed at an install path.
namespace velmora::release_channel {

inline constexpr const char* kChannelSchema = "velmora.cli.release_channel.v1";
inline constexpr const char* kReleaseSchema = "velmora.cli.release_manifest.v1";

struct ReleaseArtifact {
  std::string target;
  std::string file_name;
  std::string artifact_path;
  std::uint64_t byte_size = 0;
  std::string sha256_hex;
  std::optional<std::string> content_type;
  json::Value signature;  // null when absent
  json::Value provenance;
  json::Value metadata;

  // Every member as read (generic object, keys sorted).
  json::Value to_json() const;
};

struct ReleaseManifest {
  std::string schema;
  std::string version;
  std::optional<std::string> published_at;
  std::vector<ReleaseArtifact> artifacts;
  json::Value provenance;
  json::Value metadata;

  // The first artifact whose target is exactly `target`; "update_target_unavailable" lists
  // the targets there are.
  Result<const ReleaseArtifact*> artifact_for_target(std::string_view target) const;
};

struct ChannelManifest {
  std::string schema;
  std::string channel;
  ReleaseManifest release;

  // From the answer's data ({"manifest": ...}): every member typed, both schemas checked.
  static Result<ChannelManifest> parse(const json::Value& data);
};

struct SelectedRelease {
  std::string current_version;
  std::string target;
  ChannelManifest manifest;
  ReleaseArtifact artifact;
  install_health::InstallHealth install_health;
  bool update_available = false;
};

// The running build's own target.
std::string current_target();

struct ReleaseStatus {
  std::string current_version;
  install_health::InstallHealth install_health;
  bool update_available = false;
};

// What is installed at `install_path` against the chosen release. The install is managed
// when the record carries the installer's constants and names the same file; then every
// recorded fact and the file's digest must agree for no update to be due. Otherwise only a
// healthy executable and the release being this build's version make it current. Never
// fails.
ReleaseStatus current_release_status(const ChannelManifest& manifest, const ReleaseArtifact& artifact,
                                     std::string_view target,
                                     const std::optional<std::filesystem::path>& install_path,
                                     const install_metadata::InstallMetadata* metadata);

// Reads the channel's manifest (no bearer token, under `timeout`), picks the artifact of the
// target (the running build's when none is given) and compares it with the install.
Result<SelectedRelease> select_release(request_context::RequestContext& context,
                                       std::string_view channel,
                                       const std::optional<std::string>& target,
                                       std::chrono::nanoseconds timeout,
                                       const std::optional<std::filesystem::path>& install_path,
                                       const install_metadata::InstallMetadata* metadata);

}  // namespace velmora::release_channel
