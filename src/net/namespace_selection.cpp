#include "net/namespace_selection.hpp"

#include <algorithm>
#include <set>

namespace velmora::namespace_selection {

CliError selection_invalid() {
  return CliError("namespace_selection_invalid",
                  "Use --namespace UUID with an explicit --session and one or more "
                  "--namespace-origin HTTPS origins; optional --namespace-route UUID selects an "
                  "exact subset",
                  400, ExitKind::kUsage);
}

std::optional<std::string> identifier(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string out(text);
  bool nonzero = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return std::nullopt;
      continue;
    }
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c + 32);
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    if (c != '0') nonzero = true;
  }
  if (!nonzero) return std::nullopt;
  return out;
}

namespace {

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

Result<std::string> origin(std::string_view text) {
  if (text.find('\\') != std::string_view::npos) return fail(selection_invalid());
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  constexpr std::string_view kScheme = "https://";
  if (lower.rfind(kScheme, 0) != 0) return fail(selection_invalid());
  std::string_view rest = std::string_view(lower).substr(kScheme.size());
  if (rest.find_first_of("?#@") != std::string_view::npos) return fail(selection_invalid());
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos && rest.substr(slash) != "/") return fail(selection_invalid());

  std::string host;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return fail(selection_invalid());
    std::string_view inner = authority.substr(1, close - 1);
    if (inner.empty() || inner.find_first_not_of("0123456789abcdef:.") != std::string_view::npos)
      return fail(selection_invalid());
    host = std::string(authority.substr(0, close + 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail(selection_invalid());
      port = after.substr(1);
    }
  } else {
    auto colon = authority.find(':');
    host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (host.empty() || !std::all_of(host.begin(), host.end(), host_char))
      return fail(selection_invalid());
  }
  std::string out = "https://" + host;
  if (!port.empty()) {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
      return fail(selection_invalid());
    unsigned long n = std::stoul(std::string(port));
    if (n > 65535) return fail(selection_invalid());
    if (n != 443) out += ":" + std::to_string(n);
  } else if (authority.size() > host.size()) {
    // "host:" with an empty port is the default port.
  }
  return out;
}

Result<std::optional<runtime::NamespaceSelection>> from_cli(
    const std::optional<std::string>& namespace_id, const std::vector<std::string>& origin_texts,
    const std::vector<std::string>& route_texts, const std::optional<std::string>& session) {
  using Out = std::optional<runtime::NamespaceSelection>;
  if (!namespace_id) {
    if (origin_texts.empty() && route_texts.empty()) return Out();
    return fail(selection_invalid());
  }
  if (!session || origin_texts.empty() || origin_texts.size() > 128 ||
      route_texts.size() > 256)
    return fail(selection_invalid());
  auto ns = identifier(*namespace_id);
  if (!ns) return fail(selection_invalid());
  std::set<std::string> origins, routes;
  for (const auto& text : origin_texts) {
    auto o = origin(text);
    if (!o) return fail(std::move(o.error()));
    origins.insert(std::move(*o));
  }
  for (const auto& text : route_texts) {
    auto r = identifier(text);
    if (!r) return fail(selection_invalid());
    routes.insert(std::move(*r));
  }
  if (origins.size() != origin_texts.size() || routes.size() != route_texts.size())
    return fail(selection_invalid());
  runtime::NamespaceSelection s;
  s.namespace_id = std::move(*ns);
  s.origins.assign(origins.begin(), origins.end());
  s.routes.assign(routes.begin(), routes.end());
  return Out(std::move(s));
}

}  // namespace velmora::namespace_selection
