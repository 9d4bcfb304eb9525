/*
 * Shared machinery for command groups described by `Route` tables. `command_of` turns a route into
 * a command with one required UUID positional per path placeholder and, for user bodies, the JSON
 * body options. `RouteArgs::from` reads those ids back in placeholder order, and `route_request`
 * substitutes them into the path and attaches the body. `below_selected_instance` then prefixes
 * the selected session's instance path.
 */
#include "tenancy/resource_group.hpp"

#include "core/ascii.hpp"
#include "net/cli_session.hpp"
#include "net/transport.hpp"

namespace velmora::resource_group {

namespace {

// For example, the id so far "g" with sub-command "set-access" gives "g.set-access", or
// "g.set_access" with underscores; no sub-command gives "g.help".
std::string id_of(const args::Matches& at, std::string_view id_so_far, bool underscores) {
  std::string id(id_so_far);
  id += '.';
  if (!at.subcommand()) return id + "help";
  for (char ch : at.subcommand()->name()) id += underscores && ch == '-' ? '_' : ch;
  return id;
}

// The names of a path's placeholders, in order ("jobs/{id}/x/{job_id}": "id", "job_id").
std::vector<std::string_view> placeholders(std::string_view path) {
  std::vector<std::string_view> names;
  for (std::size_t open = path.find('{'); open != std::string_view::npos;
       open = path.find('{', open + 1)) {
    std::size_t close = path.find('}', open);
    names.push_back(path.substr(open + 1, close - open - 1));
  }
  return names;
}

args::Arg uuid_positional(std::string_view name) {
  // The display name is upper-cased, so "job_id" shows as "JOB_ID"; the value must parse as a UUID
  // and is required.
  return args::Arg::positional(ascii::to_upper(name))
      .with_parser(args::ValueParser::uuid())
      .is_required();
}

}  // namespace

// The target is resolved anew on each call; `rest` is appended as it stands, without escaping.
Result<std::string> selected_instance_path(runtime::Runtime& rt, std::string_view rest) {
  auto target = cli_session::resolve_selected_target(rt);
  if (!target) return fail(std::move(target.error()));
  return transport::instance_path(target->org, target->project, target->instance, std::nullopt, "")
      .append(rest);
}

Result<platform_request::PlatformRequest> below_selected_instance(
    runtime::Runtime& rt, platform_request::PlatformRequest request) {
  // The base path has no rest; `below` then places the request's relative path under it.
  auto base = selected_instance_path(rt, "");
  if (!base) return fail(std::move(base.error()));
  return std::move(request).below(*base);
}

std::string id_keeping_hyphens(const args::Matches& at, std::string_view id_so_far) {
  return id_of(at, id_so_far, false);
}

std::string id_with_underscores(const args::Matches& at, std::string_view id_so_far) {
  return id_of(at, id_so_far, true);
}

RouteArgs RouteArgs::from(const Route& route, const args::Matches& m) {
  RouteArgs out;
  // Ids are pushed in placeholder order, and `route_request` relies on that: the i-th id fills the
  // i-th "{...}".
  for (std::string_view name : placeholders(route.path)) out.ids.push_back(args::required_value(m, name));
  if (route.body == Body::kUser) out.body = args::JsonBodyArgs::from(m);
  return out;
}

Result<platform_request::PlatformRequest> route_request(const Route& route, const RouteArgs& args,
                                                        const input::StdinText& stdin_text) {
  // The path starts empty and is assembled from literal pieces and ids.
  platform_request::PlatformRequest out{route.method, {}};
  std::string_view rest = route.path;
  for (const std::string& id : args.ids) {
    // For example, "environments/{id}/jobs/{job_id}/cancel" with ids [A, B] gives
    // "environments/A/jobs/B", and the remaining "/cancel" is appended afterwards.
    std::size_t open = rest.find('{');
    std::size_t close = rest.find('}', open);
    out.path.append(rest.substr(0, open)).append(id);
    rest.remove_prefix(close + 1);
  }
  out.path.append(rest);
  // `kEmpty` sends "{}", while `kNone` leaves the body unset.
  if (route.body == Body::kEmpty) out.body = json::Value::object();
  if (route.body == Body::kUser) {
    // Sent as given: checked, never built into a tree.
    auto body = args::json_body_text(args.body, stdin_text);
    if (!body) return fail(std::move(body.error()));
    out.body = std::move(*body).into_body();
  }
  return out;
}

args::Command with_id(std::string word) {
  args::Command c(std::move(word));
  // Used by the hand-built commands, which take the environment as a required UUID positional
  // "ID".
  c.arg(uuid_positional("id"));
  return c;
}

args::Command command_of(const Route& route) {
  args::Command c{std::string(route.word)};
  if (!route.about.empty()) c.with_about(std::string(route.about));
  // One positional per placeholder, in path order, so the matches line up with `RouteArgs::from`.
  for (std::string_view name : placeholders(route.path)) c.arg(uuid_positional(name));
  if (route.body == Body::kUser) args::JsonBodyArgs::add_to(c);
  return c;
}

}  // namespace velmora::resource_group
