#pragma once

#include "cli/args.hpp"

// The command line of `tenancy instance namespaces`: the published namespaces of the selected
// session's instance. No scope options: the instance always comes from the session.
namespace velmora::namespace_registry_args {

// `namespaces` with its eight sub-commands, in the order the parser lists them.
args::Command command();

}  // namespace velmora::namespace_registry_args
