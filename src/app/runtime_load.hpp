#pragma once

#include <string>

#include "cli/args.hpp"
#include "core/error.hpp"
#include "core/system.hpp"
#include "net/runtime.hpp"

// Loading the runtime of an invocation from its parsed command line.
namespace velmora::runtime_load {

// State directory, profile and session names, base URL, namespace selection and caller
// identity; an explicit "--base-url" is stored for the profile once the names and the
// namespace selection are accepted.
Result<runtime::Runtime> load(const args::Cli& cli, std::string request_id,
                              runtime::RuntimeOptions options, system::System& sys);

}  // namespace velmora::runtime_load
