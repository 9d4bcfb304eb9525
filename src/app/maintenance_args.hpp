#pragma once

#include "cli/args.hpp"

// The `cli` maintenance group: version, update, install and api.
namespace velmora::cli_args {

// Ids: "cli", "cli.version", "cli.update", "cli.install", "cli.install.status", ...,
// "cli.api", "cli.api.request".
args::Command command();

}  // namespace velmora::cli_args
