#include "branch/auth/connect/auth_connect_journal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "branch/auth/connect/auth_connect_intent.hpp"
#include "core/atomic_file.hpp"
#include "core/ids.hpp"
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

namespace {

// A journal under construction is a sibling of the directory it becomes, named
// ".velmora-connect-{uuid}.staging": hidden, never the name of a journal, and of a length that
// does not grow with the journal's own name.
constexpr std::string_view kStagingPrefix = ".velmora-connect-";
constexpr std::string_view kStagingSuffix = ".staging";

// Where a new journal goes: its parent and the path it gets, read from the text as typed
// ("a/b/" is "b" in "a"). What a single directory creation could never make fails with the
// errno that creation would give.
struct Place {
  std::filesystem::path parent;
  std::filesystem::path path;
};

std::expected<Place, int> place_of(const std::filesystem::path& directory) {
  std::string text = directory.string();
  if (text.empty()) return std::unexpected(ENOENT);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::size_t slash = text.rfind('/');
  const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::unexpected(EEXIST);  // "/", "a/."
  std::string parent = slash == std::string::npos ? "." : text.substr(0, slash);
  if (parent.empty()) parent = "/";
  return Place{parent, std::filesystem::path(parent) / name};
}

// Removes a staging directory's files and then the directory. Only files are removed: a
// directory inside (which no run of this program makes) keeps it, and everything in it, in
// place.
void remove_staging(const std::filesystem::path& staging) {
  std::error_code ec;
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  for (const auto& entry : entries) {
    struct stat st {};
    if (::lstat(entry.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(entry.c_str());
  }
  ::rmdir(staging.c_str());
}

// Removes the staging directories in `parent` that no live run owns. A run holds the lock of
// its staging directory's ".lock" from just after making the directory until the journal has
// its name, so a lock that can be taken belongs to a run that died, or to one caught between
// creating its ".lock" and locking it: that run sees its ".lock" gone once it holds the lock,
// and makes a new staging directory (see `make_staging`). A staging directory without a
// ".lock" is one a run has only just made, and is left alone.
void sweep_dead_staging(const std::filesystem::path& parent) {
  std::error_code ec;
  std::vector<std::filesystem::path> candidates;
  for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec))
    if (atomic_file::is_leftover_name(it->path().filename().string(), kStagingPrefix, kStagingSuffix)) candidates.push_back(it->path());
  for (const auto& staging : candidates) {
    struct stat st {};
    if (::lstat(staging.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    int fd = ::open(file_of(staging, ".lock").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    Lock held(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) continue;
    remove_staging(staging);
  }
}

// Makes a new staging directory in `parent` and locks its ".lock" (created new, never through
// a link) as a live writer's. A sweep by another run may take the directory in the moment
// before the lock: the ".lock" is then gone once it is locked, and the creation starts again
// under a new name. The directory with its lock, or the errno of the step that failed and
// whether that was making the directory.
struct Staging {
  std::filesystem::path path;
  Lock held;
};
struct StagingFailure {
  int error = 0;
  bool directory = false;
};

std::expected<Staging, StagingFailure> make_staging(const std::filesystem::path& parent) {
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path staging =
        parent / (std::string(kStagingPrefix) + ids::new_uuid() + std::string(kStagingSuffix));
    if (::mkdir(staging.c_str(), 0777) != 0) return std::unexpected(StagingFailure{errno, true});
    auto fd = atomic_file::create_locked(file_of(staging, ".lock"), 0666);
    if (fd) return Staging{std::move(staging), Lock(*fd)};
    // ENOENT: a sweep took the directory before its lock was held.
    remove_staging(staging);
    if (fd.error() != ENOENT || attempt == 8) return std::unexpected(StagingFailure{fd.error(), false});
  }
}

// Renames the finished directory to its journal name, never over anything there: a rename
// would replace an empty directory.
std::expected<void, int> rename_new(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(errno);
  // A file system without the no-replace rename: look first.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return std::unexpected(EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
  return {};
}

bool holds_record(const json::Value& value) {
  if (value.kind() == json::Kind::kRecord) return true;
  if (value.is_array())
    return std::ranges::any_of(value.as_array(), [](const json::Value& v) { return holds_record(v); });
  if (value.is_object())
    return std::ranges::any_of(value.as_object(), [](const json::Member& m) { return holds_record(m.second); });
  return false;
}

json::Value map_copy(const json::Value& value) {
  if (value.is_array()) {
    json::Array out;
    out.reserve(value.size());
    for (const auto& element : value.as_array()) out.push_back(map_copy(element));
    return out;
  }
  if (value.is_object()) {
    json::Object out;
    for (auto [key, member] : value.members()) out.emplace(*key, map_copy(*member));
    return out;
  }
  return value;
}

}  // namespace

json::Value as_map(const json::Value& value) { return holds_record(value) ? map_copy(value) : value; }

Result<void> create(const std::filesystem::path& directory, const std::vector<NewFile>& files,
                    const std::function<CliError(int)>& directory_error, const CreateStep& step) {
  auto place = place_of(directory);
  if (!place) return fail(directory_error(place.error()));
  sweep_dead_staging(place->parent);
  struct stat st {};
  if (::lstat(place->path.c_str(), &st) == 0) return fail(directory_error(EEXIST));
  if (errno != ENOENT) return fail(directory_error(errno));

  auto made = make_staging(place->parent);
  if (!made) {
    const int error = made.error().error;
    return fail(made.error().directory ? directory_error(error) : io_error(error));
  }
  const std::filesystem::path& staging = made->path;
  auto abandon = [&](CliError error) {
    remove_staging(staging);
    return fail(std::move(error));
  };
  if (step) step(0);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (auto saved = save_bytes(file_of(staging, files[i].name), files[i].bytes); !saved)
      return abandon(std::move(saved.error()));
    if (step) step(i + 1);
  }
  if (auto renamed = rename_new(staging, place->path); !renamed)
    return abandon(directory_error(renamed.error()));
  atomic_file::sync_parent_directory(place->path);
  if (step) step(files.size() + 1);
  return {};
}

Result<Lock> lock(const std::filesystem::path& directory) {
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(invalid("Setup directory does not exist; run connect prepare first."));
  const std::filesystem::path path = file_of(directory, ".lock");
  auto fd = atomic_file::open_lock_file(path);
  if (!fd) {
    CliError error = io_error(fd.error());
    if (auto link = atomic_file::refused_link(path, fd.error())) error.with_detail("reason", *link);
    return fail(std::move(error));
  }
  Lock held(*fd);
  if (::flock(*fd, LOCK_EX | LOCK_NB) != 0)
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
  if (!exists(directory, name)) return save_bytes(file_of(directory, name), json::write_pretty(as_map(value)));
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
    return v ? json::write_compact(as_map(*v)) : std::string("null");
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
