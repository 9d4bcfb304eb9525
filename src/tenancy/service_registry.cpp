#include "tenancy/service_registry.hpp"

#include "net/platform_request.hpp"

namespace velmora::service_registry {

Result<output::CommandOutput> request(runtime::Runtime& rt, const resource_group::RouteRequest& request) {
  auto path = resource_group::selected_instance_path(rt, request.path);
  if (!path) return fail(std::move(path.error()));
  return platform_request::execute(rt, {request.method, std::move(*path), std::nullopt, request.body});
}

Result<output::CommandOutput> execute(runtime::Runtime& rt, const resource_group::Route& route,
                                      const resource_group::RouteArgs& args,
                                      const input::StdinText& stdin_text) {
  auto built = resource_group::route_request(route, args, stdin_text);
  if (!built) return fail(std::move(built.error()));
  return request(rt, *built);
}

}  // namespace velmora::service_registry
