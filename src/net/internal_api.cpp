/*
 * Decides where a platform request really goes while the internal origin override is set in the
 * environment. override_origin reads the variable anew on each call. route_to checks both the
 * override and the target, and when both pass it keeps the target's path and query on the loopback
 * origin. request_route first requires a namespace request's origin to be one of the published
 * routes, and it keeps that origin for the header that names it.
 */
#include "net/internal_api.hpp"

#include "core/json.hpp"
#include "net/http.hpp"

namespace velmora::internal_api {

namespace {

CliError origin_invalid() {
  return CliError("internal_api_origin_invalid",
                  "Internal API requires a loopback HTTP origin and the configured canonical "
                  "Velmora origin",
                  400, ExitKind::kUsage);
}

}  // namespace

std::optional<std::string> override_origin(const system::System& environment) {
  auto value = environment.env(kOriginVariable);
  // A value that is not valid UTF-8 counts as unset, so the request keeps its target URL instead
  // of failing; an empty value is returned and then refused by route_to.
  if (!value || !json::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

Result<url::Url> route_to(const url::Url& target, const url::Url& canonical,
                          const std::optional<std::string>& override_text) {
  if (!override_text) return target;
  auto loopback = url::parse(*override_text);
  if (!loopback || loopback->scheme != "http" || !url::is_loopback_host(loopback->host) ||
      loopback->path != "/" || loopback->query || loopback->fragment ||
      !loopback->username.empty() || !loopback->password.empty())
    return fail(origin_invalid());
  if (!url::same_origin(target, canonical) || !target.username.empty() ||
      !target.password.empty() || target.fragment)
    return fail(origin_invalid());
  // The loopback origin's scheme, host and port are kept, and only path and query come from the
  // target; the fragment check above ensures no fragment is dropped silently.
  url::Url moved = std::move(*loopback);
  moved.path = target.path;
  moved.query = target.query;
  return moved;
}

Result<url::Url> route(const url::Url& target, const http::HttpClient& client) {
  return route_to(target, client.base_url(), override_origin(client.connection().environment()));
}

Result<RoutedRequest> request_route(const url::Url& target, const url::Url& canonical,
                                    const std::vector<url::Url>* published_routes,
                                    const system::System& environment) {
  auto override_text = override_origin(environment);
  if (!published_routes) {
    auto moved = route_to(target, canonical, override_text);
    if (!moved) return fail(std::move(moved.error()));
    return RoutedRequest{std::move(*moved), std::nullopt};
  }
  bool trusted = false;
  for (const auto& route : *published_routes) trusted = trusted || url::same_origin(target, route);
  if (!trusted)
    return fail(CliError("namespace_origin_untrusted",
                         "Internal transport requires the selected namespace origin", 400,
                         ExitKind::kUsage));
  std::optional<std::string> header;
  if (override_text) {
    // The origin is computed only under an override, because without one the request goes to that
    // origin itself and needs no header.
    header = target.origin();
    if (!http::is_header_text(*header))
      return fail(CliError("namespace_origin_untrusted", "Invalid namespace origin", 400,
                           ExitKind::kUsage));
  }
  // The target is its own canonical origin here, since its origin was already matched against a
  // published route above, so the same-origin check in route_to always passes.
  auto moved = route_to(target, target, override_text);
  if (!moved) return fail(std::move(moved.error()));
  return RoutedRequest{std::move(*moved), std::move(header)};
}

}  // namespace velmora::internal_api
