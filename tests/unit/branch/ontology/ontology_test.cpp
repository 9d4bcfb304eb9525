/*
 * Checks the builders of the ontology model and paths requests, then path_predicate, which turns
 * one route of a paths answer into a nested related-predicate document, and predicate, which first
 * reads that answer from a body argument or from standard input. The kPaths answer is shared by
 * every predicate test, and each refusal case is made from it by changing one field with edited.
 * Every unusable answer or route fails with the same code, ontology_route, so the refusal cases
 * tell themselves apart only by the name streamed into each expectation.
 */
#include "branch/ontology/ontology.hpp"

#include <gtest/gtest.h>

#include "unit/branch/ontology/json_fixture.hpp"

// The interactions of the ontology queries, and relationship predicates from stored paths
// answers. Nothing here sends anything.
namespace velmora::ontology::ontology_test {
namespace {

using testing::edited;
using testing::j;

// Joins the route and the compact body with a space, so a single string comparison checks both;
// the expected bodies list their keys in alphabetical order, not in the order the request fields
// are given.
std::string shown(const Request& r) { return r.route + " " + json::write_compact(r.body); }

// The entity key is sent exactly as typed, surrounding spaces included, and an absent known
// fingerprint is written as null. A PathsArgs given only its two ends gets limit 5 and max_hops 4.
// The last case sets max_hops to 4294967295, the largest 32-bit unsigned value, and limit to 0,
// and both reach the body unchanged, so the builder neither clamps nor refuses them.
TEST(OntologyQuery, RequestBodies) {
  EXPECT_EQ(shown(request(EntityQuery{Projection::kFacets, {"K", std::nullopt}})),
            R"(ontology/model {"entities":["K"],"known":null,"projection":"facets"})");
  EXPECT_EQ(shown(request(EntityQuery{Projection::kRelationships, {" shop.Order ", "fp"}})),
            R"(ontology/model {"entities":[" shop.Order "],"known":"fp","projection":"relationships"})");
  EXPECT_EQ(shown(request(EntityQuery{Projection::kTraversals, {"K", std::nullopt}})),
            R"(ontology/model {"entities":["K"],"known":null,"projection":"traversals"})");
  EXPECT_EQ(shown(request(PathsArgs{"A", "B"})),
            R"(ontology/paths {"from":"A","limit":5,"max_hops":4,"to":"B"})");
  EXPECT_EQ(shown(request(PathsArgs{"A", "B", 4294967295u, 0})),
            R"(ontology/paths {"from":"A","limit":0,"max_hops":4294967295,"to":"B"})");
}

// A paths answer with two routes from Order to Region: one of three steps through Customer
// and Address, one direct.
constexpr std::string_view kPaths = R"({
  "binding": {"composition": "c1", "ontology": "o1", "extra": [1]},
  "from": {"key": "shop.Order", "contract_fingerprint": "f-order"},
  "to": {"key": "geo.Region"},
  "paths": [
    {"steps": [
      {"from": {"key": "shop.Order", "contract_fingerprint": "f-order"}, "target": {"key": "crm.Customer", "contract_fingerprint": "f-c"}, "traversal": "customer"},
      {"from": {"key": "crm.Customer", "contract_fingerprint": "f-c"}, "target": {"key": "geo.Address"}, "traversal": "address"},
      {"from": {"key": "geo.Address"}, "target": {"key": "geo.Region"}, "traversal": "region"}]},
    {"steps": [
      {"from": {"key": "shop.Order", "contract_fingerprint": "f-order"}, "target": {"key": "geo.Region"}, "traversal": "region"}]}
  ]
})";

// Returns the compact document on success or the error code on failure, so a single EXPECT_EQ can
// check either outcome.
std::string predicate_of(const json::Value& answer, std::uint64_t route,
                         std::optional<json::Value> terminal = std::nullopt) {
  auto doc = path_predicate(answer, route, terminal);
  return doc ? json::write_compact(*doc) : doc.error().code;
}

// Route 0 has three steps, customer then address then region, and they nest with the first step
// outermost; with no terminal, the innermost related node has no predicate field at all. The
// binding is copied whole, its extra member included, and entity is the answer's from key. On the
// one-step route 1, a terminal {"eq":1} becomes the inner predicate. Passing an explicit null
// terminal writes "predicate":null, which is not the same as passing nullopt.
TEST(OntologyPredicate, NestsOneNodePerStepFirstStepOutermost) {
  EXPECT_EQ(predicate_of(j(kPaths), 0),
            R"({"authority":"guidance_only","binding":{"composition":"c1","extra":[1],"ontology":"o1"},)"
            R"("entity":"shop.Order","predicate":{"kind":"related","predicate":{"kind":"related",)"
            R"("predicate":{"kind":"related","traversal":"region"},"traversal":"address"},"traversal":"customer"}})");
  EXPECT_EQ(predicate_of(j(kPaths), 1, j(R"({"eq": 1})")),
            R"({"authority":"guidance_only","binding":{"composition":"c1","extra":[1],"ontology":"o1"},)"
            R"("entity":"shop.Order","predicate":{"kind":"related","predicate":{"eq":1},"traversal":"region"}})");
  EXPECT_EQ(predicate_of(j(kPaths), 1, json::Value()),
            R"({"authority":"guidance_only","binding":{"composition":"c1","extra":[1],"ontology":"o1"},)"
            R"("entity":"shop.Order","predicate":{"kind":"related","predicate":null,"traversal":"region"}})");
}

