#pragma once

#include "cli/args.hpp"

// The command line of `tenancy instance storage`: the database storage of the selected
// session's instance. No scope options: the instance always comes from the session.
namespace velmora::database_storage_args {

// `storage` with its twelve sub-commands, in the order the parser lists them.
args::Command command();

}  // namespace velmora::database_storage_args
