#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/args.hpp"

// The command line of `tenancy instance storage`: the database storage of the selected
// session's instance. The instance always comes from the session; UUIDs are checked by the
// parser and held in canonical text.
namespace velmora::database_storage_args {

// The sub-commands, in the order the parser lists them.
enum class StorageSub : std::uint8_t {
  kShow, kRecovery, kLifecycle, kLifecyclePolicy, kRetention, kRefresh, kPolicyPreview, kPolicy,
  kCleanup, kRestore, kOperation, kReleaseSnapshot,
};

struct StorageCommand {
  StorageSub sub = StorageSub::kShow;
  std::string id;         // retention (branch), operation, release-snapshot (snapshot)
  args::JsonBodyArgs body;  // the verbs that send a body

  // The sub-command's word as typed.
  std::string_view name() const;
};

struct StorageArgs {
  std::optional<StorageCommand> command;  // absent for a bare group

  // From the matches of the `storage` word.
  static StorageArgs from(const args::Matches& matches);
};

// The `storage` command with its twelve sub-commands. Its command ids spell the hyphens of a
// sub-command as "_"; the bare group's id ends in "help".
args::Command command();

}  // namespace velmora::database_storage_args
