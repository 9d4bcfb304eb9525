#include "branch/auth/connect/auth_connect_journal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "branch/auth/connect/auth_connect_intent.hpp"
#include "core/atomic_file.hpp"
#include "net/answer_member.hpp"

namespace velmora::auth_connect_journal {

namespace {

using auth_connect_intent::invalid;

std::filesystem::path file_of(const std::filesystem::path& directory, std::string_view name) {
  return directory / std::string(name);
}

// The whole file, refusing to read past the limit. Only a regular file is read: a FIFO or a
// device left in the journal directory would block the read or never end it. The open does
// not wait for a FIFO's writer.
Result<std::string> read_bounded(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(io_error(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(io_error(err));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(io_error(EISDIR));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(io_error(EINVAL).with_detail("reason", "not a regular file"));
  }
  std::string bytes;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(io_error(err));
    }
    bytes.append(buf, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxArtifactBytes) {
      ::close(fd);
      return fail(invalid("Connect artifact exceeds 16 MiB."));
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace

Lock& Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Lock::~Lock() { release(); }

void Lock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

CliError io_error(int error) {
  return CliError("auth_connect_journal_io",
                  "Could not read/write setup journal; no evidence was intentionally overwritten.",
                  400, ExitKind::kInput)
      .with_detail("reason", os_reason(error));
}

std::string os_reason(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

std::expected<void, int> create_directory(const std::filesystem::path& directory) {
  if (::mkdir(directory.c_str(), 0777) != 0) return std::unexpected(errno);
  return {};
}

Result<Lock> lock(const std::filesystem::path& directory) {
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(invalid("Setup directory does not exist; run connect prepare first."));
  int fd = ::open(file_of(directory, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fail(io_error(errno));
  Lock held(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    return fail(invalid("Another connect command owns this setup directory; wait for it to finish."));
  return held;
}

Result<json::Value> read(const std::filesystem::path& directory, std::string_view name) {
  auto bytes = read_bounded(file_of(directory, name));
  if (!bytes) return fail(std::move(bytes.error()));
  auto parsed = json::parse(*bytes);
  if (!parsed) return fail(invalid("Connect artifact is not valid JSON; preserve it for diagnosis."));
  return std::move(*parsed);
}

bool exists(const std::filesystem::path& directory, std::string_view name) {
  struct stat st {};
  return ::lstat(file_of(directory, name).c_str(), &st) == 0;
}

Result<void> save(const std::filesystem::path& directory, std::string_view name,
                  const json::Value& value) {
  if (!exists(directory, name)) return save_bytes(file_of(directory, name), json::write_pretty(value));
  auto stored = read(directory, name);
  if (!stored) return fail(std::move(stored.error()));
  if (*stored == value) return {};
  return fail(invalid("An existing journal artifact differs; refusing to overwrite retained evidence."));
}

Result<void> save_bytes(const std::filesystem::path& path, std::string_view bytes) {
  auto created = atomic_file::create_new(path, bytes);
  if (!created) return fail(io_error(created.error().error));
  return {};
}

std::string client_module(const json::Value& sdk) {
  auto member = [&](std::string_view key) {
    const json::Value* v = sdk.find(key);
    return v ? json::write_compact(*v) : std::string("null");
  };
  return "import { createVelmora, nativeIdentity } from '@velmora-run/space';\n"
         "\n"
         "export const velmora = createVelmora({\n"
         "  endpoint: " + member("endpoint") + ",\n"
         "  coreOrigin: " + member("coreOrigin") + ",\n"
         "  target: " + member("target") + ",\n"
         "  expectedIdentity: " + member("expectedIdentity") + ",\n"
         "  identity: nativeIdentity({ application: " + member("application") +
         ", entry: " + member("entry") + " }),\n"
         "});\n";
}

Result<void> save_client(const std::filesystem::path& directory, const json::Value& sdk) {
  return save_bytes(file_of(directory, "client.ts"), client_module(sdk));
}

Result<std::string> string(const json::Value& value, std::string_view pointer) {
  return answer_member::required_text(json::pointer(value, pointer), [&] {
    return invalid("Setup response is missing a required contract field.")
        .with_detail("path", std::string(pointer));
  });
}

}  // namespace velmora::auth_connect_journal
