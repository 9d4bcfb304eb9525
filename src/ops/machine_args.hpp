#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/args.hpp"

// The command line of `ops machine`: read-only views of the machines the platform runs on.
namespace velmora::machine_args {

struct MachineListArgs {
  static MachineListArgs from(const args::Matches&) { return {}; }
};

// `show`.
struct MachineKeyArgs {
  std::string key;

  static MachineKeyArgs from(const args::Matches& matches);
};

struct MachineStorageArgs {
  std::string key;
  std::optional<std::uint32_t> depth;

  static MachineStorageArgs from(const args::Matches& matches);
};

// The `machine` command with list, show and storage, each with its runner; typed alone it
// prints its help page.
args::Command command();

}  // namespace velmora::machine_args
