#pragma once

#include "core/error.hpp"
#include "core/input.hpp"
#include "core/output.hpp"
#include "net/runtime.hpp"
#include "tenancy/resource_group.hpp"

// `tenancy instance services` and `namespaces`: registry requests below the selected session's
// instance, passed through as the platform answers them.
namespace velmora::service_registry {

// Resolves the session named by "--session" and sends the request below its instance (its
// branch never counts); the answer is passed through with the exit kind of its status.
Result<output::CommandOutput> request(runtime::Runtime& rt, platform_request::PlatformRequest request);

// Runs one registry verb: its body read and judged before any session work, then `request`.
Result<output::CommandOutput> execute(runtime::Runtime& rt, const resource_group::Route& route,
                                      const resource_group::RouteArgs& args,
                                      const input::StdinText& stdin_text);

}  // namespace velmora::service_registry
