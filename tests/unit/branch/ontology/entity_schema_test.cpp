/*
 * Tests entity(), which turns one JSON entity description into a pair: a short name and a record,
 * or else an error. Each test parses a description, either the full Order fixture or bare() plus
 * extra members. It then calls entity() and checks the name, the compact JSON of the record or
 * single members, or the error. The consumer section must pin every identity, property, traversal
 * and method contract the description uses, so the refusal test breaks one pin at a time.
 */
#include "branch/ontology/entity_schema.hpp"

#include <gtest/gtest.h>

#include "unit/branch/ontology/json_fixture.hpp"

// Entity descriptions becoming entity records: names, consumer pins and contract owners,
// facets, capabilities, defaults and identity arity.
namespace velmora::entity_schema::entity_schema_test {
namespace {

using testing::edited;
using testing::erased;
using testing::j;

// The UUID in the identity and method contract keys of bare(); it becomes the record's system_id.
constexpr const char* kU1 = "0190a0b0-0000-7000-8000-000000000001";

// Only the UUID-keyed identity contract pinning idpin counts as owner: the not-a-uuid key and the
// braced key pinning other do not form the refusal's two-owner case. Method contract keys use
// dashed, undashed uppercase and urn:uuid forms, and each is copied verbatim as that method's
// system_id. The keyless facet is dropped, and the Address property and traversal go to the facet,
// not the entity.
constexpr std::string_view kOrder = R"({
  "entity": {"key": "catalog/shop.Order", "kind": "object", "description": "An order",
             "nouns": ["order", "orders"], "contract_fingerprint": "efp"},
  "consumer": {
    "format": "velmora.semantic_consumer.v2", "identity": "idpin",
    "contracts": {
      "ontology/identity/0190a0b0-0000-7000-8000-000000000001/Order": "idpin",
      "ontology/identity/not-a-uuid/Order": "idpin",
      "ontology/identity/{0190a0b0-0000-7000-8000-000000000002}/Order": "other",
      "ontology/method/0190a0b0-0000-7000-8000-000000000001/Order.get": "mpin-get",
      "ontology/method/0190A0B000007000800000000000000B/Order.list": "mpin-list",
      "ontology/method/urn:uuid:0190a0b0-0000-7000-8000-00000000000c/Order.cancel": "mpin-cancel"
    },
    "properties": {"catalog/shop.Order.total": "ppin-total", "catalog/x.Address.street": "ppin-street",
                   "catalog/shop.Order.note": "ppin-note"},
    "traversals": {"catalog/shop.Order.lines": "tpin-lines", "catalog/x.Address.city": "tpin-city"},
    "methods": {"catalog/shop.Order.get": "mpin-get", "catalog/shop.Order.list": "mpin-list",
                "catalog/shop.Order.cancel": "mpin-cancel"}
  },
  "facets": [{"key": "catalog/x.Address"}, {"name": "no key"}],
  "properties": {
    "catalog/shop.Order.total": {"contract": {"admission": ["query.filter", "mutation.update", 7, "query.sort"],
                                              "data_type": {"kind": "numeric"}, "nullable": false},
                                 "description": "Total"},
    "catalog/shop.Order.note": {},
    "catalog/x.Address.street": {"contract": {"data_type": {"kind": "text"}}}
  },
  "traversals": {
    "catalog/shop.Order.lines": {"target": {"key": "catalog/shop.Line"}, "bounds": {"min": 0, "max": null},
                                 "description": "Lines"},
    "catalog/x.Address.city": {"target": {"key": "catalog/geo.City"}}
  },
  "methods": [
    {"key": "catalog/shop.Order.get", "verb": "get", "default": true, "receiver": {"scope": "type"},
     "result": {"identity_fields": {"id": {}, "region": {}, "n": {}}}},
    {"key": "catalog/shop.Order.list", "verb": "list", "default": true, "receiver": {"scope": "type"}},
    {"key": "catalog/shop.Order.cancel", "verb": "cancel", "default": false, "receiver": {"scope": "instance"}}
  ],
  "ancestry": [{"key": "catalog/shop.Document"}]
})";

