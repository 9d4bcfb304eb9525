#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/system.hpp"

// The install record: which release sits at which path, where it came from and when it was
// written. It is kept twice with the same bytes: the per-user metadata file and the sidecar
// beside the installed executable.
namespace velmora::install_metadata {

namespace fs = std::filesystem;

inline constexpr const char* kSchema = "velmora.cli.install.v1";
inline constexpr const char* kManagedBy = "velmora-cli-installer";
inline constexpr const char* kMetadataFileName = "cli-install.json";
inline constexpr const char* kMetadataPathVariable = "VELMORA_CLI_INSTALL_METADATA";

// What a builder supplies: every field of the record but the two constants.
struct InstallMetadataInput {
  std::string version;
  std::string target;
  std::string sha256_hex;     // of the installed executable, 64 lower-case hex digits
  std::string artifact_path;  // as the release manifest names it
  std::string install_path;   // display text
  std::string install_dir;    // display text
  std::string channel;
  std::string base_url;
  std::string installed_at;   // UTC RFC 3339

  friend bool operator==(const InstallMetadataInput&, const InstallMetadataInput&) = default;
};

// The record. Its written field order is schema, managed_by, then the builder's fields.
struct InstallMetadata : InstallMetadataInput {
  std::string schema;
  std::string managed_by;

  // The record with `schema` and `managed_by` set to the program's constants; nothing is
  // validated.
  static InstallMetadata make(InstallMetadataInput input);

  // Generic object of the eleven keys (so printed in key order), for reports.
  json::Value to_json() const;
  // The file form: pretty JSON, fields in record order, no final line feed. Fails with
  // "install_metadata_encode_failed" when a field is not valid UTF-8.
  Result<std::string> to_file_text() const;
  // The read form: an object with all eleven keys as strings, in any order; other keys are
  // ignored. The error text says what is wrong.
  static std::expected<InstallMetadata, std::string> from_text(std::string_view text);

  friend bool operator==(const InstallMetadata&, const InstallMetadata&) = default;
};

// The explicit path when given, else $VELMORA_CLI_INSTALL_METADATA (an empty value counts),
// else "cli-install.json" in the per-user data directory; "install_metadata_path_unavailable"
// when there is none.
Result<fs::path> install_metadata_path(const std::optional<fs::path>& explicit_path,
                                       const system::System& sys);

// No record when the file cannot even be looked at (missing, dangling link, unsearchable
// directory); "install_metadata_read_failed" when it exists but is not readable UTF-8 text;
// "install_metadata_invalid" when the text is not a record.
Result<std::optional<InstallMetadata>> read_metadata_file(const fs::path& path);

Result<std::optional<InstallMetadata>> read_install_metadata(
    const std::optional<fs::path>& explicit_path, const system::System& sys);

// Writes one copy whole: creates missing parent directories, stages the bytes in a
// temporary file beside the target, then renames it over the target; mode 0600.
Result<void> write_metadata_file(const fs::path& path, const InstallMetadata& record);

// Sets the file's permission bits to 0600.
Result<void> secure_file(const fs::path& path);

// The metadata file, then the sidecar of `install_path`; stops at the first failure.
Result<void> write_install_metadata(const InstallMetadata& record, const fs::path& install_path,
                                    const std::optional<fs::path>& explicit_path,
                                    const system::System& sys);

// The strict ownership test: both copies carry the program's constants, the sidecar of the
// record's install path exists and agrees on the path, version, target, digest and artifact.
// Never fails; any doubt is false.
bool metadata_owns_install_path(const InstallMetadata& record);

}  // namespace velmora::install_metadata
