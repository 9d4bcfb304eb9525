#pragma once

#include "cli/args.hpp"

// The `ops` group: operation, diagnostics, usage and machine.
namespace velmora::ops_args {

// Ids: "ops", then "ops." and the dotted path below it ("ops.operation.list",
// "ops.diagnostics.profile_execute").
args::Command command();

}  // namespace velmora::ops_args
