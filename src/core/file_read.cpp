/*
 * Reads a file, or an already open descriptor, whole into a string. It can refuse non-regular
 * files, cap the byte count, and wipe its buffers when the content is sensitive. read_whole opens
 * the path, refuses directories and (when asked) non-regular files, then hands the descriptor to
 * read_all, and closes it afterwards. read_all does the reading and never closes what it is given.
 * Failures come back as an Error, and reason() turns its errno or refusal flag into text.
 */
#include "core/file_read.hpp"

#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/secret.hpp"

namespace velmora::file_read {

// The refusal flags are checked before errno because a refusal leaves error at 0.
std::string Error::reason() const {
  if (not_regular) return "not a regular file";
  if (too_large) return "larger than the limit of " + std::to_string(limit) + " bytes";
  return std::generic_category().message(error);
}

namespace {

std::expected<std::string, Error> too_large(std::uint64_t limit) {
  Error e;
  e.too_large = true;
  e.limit = limit;
  return std::unexpected(e);
}

}  // namespace

std::expected<std::string, Error> read_all(int fd, const Options& options) {
  std::string text;
  struct stat st {};
  // Sized up front so that growing never leaves a copy behind in freed memory.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // A regular file already over the cap is refused before a single byte is read.
    if (static_cast<std::uint64_t>(st.st_size) > options.max_bytes) return too_large(options.max_bytes);
    text.reserve(static_cast<std::size_t>(st.st_size) + options.spare);
  }
  char buf[65536];
  Error failed;
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // A descriptor inherited non-blocking: wait for more rather than fail half-read.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready{fd, POLLIN, 0};
        // Blocks until the descriptor is readable. If poll fails with anything but EINTR, control
        // falls through and poll's errno is the one reported.
        if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      failed.error = errno;
      break;
    }
    // The cap is checked before appending, so text never holds more than max_bytes. For example,
    // with a cap of 100, 90 bytes held and 20 more read, the read is refused and those 20 are not
    // kept.
    if (text.size() + static_cast<std::uint64_t>(n) > options.max_bytes) {
      failed.too_large = true;
      failed.limit = options.max_bytes;
      break;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  // The stack buffer is wiped on every way out of the loop, success included, whenever the read is
  // sensitive.
  if (options.sensitive) explicit_bzero(buf, sizeof buf);
  if (failed.error != 0 || failed.too_large) {
    if (options.sensitive) secret::wipe(text);
    return std::unexpected(failed);
  }
  return text;
}

std::expected<std::string, Error> read_whole(const std::filesystem::path& path, Options options) {
  // With regular_only the open is non-blocking. Opening a FIFO that has no writer then cannot hang
  // before the fstat check below gets to refuse it.
  int flags = O_RDONLY | O_CLOEXEC | (options.regular_only ? O_NONBLOCK : 0);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::unexpected(Error{errno});
  struct stat st {};
  Error refused;
  if (::fstat(fd, &st) != 0)
    refused.error = errno;
  else if (S_ISDIR(st.st_mode))
    refused.error = EISDIR;
  else if (options.regular_only && !S_ISREG(st.st_mode))
    refused.not_regular = true;
  if (refused.error != 0 || refused.not_regular) {
    ::close(fd);
    return std::unexpected(refused);
  }
  auto text = read_all(fd, options);
  ::close(fd);
  return text;
}

}  // namespace velmora::file_read
