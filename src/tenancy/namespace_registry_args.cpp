#include "tenancy/namespace_registry_args.hpp"

#include <array>
#include <utility>

#include "cli/invocation.hpp"
#include "tenancy/namespace_registry.hpp"
#include "tenancy/resource_group.hpp"
#include "tenancy/service_registry_args.hpp"

namespace velmora::namespace_registry_args {

namespace {

using args::Command;
using args::Matches;

constexpr std::array<std::pair<std::string_view, NamespaceSub>, 8> kSubs = {{
    {"list", NamespaceSub::kList},
    {"show", NamespaceSub::kShow},
    {"transport-groups", NamespaceSub::kTransportGroups},
    {"connections", NamespaceSub::kConnections},
    {"resume-activation", NamespaceSub::kResumeActivation},
    {"create", NamespaceSub::kCreate},
    {"replace", NamespaceSub::kReplace},
    {"disable", NamespaceSub::kDisable},
}};

// One runner on the group word serves the bare group and every sub-command below it.
Result<output::CommandOutput> run(const args::Invocation& inv) {
  return namespace_registry::execute(inv.rt, NamespaceArgs::from(inv.matches), inv.stdin_text);
}

}  // namespace

std::string_view NamespaceCommand::name() const { return kSubs[static_cast<std::size_t>(sub)].first; }

NamespaceArgs NamespaceArgs::from(const Matches& matches) {
  const Matches* sub = matches.subcommand();
  auto kind = sub ? resource_group::sub_of(kSubs, sub->name()) : std::nullopt;
  if (!kind) return {};
  return {NamespaceCommand{*kind, args::declared_value(*sub, "id").value_or(""),
                           service_registry_args::body_of(*sub)}};
}

args::Command command() {
  using service_registry_args::replace;
  using service_registry_args::resource;
  Command namespaces("namespaces");
  namespaces.subcommand(Command("list"));
  namespaces.subcommand(resource("show"));
  namespaces.subcommand(
      Command("transport-groups").with_about("Discover the deployed protocol groups used in route targets"));
  namespaces.subcommand(
      Command("connections").with_about("Inspect acknowledged routes, addresses and pending activation"));
  namespaces.subcommand(Command("resume-activation")
                            .with_about("Resume the exact saved activation after an interrupted response"));
  namespaces.subcommand(service_registry_args::create());
  namespaces.subcommand(replace("replace"));
  namespaces.subcommand(resource("disable"));
  namespaces.runs(run);
  return namespaces.with_id_fn(resource_group::id_keeping_hyphens);
}

}  // namespace velmora::namespace_registry_args
