#include "core/file_read.hpp"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/secret.hpp"

namespace velmora::file_read {

std::string Error::reason() const {
  if (not_regular) return "not a regular file";
  return std::generic_category().message(error);
}

std::expected<std::string, Error> read_whole(const std::filesystem::path& path, Options options) {
  int flags = O_RDONLY | O_CLOEXEC | (options.regular_only ? O_NONBLOCK : 0);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::unexpected(Error{errno, false});
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(Error{err, false});
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::unexpected(Error{EISDIR, false});
  }
  if (options.regular_only && !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(Error{0, true});
  }
  std::string text;
  // Sized up front so that growing never leaves a copy behind in freed memory.
  if (S_ISREG(st.st_mode) && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  int err = 0;
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  if (options.sensitive) explicit_bzero(buf, sizeof buf);
  ::close(fd);
  if (err != 0) {
    if (options.sensitive) secret::wipe(text);
    return std::unexpected(Error{err, false});
  }
  return text;
}

}  // namespace velmora::file_read
