#pragma once

#include "cli/args.hpp"

// The `cli` command: the maintenance group of this executable (version, update, install and
// api). It mounts several families, so it is built here rather than in any one of them.
namespace velmora::maintenance_args {

// Ids: "cli", "cli.version", "cli.update", "cli.install", "cli.install.status", ...,
// "cli.api", "cli.api.request".
args::Command command();

}  // namespace velmora::maintenance_args
