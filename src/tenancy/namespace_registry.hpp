#pragma once

#include <optional>

#include "core/error.hpp"
#include "core/input.hpp"
#include "core/output.hpp"
#include "core/runtime.hpp"
#include "tenancy/namespace_registry_args.hpp"
#include "tenancy/service_registry.hpp"

// `tenancy instance namespaces`: the published namespaces of the selected session's instance,
// one request each through the service registry's request road, the answer passed through.
namespace velmora::namespace_registry {

// What a sub-command sends, its body read and judged before any session work.
Result<service_registry::RegistryRequest> build_request(const namespace_registry_args::NamespaceCommand& command,
                                                        const input::StdinText& stdin_text);

// Runs one invocation: the "service-capabilities" help page for the bare group, otherwise the
// platform's answer passed through.
Result<output::CommandOutput> execute(runtime::Runtime& rt, const namespace_registry_args::NamespaceArgs& args,
                                      const input::StdinText& stdin_text);

}  // namespace velmora::namespace_registry
