#include "tenancy/service_registry.hpp"

#include "net/cli_session.hpp"
#include "net/platform_request.hpp"
#include "net/transport.hpp"

namespace velmora::service_registry {

Result<output::CommandOutput> request(runtime::Runtime& rt, const resource_group::RouteRequest& request) {
  auto target = cli_session::resolve_selected_target(rt);
  if (!target) return fail(std::move(target.error()));
  std::string path = transport::platform_path(
      {"orgs", target->org, "projects", target->project, "instances", target->instance});
  path += '/';
  path += request.path;
  return platform_request::execute(rt, {request.method, std::move(path), std::nullopt, request.body});
}

Result<output::CommandOutput> execute(runtime::Runtime& rt, const resource_group::Route& route,
                                      const resource_group::RouteArgs& args,
                                      const input::StdinText& stdin_text) {
  auto built = resource_group::route_request(route, args, stdin_text);
  if (!built) return fail(std::move(built.error()));
  return request(rt, *built);
}

}  // namespace velmora::service_registry
