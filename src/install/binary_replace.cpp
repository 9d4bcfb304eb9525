#include "install/binary_replace.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "install/install_paths.hpp"

namespace velmora::binary_replace {

namespace fs = std::filesystem;

namespace {

CliError at_path(const char* code, const char* message, const fs::path& path, std::string reason) {
  return CliError(code, message, 500, ExitKind::kInternal)
      .with_detail("path", install_paths::display_text(path))
      .with_detail("reason", std::move(reason));
}

// The last component as text, or "velmora" when there is none or it is not UTF-8.
std::string base_name(const fs::path& install_path) {
  std::string name = install_path.filename().native();
  if (name.empty() || name == "." || name == ".." || !json::is_valid_utf8(name)) return "velmora";
  return name;
}

// Creates the staging file new (mode 0600 until it is complete, and locked as a live writer's
// until it is renamed or removed), writes every byte and flushes it to disk. On failure
// nothing of it is left behind. The open descriptor, or the errno of the failed step.
std::expected<int, int> write_staging(const fs::path& staging, std::string_view bytes) {
  auto fd = atomic_file::create_locked(staging, 0600);
  if (!fd) return fd;
  int err = 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(*fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (err == 0 && ::fsync(*fd) != 0) err = errno;
  if (err == 0) return fd;
  ::unlink(staging.c_str());
  ::close(*fd);
  return std::unexpected(err);
}

}  // namespace

Result<void> require_safe_install_target(const fs::path& install_path) {
  struct stat st{};
  if (::lstat(install_path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fail(CliError("update_install_path_inspect_failed", "CLI install path could not be inspected",
                         400, ExitKind::kInput)
                    .with_detail("install_path", install_paths::display_text(install_path))
                    .with_detail("reason", std::strerror(errno)));
  }
  if (S_ISREG(st.st_mode)) return {};
  const char* kind = S_ISLNK(st.st_mode) ? "symlink" : S_ISDIR(st.st_mode) ? "directory" : "non_regular";
  return fail(CliError("update_install_path_unsafe", "CLI install path exists but is not a regular file",
                       400, ExitKind::kUsage)
                  .with_detail("install_path", install_paths::display_text(install_path))
                  .with_detail("path_kind", kind));
}

unsigned staged_mode(const fs::path& install_path) {
  struct stat st{};
  if (::stat(install_path.c_str(), &st) != 0) return 0755;
  unsigned read_bits = st.st_mode & 0044;
  return 0700 | read_bits | (read_bits >> 2);
}

Result<BinaryReplacement> replace_binary(const fs::path& install_path, std::string_view bytes,
                                         const std::optional<fs::path>& running_executable) {
  if (auto safe = require_safe_install_target(install_path); !safe) return fail(std::move(safe.error()));
  if (install_path.empty() || install_path.relative_path().empty())
    return fail(CliError("update_install_path_invalid", "CLI install path is invalid", 400, ExitKind::kUsage)
                    .with_detail("install_path", install_paths::display_text(install_path)));
  fs::path dir = install_path.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
      return fail(at_path("update_install_directory_create_failed",
                          "CLI install directory could not be created", dir, ec.message()));
  }
  std::string staging_prefix = base_name(install_path);
  staging_prefix.insert(0, 1, '.');
  staging_prefix.push_back('.');
  // Staging files of earlier runs that were killed (each a whole executable) go first.
  atomic_file::sweep_leftovers(dir, staging_prefix, ".update", atomic_file::Leftovers::kUnlockedOnly);
  std::string staging_name = staging_prefix;
  staging_name.append(ids::new_uuid()).append(".update");
  fs::path staging = dir / staging_name;
  unsigned mode = staged_mode(install_path);

  // From here an interrupt waits until the executable is whole again, and the staging file
  // never outlives the command.
  output::ExitGate gate;
  output::RemoveOnInterrupt cleanup(staging.native());
  auto staged = write_staging(staging, bytes);
  if (!staged)
    return fail(at_path("update_temp_write_failed", "CLI update artifact could not be staged", staging,
                        std::strerror(staged.error())));
  // The staging file is removed while its lock still marks it as ours, then closed.
  int fd = *staged;
  auto drop = [&] {
    ::unlink(staging.c_str());
    ::close(fd);
  };
  if (::fchmod(fd, mode) != 0) {
    int err = errno;
    drop();
    return fail(at_path("update_temp_permissions_failed",
                        "CLI update artifact permissions could not be set", staging, std::strerror(err)));
  }

  // Starting the new executable fails (ETXTBSY) while a descriptor open for writing remains,
  // so a read-only descriptor takes over the lock before the rename.
  if (int reader = ::open(staging.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); reader >= 0) {
    ::flock(reader, LOCK_SH);
    ::close(fd);
    fd = reader;
  }

  bool self = running_executable && install_paths::same_path(*running_executable, install_path);
  // The target may have turned into a link or a directory while the bytes were staged.
  if (auto safe = require_safe_install_target(install_path); !safe) {
    drop();
    return fail(std::move(safe.error()));
  }
  // One rename swaps the whole file in: the old executable stays in place until then, and a
  // running process keeps the inode it was started from. The lock stays held until then.
  if (::rename(staging.c_str(), install_path.c_str()) != 0) {
    int err = errno;
    drop();
    if (self)
      return fail(CliError("update_self_replace_failed", "CLI binary could not be replaced", 500,
                           ExitKind::kInternal)
                      .with_detail("reason", std::strerror(err)));
    return fail(at_path("update_binary_replace_failed", "CLI binary could not be replaced",
                        install_path, std::strerror(err)));
  }
  ::close(fd);
  atomic_file::sync_parent_directory(install_path);
  return BinaryReplacement{"replaced", self ? "self_replace" : "rename"};
}

}  // namespace velmora::binary_replace
