#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::output {
class RemoveOnInterrupt;
}

// Writing a file the program owns, whole or not at all. The bytes go to a new temporary file
// beside the target (".<name>.<uuid>.tmp", created exclusively with mode 0600 before any byte
// is in it), are flushed to disk, and the temporary file is then renamed over the target, or
// hard-linked to it for a file that must not exist yet. Any failure removes the temporary
// file, so a reader only ever sees the old content or the new one. An interrupt waits until
// the write is over.
namespace velmora::atomic_file {

enum class Step {
  kCreate,      // the temporary file could not be created
  kPermission,  // its mode could not be set
  kWrite,       // the bytes could not be written or flushed to disk
  kReplace,     // it could not be put in the target's place (EEXIST for a write-once target)
};

struct Failure {
  Step step = Step::kCreate;
  std::filesystem::path path;  // the temporary file, or the target for kReplace
  int error = 0;               // errno

  // The operating system's description of `error`.
  std::string reason() const;
};

// Which leftover temporary files a sweep removes.
enum class Leftovers {
  // Those no live writer holds locked.
  kUnlockedOnly,
  // All of them: the caller holds a lock that every writer of these files holds while it
  // writes (the state file's lock), so none of them can be in use.
  kAllStale,
};

struct Options {
  // Mode of the finished file. The temporary file is 0600 while it is written and only gets
  // this mode (when it differs) once all bytes are on disk.
  mode_t mode = 0600;
  // Whether a temporary file of the target left beside it may still be in use.
  Leftovers leftovers = Leftovers::kUnlockedOnly;
};

// Replaces the target (creating it when missing) with exactly `bytes`.
std::expected<void, Failure> replace(const std::filesystem::path& target, std::string_view bytes,
                                     Options options = {});

// Creates the target with exactly `bytes`; fails at kReplace with EEXIST when it exists.
std::expected<void, Failure> create_new(const std::filesystem::path& target,
                                        std::string_view bytes, Options options = {});

// A file received piece by piece (a download), put in the target's place by rename only once
// `commit` is called: until then the target is untouched, and whatever ends without a commit
// (a failure, the destructor, an interrupt) removes the temporary file.
class Stream {
 public:
  // Creates `temp` exclusively (whatever already carries the name is never opened or followed)
  // with `create_mode` less the file-creation mask, locked as a live writer's. At the commit
  // the file gets exactly `final_mode` when one is given. kCreate on failure.
  static std::expected<std::unique_ptr<Stream>, Failure> create(
      std::filesystem::path target, std::filesystem::path temp, mode_t create_mode,
      std::optional<mode_t> final_mode = std::nullopt);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Appends the bytes. May run on another thread than the rest, one caller at a time. kWrite.
  std::expected<void, Failure> write(std::string_view bytes);
  // Flushes the file to disk and renames it onto the target (kWrite, kReplace); any failure
  // removes the temporary file.
  std::expected<void, Failure> commit();
  // Removes the temporary file now (nothing once committed).
  void abandon();

 private:
  Stream(std::filesystem::path target, std::filesystem::path temp, int fd,
         std::optional<mode_t> final_mode);

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  std::optional<mode_t> final_mode_;
  bool open_ = true;  // the temporary file exists: neither committed nor abandoned
  std::unique_ptr<output::RemoveOnInterrupt> interrupt_guard_;
};

// 0666 less the process's file-creation mask: the mode a plain create would give a file the
// user asked for (a saved document, a generated module), unlike the 0600 of private state.
mode_t new_file_mode();

// Makes a rename into the target's directory durable. Best effort: some file systems refuse
// to sync a directory, and the new content is already complete on disk either way.
void sync_parent_directory(const std::filesystem::path& target);

// The name of a new temporary file for the target, in the target's directory.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// Creates the file exclusively (never opening or following whatever already carries the name)
// with `mode` less the file-creation mask, and holds a shared lock on it for as long as the
// descriptor stays open: the mark by which a sweep knows the file of a live writer. Keep the
// descriptor (or another one of the file that took the shared lock before it closed) open
// until the file is renamed or removed. A sweep that comes between the create and the lock
// may remove the file: that is seen once the lock is held, and the file is made again, so the
// caller always ends with its file under its name (ENOENT when its folder went with it). The
// descriptor, or errno.
std::expected<int, int> create_locked(const std::filesystem::path& path, mode_t mode);

// Called by `create_locked` between the create and the lock, with the path. Always null in the
// shipped program; tests set it to let another run sweep in that very moment.
inline void (*g_between_create_and_lock)(const std::filesystem::path& path) = nullptr;

// Opens the lock file at `path` (a file that exists only to carry an advisory lock) for reading
// and writing, creating it when missing with mode 0666 less the file-creation mask, never
// truncating it, close-on-exec. A symbolic link at its name is never followed (ELOOP): a link
// left there must not make the program create or lock a file elsewhere. The descriptor, or
// errno.
std::expected<int, int> open_lock_file(const std::filesystem::path& path);

// The reason to give for an owned file whose open at `path` failed with `error`, when the
// system's own text would mislead: a symbolic link at the name, which these opens never
// follow, reads as a link loop (ELOOP). Nothing for any other failure.
std::optional<std::string> refused_link(const std::filesystem::path& path, int error);

// True for a name made of `prefix`, a UUID in its canonical form and `suffix`: the names that
// a run gives what it leaves behind only if it ends before finishing.
bool is_leftover_name(std::string_view name, std::string_view prefix, std::string_view suffix);

// Removes from `dir` ("" is the current directory) the files named `prefix`, a UUID in its
// canonical form and `suffix`, that runs which ended before finishing them left behind: with
// kUnlockedOnly those whose writer no longer holds them (see `create_locked`), with kAllStale
// every one. Nothing else is touched, and what cannot be removed stays: this is tidying, never
// a reason to fail.
void sweep_leftovers(const std::filesystem::path& dir, std::string_view prefix,
                     std::string_view suffix, Leftovers which);

}  // namespace velmora::atomic_file
