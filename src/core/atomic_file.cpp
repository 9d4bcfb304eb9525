#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/ids.hpp"
#include "core/output.hpp"

namespace velmora::atomic_file {

namespace {

enum class Finish { kRename, kLink };

std::unexpected<Failure> failure(Step step, const std::filesystem::path& path, int err) {
  return std::unexpected(Failure{step, path, err});
}

}  // namespace

void sync_parent_directory(const std::filesystem::path& target) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

namespace {

std::expected<void, Failure> write_file(const std::filesystem::path& target,
                                        std::string_view bytes, Options options, Finish finish) {
  sweep_leftovers(target.parent_path(), "." + target.filename().string() + ".", ".tmp",
                  options.leftovers);
  output::ExitGate gate;
  const std::filesystem::path temp = temp_path_for(target);

  // Never reuse or follow whatever already carries the name. 0600 from the first moment;
  // fchmod makes it exactly 0600 whatever the umask left.
  auto created = create_locked(temp, 0600);
  if (!created) return failure(Step::kCreate, temp, created.error());
  const int fd = *created;

  // The file is removed while the lock still marks it as ours, then closed.
  auto abandon = [&](Step step, const std::filesystem::path& path, int err) {
    ::unlink(temp.c_str());
    ::close(fd);
    return failure(step, path, err);
  };

  if (::fchmod(fd, 0600) != 0) return abandon(Step::kPermission, temp, errno);
  if (auto w = output::write_all(fd, bytes); !w) return abandon(Step::kWrite, temp, w.error());
  if (::fsync(fd) != 0) return abandon(Step::kWrite, temp, errno);
  if (options.mode != 0600 && ::fchmod(fd, options.mode) != 0)
    return abandon(Step::kPermission, temp, errno);

  // The descriptor, and with it the lock, stays open until the file has its final name: a
  // sweep by another run in between must not take it for a dead run's.
  if (finish == Finish::kRename) {
    if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(Step::kReplace, target, errno);
  } else {
    if (::link(temp.c_str(), target.c_str()) != 0) return abandon(Step::kReplace, target, errno);
    ::unlink(temp.c_str());
  }
  // Every byte is on disk already (fsync above), so closing has nothing left to report.
  ::close(fd);
  sync_parent_directory(target);
  return {};
}

}  // namespace

std::expected<std::unique_ptr<Stream>, Failure> Stream::create(std::filesystem::path target,
                                                                std::filesystem::path temp,
                                                                mode_t create_mode,
                                                                std::optional<mode_t> final_mode) {
  // An interrupt waits while the file is created and its guard armed: the guard then only ever
  // names a file this run created, never one that already carried the name.
  output::ExitGate gate;
  auto fd = create_locked(temp, create_mode);
  if (!fd) return failure(Step::kCreate, temp, fd.error());
  return std::unique_ptr<Stream>(new Stream(std::move(target), std::move(temp), *fd, final_mode));
}

Stream::Stream(std::filesystem::path target, std::filesystem::path temp, int fd,
               std::optional<mode_t> final_mode)
    : target_(std::move(target)),
      temp_(std::move(temp)),
      fd_(fd),
      final_mode_(final_mode),
      interrupt_guard_(std::make_unique<output::RemoveOnInterrupt>(temp_.string())) {}

Stream::~Stream() { abandon(); }

void Stream::abandon() {
  // Removed while the lock still marks the file as ours, then closed.
  if (open_) ::unlink(temp_.c_str());
  open_ = false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  interrupt_guard_.reset();
}

std::expected<void, Failure> Stream::write(std::string_view bytes) {
  if (auto w = output::write_all(fd_, bytes); !w) return failure(Step::kWrite, temp_, w.error());
  return {};
}

std::expected<void, Failure> Stream::commit() {
  auto give_up = [&](Step step, const std::filesystem::path& path, int err) {
    abandon();
    return failure(step, path, err);
  };
  if (::fsync(fd_) != 0) return give_up(Step::kWrite, temp_, errno);
  if (final_mode_ && ::fchmod(fd_, *final_mode_) != 0) return give_up(Step::kPermission, temp_, errno);
  // The target changes in one step: a reader sees the old file or the whole new one. The
  // descriptor, and with it the lock, stays open until the file has its final name.
  output::ExitGate gate;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return give_up(Step::kReplace, target_, errno);
  open_ = false;
  ::close(fd_);  // every byte is on disk already: nothing left to report
  fd_ = -1;
  interrupt_guard_.reset();
  sync_parent_directory(target_);
  return {};
}

mode_t new_file_mode() {
  // One thread runs the invocation, so reading the mask back by setting it is safe.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string Failure::reason() const { return std::generic_category().message(error); }

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
  std::string name = ".";
  name += target.filename().string();
  name += '.';
  name += ids::new_uuid();
  name += ".tmp";
  return target.parent_path() / name;
}

std::expected<int, int> create_locked(const std::filesystem::path& path, mode_t mode) {
  // The writer's lock is shared (another descriptor of the writer's may hold it too); a sweep
  // removes a file only while it holds the file's lock exclusively. It can beat the creator
  // to the lock only in the moment after the create; the creator then holds a file without a
  // name and makes it again.
  for (int attempt = 0;; ++attempt) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return std::unexpected(errno);
    if (g_between_create_and_lock) g_between_create_and_lock(path);
    // A file system without locks fails here; its sweeps cannot lock either, and so remove
    // nothing.
    while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_nlink > 0) return fd;
    ::close(fd);
    if (attempt == 8) return std::unexpected(ENOENT);
  }
}

std::expected<int, int> open_lock_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
  if (fd < 0) return std::unexpected(errno);
  return fd;
}

std::optional<std::string> refused_link(const std::filesystem::path& path, int error) {
  struct stat st {};
  if (error != ELOOP || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  return "the name is a symbolic link, which is never followed";
}

namespace {

// Removes the file when no one holds its lock; the lock is held while removing, so the
// writer that created it and is about to lock it learns that it lost its file.
void remove_if_unlocked(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  struct stat held {}, named {};
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
      named.st_ino == held.st_ino)
    ::unlink(path.c_str());
  ::close(fd);
}

}  // namespace

bool is_leftover_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
  constexpr std::size_t kUuidLength = 36;
  return name.size() == prefix.size() + kUuidLength + suffix.size() && name.starts_with(prefix) &&
         name.ends_with(suffix) && ids::is_canonical_uuid(name.substr(prefix.size(), kUuidLength));
}

void sweep_leftovers(const std::filesystem::path& dir, std::string_view prefix,
                     std::string_view suffix, Leftovers which) {
  const std::filesystem::path where = dir.empty() ? std::filesystem::path(".") : dir;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_leftover_name(it->path().filename().string(), prefix, suffix)) continue;
    if (which == Leftovers::kAllStale)
      ::unlink(it->path().c_str());
    else
      remove_if_unlocked(it->path());
  }
}

std::expected<void, Failure> replace(const std::filesystem::path& target, std::string_view bytes,
                                     Options options) {
  return write_file(target, bytes, options, Finish::kRename);
}

std::expected<void, Failure> create_new(const std::filesystem::path& target,
                                        std::string_view bytes, Options options) {
  return write_file(target, bytes, options, Finish::kLink);
}

}  // namespace velmora::atomic_file
