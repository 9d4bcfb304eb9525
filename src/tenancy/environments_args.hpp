#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.hpp"

// The command line of `tenancy instance environments`: the environments of the selected
// session's instance, their access policies, the lifecycle commands sent to their command
// queue, guest jobs and OS updates. UUIDs are checked by the parser and held in canonical
// text (lower case, hyphenated), whatever form was typed.
namespace velmora::environments_args {

// The sub-commands, in the order the parser lists them.
enum class EnvironmentSub : std::uint8_t {
  kList, kCreate, kShow, kAccess, kSetAccess, kAccessDefaults, kSetAccessDefaults, kStart,
  kStop, kSync, kExec, kCommand, kJobs, kRun, kJob, kCancel, kInput, kOsUpdates,
  kSetOsUpdates, kInstallOsUpdates,
};

// The options of a lifecycle command sent through the command queue.
struct Lifecycle {
  std::string operation_id;  // the request id of the submission
  std::uint64_t expected_revision = 0;
  bool wait = false;
};

// One parsed sub-command. Which fields mean something depends on `sub`; the others keep
// their defaults.
struct EnvironmentCommand {
  EnvironmentSub sub = EnvironmentSub::kList;
  std::string id;                       // the environment, for every verb that names one
  std::string job_id;                   // job, cancel, input
  std::string command_id;               // command
  std::optional<std::string> principal; // access
  args::JsonBodyArgs body;              // create, set-access, set-access-defaults, run, input
  Lifecycle lifecycle;                  // start, stop, sync, exec; set-os-updates and
                                        // install-os-updates use its operation id (and the
                                        // former its expected revision)
  bool without_saving = false;          // stop
  std::uint64_t timeout_ms = 10'000;    // exec
  std::uint64_t max_output_bytes = 65'536;
  std::vector<std::string> argv;        // exec, the words after "--"
  std::string mode;                     // set-os-updates: "automatic" or "manual"

  // The sub-command's word as typed.
  std::string_view name() const;
};

struct EnvironmentArgs {
  std::optional<EnvironmentCommand> command;  // absent for a bare group

  // From the matches of the `environments` word.
  static EnvironmentArgs from(const args::Matches& matches);
};

// The `environments` command with its twenty sub-commands. Its command ids are the group's id,
// a dot and the sub-command's word with its hyphens kept, or "help" for the bare group.
args::Command command();

}  // namespace velmora::environments_args
