#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/args.hpp"
#include "cli/invocation.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "net/http.hpp"
#include "net/platform_request.hpp"
#include "net/runtime.hpp"

// What the four instance resource groups (storage, environments, services, namespaces) share:
// on the command line, their command ids and the sub-commands that send one fixed request,
// each declared once as a `Route` that gives both its command and its request; on the way
// out, the path below the selected session's instance.
namespace velmora::resource_group {

// Resolves the session named by "--session" and gives its instance's path (its branch never
// counts), then "/" and `rest` as it stands: callers build it from fixed words and escaped
// identifiers.
Result<std::string> selected_instance_path(runtime::Runtime& rt, std::string_view rest);
// The request with that instance's path and "/" put before its own (relative) path.
Result<platform_request::PlatformRequest> below_selected_instance(
    runtime::Runtime& rt, platform_request::PlatformRequest request);

// The group's id, a dot and the sub-command's word with its hyphens kept, or "help" for the
// bare group.
std::string id_keeping_hyphens(const args::Matches& at, std::string_view id_so_far);
// The same with the hyphens of the word spelled "_".
std::string id_with_underscores(const args::Matches& at, std::string_view id_so_far);

// What a route sends: nothing, the user's JSON object (the body options), or "{}".
enum class Body : std::uint8_t { kNone, kUser, kEmpty };

// A sub-command that sends one request. Each "{name}" in the path stands for a required
// positional UUID "NAME", in the order they appear; the parser holds UUIDs in canonical text,
// so they go into the path as they are.
struct Route {
  std::string_view word;
  http::Method method = http::Method::kGet;
  std::string_view path;  // relative to where the group sends its requests
  Body body = Body::kNone;
  std::string_view about = {};
};

// The arguments of a route's command: the UUIDs of its placeholders, in order, and the body
// options when the route sends the user's body.
struct RouteArgs {
  std::vector<std::string> ids;
  args::JsonBodyArgs body;

  static RouteArgs from(const Route& route, const args::Matches& matches);
};

// The request of a route: its path, relative to where the group sends its requests, with the
// placeholders filled, and its body read and judged. No query.
Result<platform_request::PlatformRequest> route_request(const Route& route, const RouteArgs& args,
                                                        const input::StdinText& stdin_text);

// The route of a word in a group's routes, none when no route has that word.
template <std::size_t N>
const Route* find(const std::array<Route, N>& routes, std::string_view word) {
  for (const Route& route : routes)
    if (route.word == word) return &route;
  return nullptr;
}

// ----- commands -----

// A command with one required positional UUID "ID".
args::Command with_id(std::string word);
// The command of a route: a positional UUID for each placeholder, then the body options.
args::Command command_of(const Route& route);

// Runs a route's request on behalf of a group.
using Executor = Result<output::CommandOutput> (*)(runtime::Runtime& rt, const Route& route,
                                                   const RouteArgs& args,
                                                   const input::StdinText& stdin_text);

// The runner of the route `kRoutes[I]`: its own arguments read from its own matches.
template <const auto& kRoutes, std::size_t I, Executor kExecute>
Result<output::CommandOutput> run_route(const args::Invocation& inv) {
  const Route& route = kRoutes[I];
  return kExecute(inv.rt, route, RouteArgs::from(route, inv.matches), inv.stdin_text);
}

// The index of a word in a group's routes; a word that names no route does not compile.
template <std::size_t N>
consteval std::size_t at(const std::array<Route, N>& routes, std::string_view word) {
  for (std::size_t i = 0; i < N; ++i)
    if (routes[i].word == word) return i;
  throw "no route has this word";
}

// The command of `kRoutes[I]` with its runner.
template <const auto& kRoutes, std::size_t I, Executor kExecute>
args::Command route_command() {
  args::Command c = command_of(kRoutes[I]);
  c.runs(run_route<kRoutes, I, kExecute>);
  return c;
}

// Every route of a group, in their order, each with its runner.
template <const auto& kRoutes, Executor kExecute>
void add_routes(args::Command& group) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (group.subcommand(route_command<kRoutes, I, kExecute>()), ...);
  }(std::make_index_sequence<kRoutes.size()>());
}

}  // namespace velmora::resource_group
