/*
 * Maps one parsed `namespaces` sub-command to a registry request: a method, a path relative to the
 * instance and an optional body. `execute` sends that request through `service_registry::request`.
 * A bare group renders the "service-capabilities" help page and sends nothing.
 */
#include "tenancy/namespace_registry.hpp"

#include "help/help.hpp"
#include "cli/args.hpp"

namespace velmora::namespace_registry {

Result<service_registry::RegistryRequest> build_request(const namespace_registry_args::NamespaceCommand& c,
                                                        const input::StdinText& stdin_text) {
  using M = http::Method;
  using Sub = namespace_registry_args::NamespaceSub;
  using Request = service_registry::RegistryRequest;
  // The single-namespace path shared by `show`, `replace` and `disable`.
  const std::string one = "namespaces/" + c.id;
  // A user body is read from the arguments or stdin and judged here, so a bad body fails before
  // any request is made.
  auto with_body = [&](M method, std::string path) -> Result<Request> {
    auto body = args::json_body(c.body, stdin_text);
    if (!body) return fail(std::move(body.error()));
    return Request{method, std::move(path), std::move(*body)};
  };
  switch (c.sub) {
    case Sub::kList: return Request{M::kGet, "namespaces", std::nullopt};
    case Sub::kShow: return Request{M::kGet, one, std::nullopt};
    case Sub::kTransportGroups: return Request{M::kGet, "namespaces/transport-groups", std::nullopt};
    case Sub::kConnections: return Request{M::kGet, "namespaces/connections", std::nullopt};
    case Sub::kResumeActivation:
      // `resume-activation` always sends an empty JSON object.
      return Request{M::kPost, "namespaces/activation/resume", json::Value::object()};
    case Sub::kCreate: return with_body(M::kPost, "namespaces");
    case Sub::kReplace: return with_body(M::kPut, one);
    case Sub::kDisable: return Request{M::kDelete, one, std::nullopt};
  }
  // Reached only if `sub` holds a value outside the listed cases; the list request is then sent.
  return Request{M::kGet, "namespaces", std::nullopt};
}

Result<output::CommandOutput> execute(runtime::Runtime& rt, const namespace_registry_args::NamespaceArgs& args,
                                      const input::StdinText& stdin_text) {
  // With no sub-command, the help page is returned before any sign-in or request.
  if (!args.command) return help::render_topic({"service-capabilities"});
  auto request = build_request(*args.command, stdin_text);
  if (!request) return fail(std::move(request.error()));
  return service_registry::request(rt, *request);
}

}  // namespace velmora::namespace_registry
