#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/args.hpp"

// The command line of `branch filesystems`: two administrative sub-commands on the branch's
// filesystem attachments, and six that reach file contents through the filesystem operations
// installed on the branch. UUIDs are checked by the parser and held in canonical text (lower
// case, hyphenated), whatever form was typed.
namespace velmora::branch_filesystems_args {

// `create`.
struct FilesystemCreate {
  std::string name;
  std::string key;              // checked by the executor, not the parser
  std::string idempotency_key;  // a UUID

  static FilesystemCreate from(const args::Matches& create);
};

// `show`.
struct FilesystemId {
  std::string filesystem_id;

  static FilesystemId from(const args::Matches& show);
};

// `ls`.
struct FilesystemPath {
  std::string filesystem_id;
  std::string path = "/";
  std::optional<std::string> snapshot_id;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> after;

  static FilesystemPath from(const args::Matches& ls);
};

// `stat` and `download`: exactly one of the path and the entry id names the entry.
struct FilesystemEntry {
  std::string filesystem_id;
  std::optional<std::string> path;
  std::optional<std::string> entry_id;
  std::optional<std::string> snapshot_id;

  static FilesystemEntry from(const args::Matches& matches);
};

// `execute`: any operation of the family by its key, with a JSON object as its input.
struct FilesystemExecute {
  std::string operation;
  bool write = false;
  args::JsonBodyArgs body;

  static FilesystemExecute from(const args::Matches& execute);
};

// The `filesystems` command (its help page when typed alone) with its eight sub-commands.
args::Command command();

}  // namespace velmora::branch_filesystems_args
