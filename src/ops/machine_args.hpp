#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/args.hpp"

// The command line of `ops machine`: read-only views of the machines the platform runs on.
namespace velmora::machine_args {

struct MachineListArgs {};

struct MachineKeyArgs {
  std::string key;
};

struct MachineStorageArgs {
  std::string key;
  std::optional<std::uint32_t> depth;
};

using MachineCommand = std::variant<MachineListArgs, MachineKeyArgs, MachineStorageArgs>;

struct MachineArgs {
  std::optional<MachineCommand> command;  // absent for a bare `ops machine`

  // From the matches of the `machine` word.
  static MachineArgs from(const args::Matches& matches);
};

// The `machine` command with list, show and storage.
args::Command command();

}  // namespace velmora::machine_args
