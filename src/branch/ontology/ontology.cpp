/*
 * Builds the bodies of the ontology questions and sends each on the read lane through
 * `core_transport::execute`, returning Core's answer as output. `predicate` sends nothing: it
 * unwraps the body, parses the optional terminal, and hands both to `path_predicate`. That
 * function checks the binding, the route index, the step count and the chain of entities from
 * "from" to "to". It then folds the steps from last to first into nested "related" nodes.
 */
#include "branch/ontology/ontology.hpp"

#include <vector>

#include "branch/ontology/json_read.hpp"
#include "cli/args.hpp"
#include "help/help.hpp"
#include "net/core_routes.hpp"
#include "net/core_transport.hpp"

namespace velmora::ontology {

namespace {

using json_read::at;

// Routes longer than four steps are refused as "ontology_route".
constexpr std::size_t kMaxSteps = 4;

const char* projection_name(Projection projection) {
  switch (projection) {
    case Projection::kFacets: return "facets";
    case Projection::kRelationships: return "relationships";
    case Projection::kTraversals: return "traversals";
  }
  // Reached only for a value outside the enum's three cases.
  return "facets";
}

CliError route_invalid() {
  return CliError("ontology_route",
                  "Supply a returned ontology/paths result and a valid zero-based route index", 400,
                  ExitKind::kInput);
}

// Two entities are the same end of a step when their keys and contract fingerprints agree;
// a member that is missing reads as null on both sides.
bool same_entity(const json::Value& a, const json::Value& b) {
  return at(a, "key") == at(b, "key") &&
         at(a, "contract_fingerprint") == at(b, "contract_fingerprint");
}

}  // namespace

Request request(const EntityQuery& query) {
  // An absent fingerprint is sent as null.
  json::Value known = query.args.known ? json::Value(*query.args.known) : json::Value();
  return Request{"ontology/model",
                 json::Object{{"entities", json::Array{json::Value(query.args.entity)}},
                              {"known", std::move(known)},
                              {"projection", projection_name(query.projection)}}};
}

Request request(const PathsArgs& paths) {
  return Request{"ontology/paths", json::Object{{"from", paths.from},
                                                {"limit", paths.limit},
                                                {"max_hops", paths.max_hops},
                                                {"to", paths.to}}};
}

Result<output::CommandOutput> execute(runtime::Runtime& rt, const Request& request) {
  return core_transport::execute(rt, request.route, "read", request.body);
}

Result<output::CommandOutput> execute(runtime::Runtime& rt, std::string_view command,
                                      const args::JsonBodyArgs& body,
                                      const input::StdinText& stdin_text) {
  // The route comes from the built-in command table, keyed by the full command text.
  std::string_view route = core_routes::command(command);
  auto object = args::json_body(body, stdin_text);
  if (!object) return fail(std::move(object.error()));
  return execute(rt, Request{std::string(route), std::move(*object)});
}

Result<json::Value> predicate(const PredicateArgs& args, const input::StdinText& stdin_text) {
  auto body = args::json_body(args.body, stdin_text);
  if (!body) return fail(std::move(body.error()));
  const json::Value* wrapped = body->find("value");
  // The answer is the "value" member when present, otherwise the whole body.
  const json::Value answer = wrapped ? *wrapped : *body;

  std::optional<json::Value> terminal;
  // Only the JSON syntax of the terminal is checked; its shape is passed through into the
  // innermost node.
  if (args.terminal_json) {
    auto parsed = json::parse(*args.terminal_json);
    if (!parsed)
      return fail(CliError("predicate_json",
                           "Invalid terminal predicate: " + parsed.error().to_string(), 400,
                           ExitKind::kInput));
    terminal = std::move(*parsed);
  }
  return path_predicate(answer, args.route, terminal);
}

Result<json::Value> path_predicate(const json::Value& result, std::uint64_t route,
                                   const std::optional<json::Value>& terminal) {
  const json::Value& binding = at(result, "binding");
  if (!json_read::text(at(binding, "composition")) || !json_read::text(at(binding, "ontology")))
    return fail(route_invalid());
  const json::Value& paths = at(result, "paths");
  // The route is unsigned, so only an index at or beyond the number of paths is out of range.
  if (!paths.is_array() || route >= paths.as_array().size()) return fail(route_invalid());
  const json::Value& steps = at(paths.as_array()[route], "steps");
  if (!steps.is_array() || steps.as_array().empty() || steps.as_array().size() > kMaxSteps)
    return fail(route_invalid());

  // Each step must start where the previous one ended, beginning at the answer's "from" and
  // finishing at its "to". For example, from A with steps A→B and B→C and "to" C passes, while a
  // second step from D fails.
  const json::Value* current = &at(result, "from");
  for (const json::Value& step : steps.as_array()) {
    if (!same_entity(at(step, "from"), *current)) return fail(route_invalid());
    current = &at(step, "target");
  }
  if (!same_entity(*current, at(result, "to"))) return fail(route_invalid());

  // Folding from the last step outward: with steps t1, t2 and terminal P, the result is related t1
  // holding related t2 holding P. Without a terminal, the innermost node has no "predicate".
  std::optional<json::Value> inner = terminal;
  const json::Array& chain = steps.as_array();
  for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
    const std::string* traversal = json_read::text(at(*step, "traversal"));
    if (!traversal) return fail(route_invalid());
    json::Object node{{"kind", "related"}, {"traversal", *traversal}};
    if (inner) node.emplace("predicate", std::move(*inner));
    inner = json::Value(std::move(node));
  }
  // `inner` is set here because the steps were checked to be non-empty.
  return json::Value(json::Object{{"authority", "guidance_only"},
                                  {"binding", binding},
                                  {"entity", at(result, {"from", "key"})},
                                  {"predicate", std::move(*inner)}});
}

output::CommandOutput group_page() { return help::render_topic({"ontology-navigation"}); }

}  // namespace velmora::ontology