// Key catalog/shop.Order gives name shop.Order, record name Order and system shop. Arity 3 counts
// the get result's three identity_fields. Get and list are default and type-scoped, so defaults
// map each verb to its method. Admission [query.filter, mutation.update, 7, query.sort] sets
// filter and update but leaves order false. The empty note property gets null description, type
// and nullable.
TEST(EntitySchema, BuildsTheRecord) {
  auto built = entity(j(kOrder));
  ASSERT_TRUE(built.has_value()) << built.error().code;
  EXPECT_EQ(built->first, "shop.Order");
  EXPECT_EQ(
      json::write_compact(built->second),
      R"({"contract":"efp","defaults":{"get":"shop.Order.get","list":"shop.Order.list"},"description":"An order",)"
      R"("extends":"shop.Document",)"
      R"("facets":{"Address":{"entity":"x.Address","properties":{"street":"ppin-street"},"traversals":{"city":"tpin-city"}}},)"
      R"("identity":{"arity":3,"pin":"idpin"},"key":"catalog/shop.Order","kind":"object",)"
      R"("methods":{"shop.Order.cancel":{"default":false,"key":"catalog/shop.Order.cancel","pin":"mpin-cancel","receiver":"instance","system_id":"urn:uuid:0190a0b0-0000-7000-8000-00000000000c","verb":"cancel"},)"
      R"("shop.Order.get":{"default":true,"key":"catalog/shop.Order.get","pin":"mpin-get","receiver":"type","system_id":"0190a0b0-0000-7000-8000-000000000001","verb":"get"},)"
      R"("shop.Order.list":{"default":true,"key":"catalog/shop.Order.list","pin":"mpin-list","receiver":"type","system_id":"0190A0B000007000800000000000000B","verb":"list"}},)"
      R"("name":"Order","nouns":["order","orders"],)"
      R"("properties":{"catalog/shop.Order.note":{"description":null,"filter":false,"nullable":null,"order":false,"pin":"ppin-note","type":null,"update":false},)"
      R"("catalog/shop.Order.total":{"description":"Total","filter":true,"nullable":false,"order":false,"pin":"ppin-total","type":"numeric","update":true}},)"
      R"("system":"shop","system_id":"0190a0b0-0000-7000-8000-000000000001",)"
      R"("traversals":{"catalog/shop.Order.lines":{"description":"Lines","max":null,"min":0,"pin":"tpin-lines","reverse":null,"target":"shop.Line","target_key":"catalog/shop.Line"}}})");
}

// Each case changes one member and expects the discovery error with status 502 and a remote exit
// kind, never a partial record. In the last case the consumer methods pin differs from the pin of
// the matching ontology/method contract.
TEST(EntitySchema, RefusesDescriptionsWithoutConsumerPinsOrOwners) {
  const json::Value order = j(kOrder);
  // The key of the sole identity owner; erasing it leaves only keys that do not count as owners.
  const std::string identity = std::string("ontology/identity/") + kU1 + "/Order";
  const std::pair<const char*, json::Value> cases[] = {
      {"consumer format differs", edited(order, {"consumer", "format"}, "velmora.semantic_consumer.v3")},
      {"consumer identity not text", edited(order, {"consumer", "identity"}, 5)},
      {"contracts not an object", edited(order, {"consumer", "contracts"}, json::Value::array())},
      {"two identity owners",
       edited(order, {"consumer", "contracts", "ontology/identity/0190a0b0-0000-7000-8000-0000000000ff/Order"},
              "idpin")},
      {"no identity owner", erased(order, {"consumer", "contracts", identity})},
      {"facet property without pin", erased(order, {"consumer", "properties", "catalog/x.Address.street"})},
      {"property pin not text", edited(order, {"consumer", "properties", "catalog/shop.Order.note"}, 1)},
      {"traversal without pin", erased(order, {"consumer", "traversals", "catalog/shop.Order.lines"})},
      {"method without pin", erased(order, {"consumer", "methods", "catalog/shop.Order.cancel"})},
      {"method contract pins another value",
       edited(order, {"consumer", "methods", "catalog/shop.Order.get"}, "mpin-other")},
  };
  for (const auto& [name, description] : cases) {
    auto built = entity(description);
    ASSERT_FALSE(built.has_value()) << name;
    EXPECT_EQ(built.error().code, "ontology_discovery_invalid") << name;
    EXPECT_EQ(built.error().status, 502) << name;
    EXPECT_EQ(built.error().exit_kind, ExitKind::kRemote) << name;
  }
}

