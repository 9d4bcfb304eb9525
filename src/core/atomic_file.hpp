#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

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

struct Options {
  // Mode of the finished file. The temporary file is 0600 while it is written and only gets
  // this mode (when it differs) once all bytes are on disk.
  mode_t mode = 0600;
};

// Replaces the target (creating it when missing) with exactly `bytes`.
std::expected<void, Failure> replace(const std::filesystem::path& target, std::string_view bytes,
                                     Options options = {});

// Creates the target with exactly `bytes`; fails at kReplace with EEXIST when it exists.
std::expected<void, Failure> create_new(const std::filesystem::path& target,
                                        std::string_view bytes, Options options = {});

// 0666 less the process's file-creation mask: the mode a plain create would give a file the
// user asked for (a saved document, a generated module), unlike the 0600 of private state.
mode_t new_file_mode();

// Makes a rename into the target's directory durable. Best effort: some file systems refuse
// to sync a directory, and the new content is already complete on disk either way.
void sync_parent_directory(const std::filesystem::path& target);

// The name of a new temporary file for the target, in the target's directory.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

}  // namespace velmora::atomic_file
