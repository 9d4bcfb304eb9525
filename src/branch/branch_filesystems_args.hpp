#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/args.hpp"

// The command line of `branch filesystems`: two administrative sub-commands on the branch's
// filesystem attachments, and six that reach file contents through the filesystem operations
// installed on the branch. UUIDs are checked by the parser and held in canonical text (lower
// case, hyphenated), whatever form was typed.
namespace velmora::branch_filesystems_args {

// The sub-commands, in the order the parser lists them.
enum class FilesystemsSub : std::uint8_t {
  kCreate, kBindings, kList, kShow, kLs, kStat, kDownload, kExecute,
};

// `create`.
struct FilesystemCreate {
  std::string name;
  std::string key;              // checked by the executor, not the parser
  std::string idempotency_key;  // a UUID
};

// `show`.
struct FilesystemId {
  std::string filesystem_id;
};

// `ls`.
struct FilesystemPath {
  std::string filesystem_id;
  std::string path = "/";
  std::optional<std::string> snapshot_id;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> after;
};

// `stat` and `download`: exactly one of the path and the entry id names the entry.
struct FilesystemEntry {
  std::string filesystem_id;
  std::optional<std::string> path;
  std::optional<std::string> entry_id;
  std::optional<std::string> snapshot_id;
};

// `execute`: any operation of the family by its key, with a JSON object as its input.
struct FilesystemExecute {
  std::string operation;
  bool write = false;
  args::JsonBodyArgs body;
};

struct BranchFilesystemsCommand {
  FilesystemsSub sub;
  // Nothing for `bindings` and `list`.
  std::variant<std::monostate, FilesystemCreate, FilesystemId, FilesystemPath, FilesystemEntry,
               FilesystemExecute>
      group;

  // The sub-command's word as typed.
  std::string_view name() const;
};

struct BranchFilesystemsArgs {
  std::optional<BranchFilesystemsCommand> command;  // absent for a bare `branch filesystems`

  // From the matches of the `filesystems` word.
  static BranchFilesystemsArgs from(const args::Matches& matches);
};

// The `filesystems` command with its eight sub-commands.
args::Command command();

}  // namespace velmora::branch_filesystems_args