// Every case below is refused with ontology_route. In "five steps" the to key is moved to
// shop.Order, so the five self-steps start and end where the answer says. "empty steps" and "steps
// not array" each keep three paths, so route 0 still exists in them.
TEST(OntologyPredicate, RefusesUnusableAnswersAndRoutes) {
  const json::Value paths = j(kPaths);
  json::Value step = j(R"({"from": {"key": "shop.Order", "contract_fingerprint": "f-order"}, "target": {"key": "shop.Order", "contract_fingerprint": "f-order"}, "traversal": "self"})");
  json::Value five = json::Array{step, step, step, step, step};
  const std::pair<const char*, json::Value> cases[] = {
      {"route out of range", paths},
      {"no binding", edited(paths, {"binding"}, nullptr)},
      {"ontology not text", edited(paths, {"binding", "ontology"}, 2)},
      {"paths not array", edited(paths, {"paths"}, json::Value::object())},
      {"empty steps", edited(paths, {"paths"}, j(R"([{"steps": []}, {"steps": []}, {"steps": []}])"))},
      {"five steps", edited(edited(paths, {"to"}, j(R"({"key": "shop.Order", "contract_fingerprint": "f-order"})")),
                            {"paths"}, json::Array{json::Value(json::Object{{"steps", five}}), json::Value(), json::Value()})},
      {"chain starts elsewhere", edited(paths, {"from", "key"}, "shop.Invoice")},
      {"fingerprint differs", edited(paths, {"from", "contract_fingerprint"}, "f-other")},
      {"ends elsewhere", edited(paths, {"to", "key"}, "geo.Country")},
      {"steps not array", edited(paths, {"paths"}, j(R"([{"steps": {}}, 1, 2])"))},
  };
  for (const auto& [name, answer] : cases) {
    // kPaths holds routes 0 and 1, so index 2 is past the end; every other case asks for route 0.
    auto route = std::string_view(name) == "route out of range" ? 2u : 0u;
    EXPECT_EQ(predicate_of(answer, route), "ontology_route") << name;
  }
  json::Value no_traversal = paths;
  // Removing traversal from the single step of route 1 also makes the route unusable.
  no_traversal.find("paths")->as_array()[1].find("steps")->as_array()[0].erase("traversal");
  EXPECT_EQ(predicate_of(no_traversal, 1), "ontology_route");

  // Index 9 is out of range; the error also carries guidance text and an input exit kind, not just
  // its code.
  auto error = path_predicate(paths, 9, std::nullopt).error();
  EXPECT_EQ(error.message, "Supply a returned ontology/paths result and a valid zero-based route index");
  EXPECT_EQ(error.exit_kind, ExitKind::kInput);
}

// The answer may be the body itself or sit under "value" next to a "control" member; both forms
// must give the same document. The variable first holds the first result for the comparison.
TEST(OntologyPredicate, FromTheBodyBareOrWrapped) {
  const std::string bare(kPaths);
  const std::string wrapped = R"({"value": )" + bare + R"(, "control": {}})";
  std::optional<std::string> first;
  for (const auto& body : {bare, wrapped}) {
    PredicateArgs args;
    args.body.body_json = body;
    args.route = 1;
    auto doc = predicate(args, std::nullopt);
    ASSERT_TRUE(doc.has_value()) << doc.error().code;
    if (!first) first = json::write_compact(*doc);
    EXPECT_EQ(json::write_compact(*doc), *first);
  }

  PredicateArgs args;
  args.body.body_stdin = true;
  args.terminal_json = "{nope";
  // With body_stdin set, the second argument supplies the standard-input text. A terminal that
  // does not parse is refused before the route is built, with its own code and an input exit kind.
  auto refused = predicate(args, bare);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, "predicate_json");
  EXPECT_TRUE(refused.error().message.starts_with("Invalid terminal predicate: ")) << refused.error().message;
  EXPECT_EQ(refused.error().exit_kind, ExitKind::kInput);

  // Any well-formed JSON is accepted as the terminal, an array included.
  args.terminal_json = "[1, 2]";
  EXPECT_TRUE(predicate(args, bare).has_value());

  // Giving no body source at all gives body_required. A JSON array given as the body parses, but
  // it is refused as body_invalid.
  EXPECT_EQ(predicate(PredicateArgs{}, std::nullopt).error().code, "body_required");
  args.body.body_stdin = false;
  args.body.body_json = "[]";
  EXPECT_EQ(predicate(args, std::nullopt).error().code, "body_invalid");
}

}  // namespace
}  // namespace velmora::ontology::ontology_test
