/*
 * Encodes, parses, locates, reads and writes the install record. One table maps field names to
 * member pointers, so the JSON form, the file form and the parser each cover the same eleven
 * string fields in the same order. A record is written twice: to the resolved metadata path and to
 * a sidecar beside the installed executable. Ownership is accepted only when that sidecar agrees
 * with the record on its identifying fields. Reads treat a file that cannot be stat'ed as no
 * record and any later problem as an input error; writes replace the file atomically and then
 * limit it to owner read and write.
 */
#include "install/install_metadata.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/file_read.hpp"
#include "core/ids.hpp"
#include "core/output.hpp"
#include "install/install_paths.hpp"

namespace velmora::install_metadata {

namespace {

using Field = std::string InstallMetadata::*;

// The eleven fields in their declared (and file) order.
constexpr std::array<std::pair<const char*, Field>, 11> kFields = {{
    {"schema", &InstallMetadata::schema},
    {"managed_by", &InstallMetadata::managed_by},
    {"version", &InstallMetadata::version},
    {"target", &InstallMetadata::target},
    {"sha256_hex", &InstallMetadata::sha256_hex},
    {"artifact_path", &InstallMetadata::artifact_path},
    {"install_path", &InstallMetadata::install_path},
    {"install_dir", &InstallMetadata::install_dir},
    {"channel", &InstallMetadata::channel},
    {"base_url", &InstallMetadata::base_url},
    {"installed_at", &InstallMetadata::installed_at},
}};

// Lets `from_text` tell a repeated known key apart from a repeated unknown one.
bool is_field_name(std::string_view key) {
  return std::ranges::any_of(kFields, [&](const auto& f) { return key == f.first; });
}

CliError error_at(const char* code, const char* message, std::uint16_t status, ExitKind kind,
                  const fs::path& path, std::string reason) {
  return CliError(code, message, status, kind)
      .with_detail("path", install_paths::display_text(path))
      .with_detail("reason", std::move(reason));
}

// System failures are reported as status 500, with `strerror` of the errno as the reason.
CliError os_error_at(const char* code, const char* message, const fs::path& path, int err) {
  return error_at(code, message, 500, ExitKind::kInternal, path, std::strerror(err));
}

// Reads a regular file to its end. Opening does not wait on a FIFO, and anything but a
// regular file is refused, so a stray special file can neither hang nor flood the reader.
std::expected<std::string, std::string> read_whole(const fs::path& path) {
  // `regular_only` makes the reader refuse anything that is not a regular file.
  auto text = file_read::read_whole(path, {.regular_only = true});
  if (!text) return std::unexpected(text.error().reason());
  return std::move(*text);
}

}  // namespace

InstallMetadata InstallMetadata::make(InstallMetadataInput input) {
  InstallMetadata record;
  // The input part of the record is moved in whole; `schema` and `managed_by` are then set from
  // the constants, whatever the input held.
  static_cast<InstallMetadataInput&>(record) = std::move(input);
  record.schema = kSchema;
  record.managed_by = kManagedBy;
  return record;
}

json::Value InstallMetadata::to_json() const {
  json::Object o;
  // The table is walked in full, so the object always has all eleven keys.
  for (const auto& [name, field] : kFields) o[name] = this->*field;
  return o;
}

Result<std::string> InstallMetadata::to_file_text() const {
  json::Record record;
  for (const auto& [name, field] : kFields) {
    // Each field is checked for valid UTF-8 before anything is encoded, and a failure names the
    // offending field.
    if (!json::is_valid_utf8(this->*field))
      return fail(CliError("install_metadata_encode_failed",
                           "Install metadata could not be encoded", 500, ExitKind::kInternal)
                      .with_detail("reason",
                                   std::string("field `") + name + "` is not valid UTF-8"));
    // Members are appended in table order, which is the order they have in the file.
    record.members.emplace_back(name, this->*field);
  }
  return json::write_pretty(record);
}

std::expected<InstallMetadata, std::string> InstallMetadata::from_text(std::string_view text) {
  // A known key given twice is refused; an unknown one is ignored like any unknown key.
  auto parsed = json::parse(text, {.reject_duplicate_members = true});
  if (!parsed) {
    const std::string& message = parsed.error().message;
    // The strict parser's message is inspected: a duplicate whose name is not in the table
    // triggers a second, lenient parse. So `{"x":1,"x":2,...}` passes, while two `"version"`
    // members fail. This depends on that exact message format.
    constexpr std::string_view kDuplicate = "duplicate member `";
    bool unknown_duplicate = message.starts_with(kDuplicate) && message.ends_with('`') &&
                             !is_field_name(std::string_view(message).substr(
                                 kDuplicate.size(), message.size() - kDuplicate.size() - 1));
    if (unknown_duplicate) parsed = json::parse(text);
    // The error text comes from whichever parse ran last.
    if (!parsed) return std::unexpected(parsed.error().to_string());
  }
  if (!parsed->is_object())
    return std::unexpected(std::string("expected an object, found ") + json::kind_name(*parsed));
  InstallMetadata record;
  for (const auto& [name, field] : kFields) {
    const json::Value* value = parsed->find(name);
    // All eleven members are required, and each must be a string; extra members are ignored.
    if (!value) return std::unexpected(std::string("missing member `") + name + "`");
    if (!value->is_string())
      return std::unexpected(std::string("member `") + name + "` must be a string, found " +
                             json::kind_name(*value));
    record.*field = value->as_string();
  }
  return record;
}

Result<fs::path> install_metadata_path(const std::optional<fs::path>& explicit_path,
                                       const system::System& sys) {
  // Precedence: the explicit argument, then the environment variable, then the file name inside
  // the application data directory.
  if (explicit_path) return *explicit_path;
  if (auto from_env = sys.env(kMetadataPathVariable)) return fs::path(*from_env);
  if (auto dir = install_paths::application_data_dir(sys)) return *dir / kMetadataFileName;
  return fail(CliError("install_metadata_path_unavailable",
                       "Install metadata path could not be resolved", 500, ExitKind::kInternal));
}

Result<std::optional<InstallMetadata>> read_metadata_file(const fs::path& path) {
  struct stat st{};
  // Any stat failure, not only a missing file, counts as "no record" rather than as an error.
  if (::stat(path.c_str(), &st) != 0) return std::optional<InstallMetadata>{};
  auto read_failed = [&](std::string reason) {
    return fail(error_at("install_metadata_read_failed", "Install metadata could not be read", 400,
                         ExitKind::kInput, path, std::move(reason)));
  };
  auto text = read_whole(path);
  if (!text) return read_failed(text.error());
  // Encoding is checked before parsing, so bad UTF-8 is reported as a read failure and not as
  // invalid JSON.
  if (!json::is_valid_utf8(*text)) return read_failed("stream did not contain valid UTF-8");
  auto record = InstallMetadata::from_text(*text);
  if (!record)
    return fail(error_at("install_metadata_invalid", "Install metadata is not valid JSON", 400,
                         ExitKind::kInput, path, record.error()));
  return std::optional<InstallMetadata>(std::move(*record));
}

Result<std::optional<InstallMetadata>> read_install_metadata(
    const std::optional<fs::path>& explicit_path, const system::System& sys) {
  auto path = install_metadata_path(explicit_path, sys);
  if (!path) return fail(path.error());
  return read_metadata_file(*path);
}

Result<void> secure_file(const fs::path& path) {
  // This runs after the atomic replace, so if it fails the new content stays in place, only with
  // other permissions.
  if (::chmod(path.c_str(), 0600) != 0)
    return fail(os_error_at("install_metadata_permission_failed",
                            "Install metadata permissions could not be set", path, errno));
  return {};
}

Result<void> write_metadata_file(const fs::path& path, const InstallMetadata& record) {
  // A bare file name has no directory to create; `create_directories` also succeeds when the
  // directory already exists.
  if (fs::path dir = path.parent_path(); !dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
      return fail(error_at("install_metadata_dir_create_failed",
                           "Install metadata directory could not be created", 500,
                           ExitKind::kInternal, dir, ec.message()));
  }
  auto bytes = record.to_file_text();
  if (!bytes) return fail(bytes.error());

  // Written whole or not at all; an interrupt waits until it is over.
  auto written = atomic_file::replace(path, *bytes);
  if (!written) {
    const atomic_file::Failure& f = written.error();
    // Each failing step gets its own error code, and every unnamed step is reported as a write
    // failure.
    switch (f.step) {
      case atomic_file::Step::kPermission:
        return fail(os_error_at("install_metadata_permission_failed",
                                "Install metadata permissions could not be set", f.path, f.error));
      case atomic_file::Step::kReplace:
        return fail(os_error_at("install_metadata_replace_failed",
                                "Install metadata could not be replaced", f.path, f.error));
      default:
        return fail(os_error_at("install_metadata_write_failed",
                                "Install metadata could not be written", f.path, f.error));
    }
  }
  return secure_file(path);
}

Result<void> write_install_metadata(const InstallMetadata& record, const fs::path& install_path,
                                    const std::optional<fs::path>& explicit_path,
                                    const system::System& sys) {
  auto metadata_path = install_metadata_path(explicit_path, sys);
  if (!metadata_path) return fail(metadata_path.error());
  // The main file is written first: if it fails, the sidecar is left alone; if the sidecar then
  // fails, the main file has already been replaced.
  if (auto written = write_metadata_file(*metadata_path, record); !written) return written;
  return write_metadata_file(install_paths::sidecar_path(install_path), record);
}

bool metadata_owns_install_path(const InstallMetadata& record) {
  auto ours = [](const InstallMetadata& m) {
    // A record counts as ours only when both constants match.
    return m.schema == kSchema && m.managed_by == kManagedBy;
  };
  if (!ours(record)) return false;
  // The sidecar is located from the record's own `install_path`, so a record can only be confirmed
  // by the file next to the executable it names.
  auto sidecar = read_metadata_file(install_paths::sidecar_path(record.install_path));
  // A sidecar that is missing or unreadable means the path is not owned.
  if (!sidecar || !*sidecar) return false;
  const InstallMetadata& other = **sidecar;
  // Paths are compared with `same_path`; version, target, digest and artifact must be equal.
  // Channel, base URL, install_dir and installed_at may differ.
  return ours(other) && install_paths::same_path(record.install_path, other.install_path) &&
         record.version == other.version && record.target == other.target &&
         record.sha256_hex == other.sha256_hex && record.artifact_path == other.artifact_path;
}

}  // namespace velmora::install_metadata
