/*
 * Builds one registry request from a route, its arguments and stdin, rebases it below the selected
 * instance, and executes it on the runtime. Each stage returns a Result. The first failure is
 * passed back unchanged, and the later stages are skipped.
 */
#include "tenancy/service_registry.hpp"

#include "net/platform_request.hpp"

namespace velmora::service_registry {

Result<output::CommandOutput> request(runtime::Runtime& rt, platform_request::PlatformRequest request) {
  auto sent = resource_group::below_selected_instance(rt, std::move(request));
  if (!sent) return fail(std::move(sent.error()));
  return platform_request::execute(rt, *sent);
}

Result<output::CommandOutput> execute(runtime::Runtime& rt, const resource_group::Route& route,
                                      const resource_group::RouteArgs& args,
                                      const input::StdinText& stdin_text) {
  auto built = resource_group::route_request(route, args, stdin_text);
  if (!built) return fail(std::move(built.error()));
  return request(rt, std::move(*built));
}

}  // namespace velmora::service_registry
