#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "net/runtime.hpp"

// `branch ontology` questions about the ontology the selected branch's Core engine discloses:
// an entity's facets, relationships or traversals, relationship paths between two entities,
// and prepared or aggregated queries the user wrote, each one Core interaction on the read
// lane whose answer is printed as Core sent it. `predicate` sends nothing: it turns one route
// of a stored paths answer into a relationship predicate later queries can embed.
namespace velmora::ontology {

// Which model sections of one entity `facets`, `relationships` and `traversals` ask for.
enum class Projection : std::uint8_t { kFacets, kRelationships, kTraversals };

struct EntityArgs {
  std::string entity;                // sent exactly as given
  std::optional<std::string> known;  // a caller-visible fingerprint
};

struct EntityQuery {
  Projection projection = Projection::kFacets;
  EntityArgs args;
};

struct PathsArgs {
  std::string from;
  std::string to;
  std::uint32_t max_hops = 4;
  std::uint32_t limit = 5;
};

struct PredicateArgs {
  args::JsonBodyArgs body;
  std::uint64_t route = 0;  // zero-based index into the answer's "paths"
  std::optional<std::string> terminal_json;
};

// One interaction of this group: a route on the "ontology" channel and its body.
struct Request {
  std::string route;
  json::Value body;
};

// {"entities": [ENTITY], "known": KNOWN or null, "projection": name} on "ontology/model".
Request request(const EntityQuery& query);
// {"from", "limit", "max_hops", "to"} on "ontology/paths".
Request request(const PathsArgs& paths);

// Sends one request on the read lane; Core's answer is the output, with the exit kind of its
// status.
Result<output::CommandOutput> execute(runtime::Runtime& rt, const Request& request);

// `prepare` or `aggregate`: the user's JSON object, unchanged, on the route the built-in
// table gives `command` ("branch ontology prepare"). The body is checked before anything is
// sent.
Result<output::CommandOutput> execute(runtime::Runtime& rt, std::string_view command,
                                      const args::JsonBodyArgs& body,
                                      const input::StdinText& stdin_text);

// `predicate`: the paths answer from the body (its "value" member when it has one, else the
// whole object) and the optional terminal predicate, turned into the predicate document.
Result<json::Value> predicate(const PredicateArgs& args, const input::StdinText& stdin_text);

// {"authority": "guidance_only", "binding", "entity", "predicate"} for route `route` of a paths
// answer: one "related" node per step, the first step outermost, the terminal predicate (when
// given) inside the last. Any unusable answer or route is "ontology_route".
Result<json::Value> path_predicate(const json::Value& result, std::uint64_t route,
                                   const std::optional<json::Value>& terminal);

// The help page of the group typed alone.
output::CommandOutput group_page();

}  // namespace velmora::ontology
