#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"

// Whether the executable at an install path is usable, and whether it is the expected build;
// and the one SHA-256 function of the self-install and self-update code.
namespace velmora::install_health {

// 64 lower-case hexadecimal digits of the SHA-256 of the bytes. Fails only when the crypto
// library cannot be loaded.
Result<std::string> sha256_hex(std::string_view bytes);

struct InstallHealth {
  std::optional<std::string> install_path;  // display text; none when no path was given
  bool managed = false;                     // the caller's judgement, carried for the report
  std::string status;  // "present", "missing", "not_regular_file", "not_executable",
                       // "unreadable", "digest_mismatch", "not_inspected"
  bool healthy = false;
  bool exists = false;
  bool regular_file = false;
  std::optional<bool> executable;
  std::optional<bool> digest_matches;
  std::optional<std::string> expected_sha256_hex;
  std::optional<std::string> actual_sha256_hex;
  std::optional<std::string> read_error;

  // Looks at the file (links followed) and never fails: every problem is a status. Reads
  // only.
  static InstallHealth inspect(const std::optional<std::filesystem::path>& install_path,
                               bool managed, const std::optional<std::string>& expected_sha256);

  // The printed form: the fields, the checks grouped under "checks", "repair_required" and
  // the advice under "action".
  json::Value to_json() const;
};

}  // namespace velmora::install_health
