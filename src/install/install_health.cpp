/*
 * Judges an install path through a fixed chain of checks: a path was given, it can be stat'ed, it
 * is a regular file, it can be hashed to its end, it is executable, and its digest matches. The
 * chain stops at the first failure, and each check records its outcome as it passes. `finish` sets
 * the status and derives `healthy` from it, so `to_json` reports the individual checks and the
 * advice without computing anything again. `sha256_hex` is the counterpart for bytes already held
 * in memory.
 */
#include "install/install_health.hpp"

#include <sys/stat.h>

#include "core/crypto.hpp"
#include "install/install_paths.hpp"

namespace velmora::install_health {

namespace {

template <class T>
json::Value or_null(const std::optional<T>& value) {
  return value ? json::Value(*value) : json::Value();
}

}  // namespace

Result<std::string> sha256_hex(std::string_view bytes) {
  auto digest = crypto::sha256(bytes);
  if (!digest) return fail(std::move(digest.error()));
  return crypto::to_hex(*digest);
}

InstallHealth InstallHealth::inspect(const std::optional<std::filesystem::path>& install_path,
                                     bool managed,
                                     const std::optional<std::string>& expected_sha256) {
  InstallHealth h;
  h.managed = managed;
  h.expected_sha256_hex = expected_sha256;
  // `healthy` is true only for "present" and "not_inspected"; every other status is a case for
  // repair.
  auto finish = [&](const char* status) {
    h.status = status;
    h.healthy = h.status == "present" || h.status == "not_inspected";
    return h;
  };
  if (!install_path) return finish("not_inspected");
  h.install_path = install_paths::display_text(*install_path);

  struct stat st{};
  // `stat` follows links, and any failure (a dangling link or denied access as well as absence) is
  // reported as "missing".
  if (::stat(install_path->c_str(), &st) != 0) return finish("missing");
  h.exists = true;
  if (!S_ISREG(st.st_mode)) return finish("not_regular_file");
  h.regular_file = true;
  // Any one of the owner, group or other execute bits is enough: mode 0744 counts as executable,
  // 0644 does not.
  h.executable = (st.st_mode & 0111) != 0;

  // Hashed as it is read, never held whole; a file that cannot be read to its end is
  // "unreadable" with the system's reason.
  auto digest = crypto::sha256_file(*install_path);
  if (!digest) {
    const json::Value* reason = digest.error().detail("reason");
    h.read_error = reason && reason->is_string() ? reason->as_string() : digest.error().message;
    return finish("unreadable");
  }
  h.actual_sha256_hex = crypto::to_hex(*digest);
  // Without an expected hash `digest_matches` stays unset, so it prints as null and the mismatch
  // branch cannot fire. The comparison is an exact string match, so letter case must agree.
  if (expected_sha256) h.digest_matches = *expected_sha256 == *h.actual_sha256_hex;
  // The executable bit is tested before the digest, so a file that is both non-executable and
  // mismatched reports "not_executable".
  if (!*h.executable) return finish("not_executable");
  // Comparing with false separates a known mismatch from an unset optional.
  if (h.digest_matches == false) return finish("digest_mismatch");
  return finish("present");
}

json::Value InstallHealth::to_json() const {
  json::Object checks;
  checks["digest_matches"] = or_null(digest_matches);
  checks["executable"] = or_null(executable);
  checks["exists"] = exists;
  checks["regular_file"] = regular_file;

  json::Object o;
  o["action"] = healthy ? "No repair is required."
                        : "Run `velmora cli update` without `--check` to restore the verified "
                          "executable.";
  o["actual_sha256_hex"] = or_null(actual_sha256_hex);
  o["checks"] = std::move(checks);
  o["expected_sha256_hex"] = or_null(expected_sha256_hex);
  o["healthy"] = healthy;
  o["install_path"] = or_null(install_path);
  o["managed"] = managed;
  o["read_error"] = or_null(read_error);
  o["repair_required"] = !healthy;
  o["status"] = status;
  return o;
}

}  // namespace velmora::install_health