// A description of the entity `key` with nothing but its identity contract, and `extra`
// members merged in.
json::Value bare(std::string_view key, std::string_view name, json::Value extra = json::Value::object()) {
  // The identity contract key ends in name so it matches the entity's name, and consumer identity
  // is also pin; this is enough for entity() to build a record in the tests below.
  json::Value doc = json::Object{
      {"entity", json::Object{{"key", key}}},
      {"consumer", json::Object{{"format", "velmora.semantic_consumer.v2"},
                                {"identity", "pin"},
                                {"contracts", json::Object{{"ontology/identity/" + std::string(kU1) + "/" +
                                                                std::string(name),
                                                            "pin"}}}}}};
  // Extra members are set at top level, so one already present, such as entity or consumer, is
  // replaced wholesale.
  for (const auto& [member, value] : extra.as_object()) doc.set(member, value);
  return doc;
}

// Without slash or dot, both names are the whole key and system is empty. Extends is null with no
// ancestry, and arity is 1 with no identity fields.
TEST(EntitySchema, NamesOfKeysWithoutSystemOrPath) {
  auto built = entity(bare("Order", "Order"));
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->first, "Order");
  EXPECT_EQ(*built->second.find("system"), json::Value(""));
  EXPECT_EQ(*built->second.find("name"), json::Value("Order"));
  EXPECT_EQ(*built->second.find("extends"), json::Value());
  EXPECT_EQ(json::write_compact(*built->second.find("identity")), R"({"arity":1,"pin":"pin"})");
}

// A facet is named by its last dotted piece when unique, by its short name when two facets share
// that piece, and by the whole key when it has no dot.
TEST(EntitySchema, FacetNamesFromShortNames) {
  struct Case {
    const char* facets;
    const char* names;
  };
  const Case cases[] = {
      {R"([{"key": "a/x.Address"}, {"key": "b/y.Address"}])", R"(["x.Address","y.Address"])"},
      {R"([{"key": "a/x.Address"}])", R"(["Address"])"},
      {R"([{"key": "a/Address"}])", R"(["a/Address"])"},
  };
  for (const auto& c : cases) {
    auto built = entity(bare("k/s.E", "E", json::Object{{"facets", j(c.facets)}}));
    ASSERT_TRUE(built.has_value()) << c.facets;
    json::Array names;
    // Collects the facet member names in the order members() yields them.
    for (const auto& [name, facet] : built->second.find("facets")->members()) names.emplace_back(*name);
    EXPECT_EQ(json::write_compact(json::Value(names)), c.names) << c.facets;
  }
}

// Defaults count only type-scoped default methods, and only for a verb with exactly one. Here a
// and b both claim get and c is instance-scoped, so defaults is empty. An ancestry entry without
// key gives extends an empty string, where no ancestry gives null.
TEST(EntitySchema, DefaultsNeedOneTypeLevelMethodAndAncestryMayLackAKey) {
  json::Value description = bare(
      "k/s.E", "E",
      json::Object{{"methods", j(R"([
        {"key": "k/s.E.a", "verb": "get", "default": true, "receiver": {"scope": "type"}},
        {"key": "k/s.E.b", "verb": "get", "default": true, "receiver": {"scope": "type"}},
        {"key": "k/s.E.c", "verb": "list", "default": true, "receiver": {"scope": "instance"}}])")},
                   {"ancestry", j(R"([{"name": "x"}])")}});
  json::Value& consumer = *description.find("consumer");
  // Each method needs a contract under ontology/method/kU1/E.m and a consumer methods pin, both
  // carrying the same pin, or entity() refuses.
  for (const char* m : {"a", "b", "c"}) {
    consumer.find("contracts")->set("ontology/method/" + std::string(kU1) + "/E." + m, m);
    // bare() has no consumer methods object; the first pass creates it and later passes keep it.
    consumer.set("methods", consumer.find("methods") ? *consumer.find("methods") : json::Value::object());
    consumer.find("methods")->set(std::string("k/s.E.") + m, m);
  }
  auto built = entity(description);
  ASSERT_TRUE(built.has_value()) << built.error().code;
  EXPECT_EQ(json::write_compact(*built->second.find("defaults")), "{}");
  EXPECT_EQ(*built->second.find("extends"), json::Value(""));
  // The first default get method without identity fields does not count.
  EXPECT_EQ(*json::pointer(built->second, "/identity/arity"), json::Value(1));
}

}  // namespace
}  // namespace velmora::entity_schema::entity_schema_test
