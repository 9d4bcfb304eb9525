#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "core/runtime.hpp"
#include "net/http.hpp"
#include "tenancy/service_registry_args.hpp"

// `tenancy instance services`: registry requests below the selected session's instance,
// passed through as the platform answers them, and the hand-off of the request files.
namespace velmora::service_registry {

// One registry request, relative to the instance ("services", "services/{id}/policy").
struct RegistryRequest {
  http::Method method = http::Method::kGet;
  std::string path;
  std::optional<json::Value> body;
};

// Resolves the session named by "--session" and sends the request below its instance (its
// branch never counts); the answer is passed through with the exit kind of its status.
Result<output::CommandOutput> request(runtime::Runtime& rt, const RegistryRequest& request);

// The request of a registry verb (list, show, create, replace, reconnect, update-policy,
// disable), its body read and judged first; none for the other sub-commands.
Result<std::optional<RegistryRequest>> build_request(const service_registry_args::RegistryCommand& command,
                                                     const input::StdinText& stdin_text);

// Runs one invocation: the "service-capabilities" help page for the bare group, a registry
// request, or a request file or service inspection (its result printed as the envelope's
// "data").
Result<output::CommandOutput> execute(runtime::Runtime& rt, const service_registry_args::RegistryArgs& args,
                                      const input::StdinText& stdin_text);

}  // namespace velmora::service_registry
