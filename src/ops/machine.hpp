#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/invocation.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "net/platform_request.hpp"
#include "net/request_context.hpp"
#include "ops/machine_args.hpp"

// `ops machine`: one authenticated GET per view, below "/api/platform/machines". The answer
// passes through as JSON; with "--output text" a successful answer is printed as text tables
// instead (ops/machine_render.hpp). Errors and unsuccessful answers always stay JSON.
namespace velmora::machine {

// The key trimmed; "machine_argument_invalid" when blank, "." or "..".
Result<std::string> machine_key(std::string_view key);
// The GET of a sub-command, its key checked first; `storage --depth N` asks {"depth": N}.
Result<platform_request::PlatformRequest> request(const machine_args::MachineCommand& command);

// Runs `ops machine`: the help page without a sub-command, else its view.
Result<output::CommandOutput> execute(request_context::RequestContext& context,
                                      const machine_args::MachineArgs& args, args::OutputFormat output);

}  // namespace velmora::machine
