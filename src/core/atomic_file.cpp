#include "core/atomic_file.hpp"

#include <fcntl.h>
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
  output::ExitGate gate;
  const std::filesystem::path temp = temp_path_for(target);

  // O_EXCL: never reuse or follow whatever already carries the name. 0600 from the first
  // moment; fchmod makes it exactly 0600 whatever the umask left.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return failure(Step::kCreate, temp, errno);

  auto abandon = [&](Step step, const std::filesystem::path& path, int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return failure(step, path, err);
  };

  if (::fchmod(fd, 0600) != 0) return abandon(Step::kPermission, temp, errno);
  if (auto w = output::write_all(fd, bytes); !w) return abandon(Step::kWrite, temp, w.error());
  if (::fsync(fd) != 0) return abandon(Step::kWrite, temp, errno);
  if (options.mode != 0600 && ::fchmod(fd, options.mode) != 0)
    return abandon(Step::kPermission, temp, errno);
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return abandon(Step::kWrite, temp, errno);

  if (finish == Finish::kRename) {
    if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(Step::kReplace, target, errno);
  } else {
    if (::link(temp.c_str(), target.c_str()) != 0) return abandon(Step::kReplace, target, errno);
    ::unlink(temp.c_str());
  }
  sync_parent_directory(target);
  return {};
}

}  // namespace

std::expected<std::unique_ptr<Stream>, Failure> Stream::create(std::filesystem::path target,
                                                                std::filesystem::path temp,
                                                                mode_t create_mode) {
  // An interrupt waits while the file is created and its guard armed: the guard then only ever
  // names a file this run created, never one that already carried the name.
  output::ExitGate gate;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, create_mode);
  if (fd < 0) return failure(Step::kCreate, temp, errno);
  return std::unique_ptr<Stream>(new Stream(std::move(target), std::move(temp), fd));
}

Stream::Stream(std::filesystem::path target, std::filesystem::path temp, int fd)
    : target_(std::move(target)),
      temp_(std::move(temp)),
      fd_(fd),
      interrupt_guard_(std::make_unique<output::RemoveOnInterrupt>(temp_.string())) {}

Stream::~Stream() { abandon(); }

void Stream::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (open_) ::unlink(temp_.c_str());
  open_ = false;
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
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) return give_up(Step::kWrite, temp_, errno);
  // The target changes in one step: a reader sees the old file or the whole new one.
  output::ExitGate gate;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return give_up(Step::kReplace, target_, errno);
  open_ = false;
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

std::expected<void, Failure> replace(const std::filesystem::path& target, std::string_view bytes,
                                     Options options) {
  return write_file(target, bytes, options, Finish::kRename);
}

std::expected<void, Failure> create_new(const std::filesystem::path& target,
                                        std::string_view bytes, Options options) {
  return write_file(target, bytes, options, Finish::kLink);
}

}  // namespace velmora::atomic_file
