#pragma once

#include "cli/args.hpp"
#include "install/update.hpp"

// The command line of `cli update`.
namespace velmora::update_args {

// Reads the options of the `update` word.
update::UpdateArgs from(const args::Matches& matches);

// `update` with its options and runner.
args::Command command();

}  // namespace velmora::update_args
