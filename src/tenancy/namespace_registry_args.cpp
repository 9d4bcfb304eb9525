/*
 * Builds the `namespaces` group: each `kRoutes` entry becomes a sub-command run by
 * `service_registry::execute`, and the bare group renders help.
 */
#include "tenancy/namespace_registry_args.hpp"

#include "help/help.hpp"
#include "tenancy/service_registry.hpp"

namespace velmora::namespace_registry_args {

args::Command command() {
  args::Command namespaces("namespaces");
  resource_group::add_routes<kRoutes, service_registry::execute>(namespaces);
  // Typed alone, the group shows its help page.
  namespaces.runs([](const args::Invocation&) -> Result<output::CommandOutput> {
    return help::render_topic({"service-capabilities"});
  });
  return std::move(namespaces).with_id_fn(resource_group::id_keeping_hyphens);
}

}  // namespace velmora::namespace_registry_args
