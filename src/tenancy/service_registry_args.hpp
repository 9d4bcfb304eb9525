#pragma once

#include "cli/args.hpp"

// The command line of `tenancy instance services`: the service registrations of the selected
// session's instance, the inspection of one service, and the saved binding and reconnect
// request files. No scope options: the instance always comes from the session.
namespace velmora::service_registry_args {

// `services` with its thirteen sub-commands, in the order the parser lists them.
args::Command command();

}  // namespace velmora::service_registry_args
