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
#include "net/runtime.hpp"
#include "ops/machine_args.hpp"

// `ops machine`: one authenticated GET per view, below "/api/platform/machines". The answer
// passes through as JSON; with "--output text" a successful answer is printed as text tables
// instead (ops/machine_render.hpp). Errors and unsuccessful answers always stay JSON.
namespace velmora::machine {

// The key trimmed; "machine_argument_invalid" when blank, "." or "..".
Result<std::string> machine_key(std::string_view key);
// The GET of each view, its key checked first; `storage --depth N` asks {"depth": N}.
Result<platform_request::PlatformRequest> list_request(const machine_args::MachineListArgs& args);
Result<platform_request::PlatformRequest> show_request(const machine_args::MachineKeyArgs& args);
Result<platform_request::PlatformRequest> storage_request(const machine_args::MachineStorageArgs& args);

// The text of a view: a pure function of the answer's "data".
using Render = std::string (*)(const json::Value& data);

// Sends the view's request; with "--output text" a successful answer is printed by `render`.
Result<output::CommandOutput> view(request_context::RequestContext& context,
                                   Result<platform_request::PlatformRequest> request, args::OutputFormat output,
                                   Render render);

// The runner of one view: its request built by `Build` from the leaf's arguments. The
// invocation's runtime is passed as the request context it derives from, which takes its
// whole type (net/runtime.hpp), not the declaration cli/invocation.hpp makes do with.
template <class Args, auto Build, Render Text>
Result<output::CommandOutput> run_view(const args::Invocation& inv) {
  return view(inv.rt, Build(Args::from(inv.matches)), inv.output.value_or(args::OutputFormat::kJson), Text);
}

}  // namespace velmora::machine
