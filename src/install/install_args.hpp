#pragma once

#include "cli/args.hpp"
#include "install/install.hpp"

// The command line of `cli install` and its four sub-commands.
namespace velmora::install_args {

install::InstallStatusArgs status_from(const args::Matches& matches);
install::InstallPlanArgs plan_from(const args::Matches& matches);
install::InstallCleanupArgs cleanup_from(const args::Matches& matches);

// `install` (alone it reports the status) with `status`, `plan`, `apply` and `cleanup`.
args::Command command();

}  // namespace velmora::install_args
