#pragma once

#include <string>
#include <vector>

#include "core/output.hpp"
#include "core/system.hpp"

// The one top-level flow of an invocation: from the raw arguments to the document and its
// exit kind. It prints nothing; tests drive it in process with an injected system.
namespace velmora::flow {

// Arguments include the program name first.
output::InvocationOutput run_with_args(const std::vector<std::string>& args, system::System& sys);

}  // namespace velmora::flow
