#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

// The connect journal: one directory per application connection holding the setup, the
// intent, the bundle and the evidence of every remote step. Files are written once and never
// changed: a re-run compares what it would write with what is there and refuses a
// difference. Each file appears whole or not at all (a flushed temporary file, hard-linked
// to its name), and a new journal appears with all its creation files or not at all, so a
// command killed at any point leaves a journal the next run can resume, or none.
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

// Locks "{directory}/.lock" (created when missing, never through a symbolic link) without
// waiting. A path that is no directory: "Setup directory does not exist; ..."; a lock held
// elsewhere: "Another connect command owns this setup directory; ..."; a link at ".lock": the
// journal error saying so.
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

// A copy of `value` in which every object is a generic map (keys in byte order): the form of
// every object in the journal's files, whatever kind of object the caller built.
json::Value as_map(const json::Value& value);

// One file of a new journal: its name and its exact bytes.
struct NewFile {
  std::string name;
  std::string bytes;
};

// Called once the new journal's directory is made and locked (0), after each file (1, 2, ...)
// and after the journal took its name (files + 1). Tests pause a process there to stop it;
// the commands pass none.
using CreateStep = std::function<void(std::size_t step)>;

// Creates the new journal directory `directory` holding `files` (and ".lock"), whole or not at
// all: the files are written into a new locked sibling directory, which is renamed to
// `directory` last and never over anything already there. A run that is killed or fails part
// way leaves no journal, only that sibling (removed at once on a failure, or by the next
// creation in the same parent once its lock is gone). The new directory has mode 0777 less
// the umask. An existing `directory` or one that cannot be made (missing parent, no
// permission): `directory_error` with the errno; a lock or write failure: its journal error.
Result<void> create(const std::filesystem::path& directory, const std::vector<NewFile>& files,
                    const std::function<CliError(int)>& directory_error, const CreateStep& step = {});

}  // namespace velmora::auth_connect_journal
