#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/args.hpp"

// The command line of `tenancy instance namespaces`: the published namespaces of the selected
// session's instance.
namespace velmora::namespace_registry_args {

// The `namespaces` sub-commands, in the order the parser lists them.
enum class NamespaceSub : std::uint8_t {
  kList, kShow, kTransportGroups, kConnections, kResumeActivation, kCreate, kReplace, kDisable,
};

struct NamespaceCommand {
  NamespaceSub sub = NamespaceSub::kList;
  std::string id;           // show, replace, disable
  args::JsonBodyArgs body;  // create, replace

  std::string_view name() const;
};

struct NamespaceArgs {
  std::optional<NamespaceCommand> command;  // absent for a bare group

  // From the matches of the `namespaces` word.
  static NamespaceArgs from(const args::Matches& matches);
};

// The `namespaces` command with its eight sub-commands, run by the namespace registry. Its
// command ids keep the hyphens of a sub-command's word; the bare group's ends in "help".
args::Command command();

}  // namespace velmora::namespace_registry_args
