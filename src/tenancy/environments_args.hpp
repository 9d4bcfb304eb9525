#pragma once

#include "cli/args.hpp"

// The command line of `tenancy instance environments`: the environments of the selected
// session's instance, their access policies, queued lifecycle commands, guest jobs and OS
// updates. No scope options: the instance always comes from the session.
namespace velmora::environments_args {

// `environments` with its twenty sub-commands, in the order the parser lists them.
args::Command command();

}  // namespace velmora::environments_args
