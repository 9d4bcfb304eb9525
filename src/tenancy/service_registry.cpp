#include "tenancy/service_registry.hpp"

#include "diagnostics/service_diagnostics.hpp"
#include "help/help.hpp"
#include "net/cli_session.hpp"
#include "net/platform_request.hpp"
#include "net/transport.hpp"
#include "cli/args.hpp"
#include "tenancy/service_binding.hpp"

namespace velmora::service_registry {

namespace {

using service_registry_args::RegistrySub;

std::string service_path(const std::string& id, std::string_view rest = {}) {
  std::string path("services/");
  path += id;
  path += rest;
  return path;
}

}  // namespace

Result<output::CommandOutput> request(runtime::Runtime& rt, const RegistryRequest& request) {
  auto target = cli_session::resolve_selected_target(rt);
  if (!target) return fail(std::move(target.error()));
  std::string path = transport::platform_path(
      {"orgs", target->org, "projects", target->project, "instances", target->instance});
  path += '/';
  path += request.path;
  return platform_request::execute(rt, {request.method, std::move(path), std::nullopt, request.body});
}

Result<std::optional<RegistryRequest>> build_request(const service_registry_args::RegistryCommand& c,
                                                     const input::StdinText& stdin_text) {
  using M = http::Method;
  auto with_body = [&](M method, std::string path) -> Result<std::optional<RegistryRequest>> {
    auto body = args::json_body(c.body, stdin_text);
    if (!body) return fail(std::move(body.error()));
    return RegistryRequest{method, std::move(path), std::move(*body)};
  };
  switch (c.sub) {
    case RegistrySub::kList: return RegistryRequest{M::kGet, "services", std::nullopt};
    case RegistrySub::kShow: return RegistryRequest{M::kGet, service_path(c.id), std::nullopt};
    case RegistrySub::kDisable: return RegistryRequest{M::kDelete, service_path(c.id), std::nullopt};
    case RegistrySub::kCreate: return with_body(M::kPost, "services");
    case RegistrySub::kReplace: return with_body(M::kPut, service_path(c.id));
    case RegistrySub::kUpdatePolicy: return with_body(M::kPatch, service_path(c.id, "/policy"));
    case RegistrySub::kReconnect: return with_body(M::kPost, service_path(c.id, "/reconnect"));
    default: return std::optional<RegistryRequest>();
  }
}

Result<output::CommandOutput> execute(runtime::Runtime& rt, const service_registry_args::RegistryArgs& args,
                                      const input::StdinText& stdin_text) {
  if (!args.command) return help::render_topic({"service-capabilities"});
  const auto& c = *args.command;
  auto registry = build_request(c, stdin_text);
  if (!registry) return fail(std::move(registry.error()));
  if (*registry) return request(rt, **registry);
  Result<json::Value> document;
  switch (c.sub) {
    case RegistrySub::kBindingRequest: document = service_binding::binding(rt, c.binding); break;
    case RegistrySub::kReconnectRequest: document = service_binding::reconnect(rt, c.reconnect); break;
    case RegistrySub::kDoctor: document = service_diagnostics::inspect(rt, c.id, c.doctor, std::nullopt); break;
    case RegistrySub::kLogs: document = service_diagnostics::inspect(rt, c.id, std::nullopt, c.logs); break;
    default: document = service_diagnostics::inspect(rt, c.id, std::nullopt, std::nullopt); break;
  }
  if (!document) return fail(std::move(document.error()));
  return output::CommandOutput::json(std::move(*document));
}

}  // namespace velmora::service_registry
