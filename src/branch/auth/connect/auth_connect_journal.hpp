#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "core/json.hpp"

// The connect journal: one directory per application connection holding the setup, the
// intent, the bundle and the evidence of every remote step. Files are written once and never
// changed: a re-run compares what it would write with what is there and refuses a
// difference. Each file appears whole or not at all (a flushed temporary file, hard-linked
// to its name), so a command killed at any point leaves a journal the next run can resume.
// One exclusive lock per directory, taken without waiting, keeps two connect commands apart.
namespace velmora::auth_connect_journal {

// The largest journal file read back: 16 MiB.
inline constexpr std::uintmax_t kMaxArtifactBytes = 16u * 1024u * 1024u;

// The lock of a journal directory, held while this value lives.
class Lock {
 public:
  Lock() = default;
  explicit Lock(int fd) : fd_(fd) {}
  Lock(Lock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Lock& operator=(Lock&& other) noexcept;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock();

  // Releases the lock now.
  void release();

 private:
  int fd_ = -1;
};

// Locks "{directory}/.lock" (created when missing) without waiting. A path that is no
// directory: "Setup directory does not exist; ..."; a lock held elsewhere: "Another connect
// command owns this setup directory; ...".
Result<Lock> lock(const std::filesystem::path& directory);

// The JSON value of "{directory}/{name}", at most 16 MiB.
Result<json::Value> read(const std::filesystem::path& directory, std::string_view name);

// True when "{directory}/{name}" exists (its metadata can be read).
bool exists(const std::filesystem::path& directory, std::string_view name);

// Makes sure "{directory}/{name}" holds `value`: writes it (pretty JSON, no final line feed)
// when absent, accepts an equal file, refuses a different one.
Result<void> save(const std::filesystem::path& directory, std::string_view name,
                  const json::Value& value);

// Creates `path` with exactly `bytes`; an existing file is never replaced.
Result<void> save_bytes(const std::filesystem::path& path, std::string_view bytes);

// "client.ts" from the setup's "sdk" object.
Result<void> save_client(const std::filesystem::path& directory, const json::Value& sdk);
// The text of that module.
std::string client_module(const json::Value& sdk);

// The non-empty text at the JSON pointer: "Setup response is missing a required contract
// field." with the detail "path" otherwise.
Result<std::string> string(const json::Value& value, std::string_view pointer);

// "auth_connect_journal_io" with the operating system's text for `error` (an errno).
CliError io_error(int error);

// The operating system's text for an errno, with its number: "File exists (os error 17)".
std::string os_reason(int error);

// Creates a new journal directory: one non-recursive creation (mode 0777 less the umask), so
// an existing directory or a missing parent fails. The errno on failure.
std::expected<void, int> create_directory(const std::filesystem::path& directory);

}  // namespace velmora::auth_connect_journal
