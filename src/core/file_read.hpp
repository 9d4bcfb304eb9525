#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>

// Reading a whole file into memory, for the small files the program reads whole (JSON inputs,
// the state file, install metadata).
namespace velmora::file_read {

// The most the program reads of what its caller hands it (a body file, standard input): the
// bound it also sets on a platform answer held in memory.
inline constexpr std::uint64_t kMaxInputBytes = std::uint64_t{1} << 30;

struct Options {
  // Refuse anything but a regular file (a FIFO would block the read forever).
  bool regular_only = false;
  // The bytes pass through buffers that are wiped (the file may hold tokens).
  bool sensitive = false;
  // More than this many bytes is refused rather than read on: a device or a pipe may never end.
  std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max();
  // Room kept past the bytes of a regular file, for text the caller adds to them in place.
  std::size_t spare = 0;
};

struct Error {
  int error = 0;             // errno; 0 when the file is not a regular one or too large
  bool not_regular = false;  // refused by `regular_only`
  bool too_large = false;    // refused by `max_bytes`
  std::uint64_t limit = 0;   // the `max_bytes` that refused it

  std::string reason() const;
};

// A directory is refused with EISDIR.
std::expected<std::string, Error> read_whole(const std::filesystem::path& path, Options options = {});

// Reads an open descriptor to its end (waiting when it is non-blocking), at most
// `options.max_bytes` of it; `regular_only` does not apply. The descriptor stays open.
std::expected<std::string, Error> read_all(int fd, const Options& options = {});

}  // namespace velmora::file_read
