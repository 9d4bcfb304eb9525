#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/system.hpp"

// The SHA-256 of the running executable for the version report, kept in a small file of the
// program's cache folder under the executable's identity: hashing a file of several megabytes
// is most of the report's cost, and the file seldom changes between two reports.
//
// The identity is the device, inode, size and the modification and change times in
// nanoseconds. Replacing the file (a new inode) or writing into it (a new change time, which
// no one can set back) changes it, so a kept digest is used only for the very file it was
// computed from. A digest is kept only for a file whose times lie safely in the past, as a
// write within the file system's clock tick could otherwise leave the times as they were.
namespace velmora::digest_cache {

struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;

  bool operator==(const Identity&) const = default;
};

// The identity of the file at `path` (links followed); none when it cannot be read.
std::optional<Identity> identity_of(const std::filesystem::path& path);

// The cache file's text for a digest, and the digest a text holds for an identity: none when
// the text is malformed or names another identity.
std::string entry_text(const Identity& identity, std::string_view sha256_hex);
std::optional<std::string> digest_from_entry(std::string_view text, const Identity& identity);

// The lowercase hex SHA-256 of the executable: the kept one when it belongs to the file as it
// is now, else hashed afresh and kept for the next report. An unreadable, malformed or
// mismatching cache is passed over and rewritten; a cache that cannot be written changes
// nothing. None when the file cannot be read.
std::optional<std::string> executable_sha256(const std::filesystem::path& executable,
                                             const system::System& sys);

}  // namespace velmora::digest_cache
