#pragma once

#include <expected>
#include <filesystem>
#include <string>

// Reading a whole file into memory, for the small files the program reads whole (JSON inputs,
// the state file, install metadata).
namespace velmora::file_read {

struct Options {
  // Refuse anything but a regular file (a FIFO would block the read forever).
  bool regular_only = false;
  // The bytes pass through buffers that are wiped (the file may hold tokens).
  bool sensitive = false;
};

struct Error {
  int error = 0;             // errno; 0 when the file is not a regular one
  bool not_regular = false;  // refused by `regular_only`

  std::string reason() const;
};

// A directory is refused with EISDIR.
std::expected<std::string, Error> read_whole(const std::filesystem::path& path, Options options = {});

}  // namespace velmora::file_read
