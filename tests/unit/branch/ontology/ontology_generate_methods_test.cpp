/*
 * Tests the pure JSON functions behind method records. contract() merges a method's disclosed
 * contract with its description, an optional hint and a read flag into record members.
 * admits_null() inspects a JSON schema, name_methods() gives each method record an exported name,
 * and short_name() strips the path. The two fixtures agree, so refusal cases edit one member to
 * break a rule and expect one fixed error naming the contract key. Hints decide lane and result
 * many ahead of the verb, the read flag or defaults.
 */
#include "branch/ontology/ontology_generate_methods.hpp"

#include <gtest/gtest.h>

#include "unit/branch/ontology/json_fixture.hpp"

// Method contracts becoming the contract members of a method record, and the exported names
// of a method map. Pure functions on JSON values.
namespace velmora::ontology_generate_methods::ontology_generate_methods_test {
namespace {

using testing::edited;
using testing::j;

// A contract and its description that agree, with every kind of input, form entry and a
// value result.
constexpr std::string_view kContract = R"({
  "key": "ontology/method/u/shop.Order.ship", "contract_fingerprint": "fp1", "verb": "ship",
  "intent": "Ship it", "description": "Ships an order",
  "semantics": {"confirmation": "required", "destructive": true},
  "inputs": {
    "carrier": {"binding": {"kind": "value", "field": "name"}, "description": "Carrier"},
    "order": {"binding": {"kind": "object_ref"}, "description": "The order"},
    "anything": {"binding": {"kind": "object_identity", "cardinality": "optional"}}
  },
  "input_types": {"carrier": {"name": {"kind": "text"}}},
  "result": {"kind": "value", "field": "count"},
  "result_types": {"count": {"kind": "int8"}, "other": {"kind": "text"}}
})";

// Matches kContract with the same key and fingerprint and one entry per contract input. The
// ignored entry has no contract input and adds nothing to the record. The form values, references
// and variants have names distinct from every input and from each other.
constexpr std::string_view kDescription = R"({
  "contract": {"key": "ontology/method/u/shop.Order.ship", "contract_fingerprint": "fp1"},
  "inputs": {
    "carrier": {"schema": {"type": ["string", "null"]}, "required": true},
    "order": {"target": {"kind": "exact", "entity": {"key": "cat/shop.Order"}}, "required": true},
    "anything": {"target": {"kind": "kinds", "kinds": ["a", "b"]}, "required": true},
    "ignored": {"required": "whatever"}
  },
  "form": {
    "values": {"note": {"data_type": {"kind": "text"}, "schema": {"type": "string"}, "required": false}},
    "references": {"parcel": {"targets": [{"key": "x/y/shop.Parcel"}, {"key": "Box"}], "required": true}},
    "variants": {"speed": {"choices": {"slow": 1, "fast": 2}, "required": false, "description": "d"}}
  }
})";

// Confirmation required gives confirm true, and verb ship with no hint and read false gives lane
// write. Carrier is typed from input_types.carrier.name and is nullable because its schema admits
// null. Order gets cardinality one and object shop.Order, the short name of its exact target.
// Anything is optional, so required is false although the description says true. Reference targets
// become short names, and variant choices become the list of their keys. The value result typed by
// result_types.count has many null without a hint.
TEST(MethodContract, ConvertsEveryMember) {
  auto members = contract(j(kContract), j(kDescription), nullptr, false);
  ASSERT_TRUE(members.has_value()) << members.error().message;
  EXPECT_EQ(json::write_compact(*members),
            R"({"confirm":true,"contract":"fp1","description":"Ships an order","destructive":true,)"
            R"("inputs":{"anything":{"cardinality":"optional","description":null,"kinds":["a","b"],"object":null,"required":false},)"
            R"("carrier":{"description":"Carrier","nullable":true,"required":true,"type":"text"},)"
            R"("order":{"cardinality":"one","description":"The order","kinds":null,"object":"shop.Order","required":true}},)"
            R"("intent":"Ship it","lane":"write",)"
            R"("references":{"parcel":{"description":null,"required":true,"targets":["shop.Parcel","Box"]}},)"
            R"("result":{"kind":"value","many":null,"type":"int8"},)"
            R"("values":{"note":{"description":null,"nullable":false,"required":false,"type":"text"}},)"
            R"("variants":{"speed":{"choices":["fast","slow"],"description":"d","required":false}}})");
}

// Absent text members become null, absent flags false, and absent inputs and form sections empty
// objects. A void result is just its kind, and verb get gives lane read.
TEST(MethodContract, EmptyInputsAndFormGiveEmptyObjects) {
  auto members = contract(j(R"({"verb": "get", "result": {"kind": "void"}})"), j("{}"), nullptr, false);
  ASSERT_TRUE(members.has_value());
  EXPECT_EQ(json::write_compact(*members),
            R"({"confirm":false,"contract":null,"description":null,"destructive":false,"inputs":{},)"
            R"("intent":null,"lane":"read","references":{},"result":{"kind":"void"},"values":{},"variants":{}})");
}

// Every case breaks one rule and expects the same code, status 502, remote exit kind and a message
// naming the contract key. edited with nullptr sets null rather than erasing, so missing members
// here are null members. The three naming cases show that inputs, values, references and variants
// share one namespace.
TEST(MethodContract, RefusesEveryGapOrDisagreement) {
  struct Case {
    const char* name;
    json::Value contract;
    json::Value description;
  };
  const Case cases[] = {
      {"key differs", j(kContract), edited(kDescription, {"contract", "key"}, "other")},
      {"fingerprint differs", edited(kContract, {"contract_fingerprint"}, 1), j(kDescription)},
      {"verb not text", edited(kContract, {"verb"}, nullptr), j(kDescription)},
      {"binding kind unknown", edited(kContract, {"inputs", "carrier", "binding", "kind"}, "ref"),
       j(kDescription)},
      {"binding kind missing", edited(kContract, {"inputs", "carrier", "binding"}, json::Value::object()),
       j(kDescription)},
      {"value input without field", edited(kContract, {"inputs", "carrier", "binding", "field"}, 3),
       j(kDescription)},
      {"value input type missing", edited(kContract, {"input_types", "carrier"}, json::Value::object()),
       j(kDescription)},
      {"value input required not boolean",
       j(kContract), edited(kDescription, {"inputs", "carrier", "required"}, "yes")},
      {"input missing from description", j(kContract),
       edited(kDescription, {"inputs", "carrier"}, nullptr)},
      {"object target kind unknown", j(kContract),
       edited(kDescription, {"inputs", "order", "target", "kind"}, "any")},
      {"exact target without key", j(kContract),
       edited(kDescription, {"inputs", "order", "target", "entity"}, json::Value::object())},
      {"value entry without type", j(kContract),
       edited(kDescription, {"form", "values", "note", "data_type"}, nullptr)},
      {"value entry required missing", j(kContract),
       edited(kDescription, {"form", "values", "note", "required"}, nullptr)},
      {"reference targets not array", j(kContract),
       edited(kDescription, {"form", "references", "parcel", "targets"}, json::Value::object())},
      {"reference target without key", j(kContract),
       edited(kDescription, {"form", "references", "parcel", "targets"}, j(R"([{"key": 1}])"))},
      {"variant choices not object", j(kContract),
       edited(kDescription, {"form", "variants", "speed", "choices"}, j("[]"))},
      {"value named like an input", j(kContract),
       edited(kDescription, {"form", "values", "carrier"},
              j(R"({"data_type": {"kind": "text"}, "required": true})"))},
      {"reference named like a value", j(kContract),
       edited(kDescription, {"form", "references", "note"}, j(R"({"targets": [], "required": true})"))},
      {"variant named like a reference", j(kContract),
       edited(kDescription, {"form", "variants", "parcel"}, j(R"({"choices": {}, "required": true})"))},
      {"result kind not text", edited(kContract, {"result", "kind"}, 1), j(kDescription)},
      {"result kind unknown", edited(kContract, {"result", "kind"}, "stream"), j(kDescription)},
      {"result types not object", edited(kContract, {"result_types"}, j("[]")), j(kDescription)},
      {"result field without type", edited(kContract, {"result", "field"}, "missing"), j(kDescription)},
      {"object result without target", edited(kContract, {"result"}, j(R"({"kind": "object_ref", "cardinality": "one"})")),
       j(kDescription)},
  };
  for (const auto& c : cases) {
    auto members = contract(c.contract, c.description, nullptr, false);
    ASSERT_FALSE(members.has_value()) << c.name;
    EXPECT_EQ(members.error().code, "ontology_method_contract_invalid") << c.name;
    EXPECT_EQ(members.error().status, 502) << c.name;
    EXPECT_EQ(members.error().exit_kind, ExitKind::kRemote) << c.name;
    EXPECT_EQ(members.error().message,
              "The disclosed contract of ontology/method/u/shop.Order.ship is incomplete or "
              "inconsistent; no schema was written")
        << c.name;
  }
}

// Without a key the message keeps its wording around an empty name, leaving two spaces, and
// carries no details.
TEST(MethodContract, MessageOfAContractWithoutKey) {
  auto members = contract(j(R"({"verb": 1})"), j("{}"), nullptr, false);
  ASSERT_FALSE(members.has_value());
  EXPECT_EQ(members.error().message,
            "The disclosed contract of  is incomplete or inconsistent; no schema was written");
  EXPECT_FALSE(members.error().details.has_value());
}

// A text lane in the hint wins, even over the read flag, while a non-text hint lane is ignored.
// Otherwise list and get give read, matched case-sensitively so LIST gives write. The read flag
// gives read for any other verb.
TEST(MethodContract, LaneFromHintVerbAndReadFlag) {
  struct Case {
    const char* verb;
    const char* hint;
    bool read;
    const char* lane;
  };
  const Case cases[] = {
      {"list", R"({"lane": "write"})", false, "write"},
      {"list", nullptr, false, "read"},
      {"get", R"({"lane": 7})", false, "read"},
      {"archive", nullptr, true, "read"},
      {"LIST", nullptr, false, "write"},
      {"archive", R"({"lane": "custom"})", true, "custom"},
  };
  for (const auto& c : cases) {
    json::Value hint = c.hint ? j(c.hint) : json::Value();
    json::Value disclosed = json::Object{{"verb", c.verb}, {"result", json::Object{{"kind", "void"}}}};
    auto members = contract(disclosed, j("{}"), c.hint ? &hint : nullptr, c.read);
    ASSERT_TRUE(members.has_value()) << c.verb;
    EXPECT_EQ(*members->find("lane"), json::Value(c.lane)) << c.verb << " " << (c.hint ? c.hint : "");
  }
}

// Without a boolean hint, many is false only when the result has no field member and the types
// hold the single member value. A non-text field or several types give null. Type is set when a
// text field names a type, or when no text field is given and the single value type has a text
// kind. Any other shape lists each type's kind under fields, with a type lacking kind giving null.
// An object_ref result becomes kind object typed by the short name of result_target.
TEST(MethodContract, ValueResultTypeAndMany) {
  struct Case {
    const char* result;
    const char* types;
    const char* hint;
    const char* record;
  };
  const Case cases[] = {
      {R"({"kind": "value"})", R"({"value": {"kind": "int8"}})", nullptr,
       R"({"kind":"value","many":false,"type":"int8"})"},
      {R"({"kind": "value", "field": null})", R"({"value": {"kind": "int8"}})",
       R"({"result": {"many": true}})", R"({"kind":"value","many":true,"type":"int8"})"},
      {R"({"kind": "value"})", R"({"a": {"kind": "text"}, "b": {}})", nullptr,
       R"({"fields":{"a":"text","b":null},"kind":"value","many":null})"},
      {R"({"kind": "value"})", R"({"value": {"kind": 3}})", nullptr,
       R"({"fields":{"value":3},"kind":"value","many":false})"},
      {R"({"kind": "value", "field": 5})", R"({"value": {"kind": "int8"}})", nullptr,
       R"({"fields":{"value":"int8"},"kind":"value","many":null})"},
      {R"({"kind": "value", "field": 5})", R"({"value": {"kind": "int8"}})",
       R"({"result": {"many": false}})", R"({"fields":{"value":"int8"},"kind":"value","many":false})"},
      {R"({"kind": "value", "field": "b"})", R"({"a": {"kind": "text"}, "b": {"kind": "uuid"}})",
       R"({"result": {"many": "yes"}})", R"({"kind":"value","many":null,"type":"uuid"})"},
      {R"({"kind": "object_ref", "cardinality": "many"})", "{}", nullptr,
       R"({"cardinality":"many","kind":"object","type":"shop.Order"})"},
  };
  for (const auto& c : cases) {
    json::Value disclosed = json::Object{{"verb", "get"}, {"result", j(c.result)}, {"result_types", j(c.types)}};
    // Only the object_ref case shows result_target in its record; the value records carry nothing
    // of it.
    json::Value description = j(R"({"result_target": {"key": "cat/shop.Order"}})");
    json::Value hint = c.hint ? j(c.hint) : json::Value();
    auto members = contract(disclosed, description, c.hint ? &hint : nullptr, false);
    ASSERT_TRUE(members.has_value()) << c.result << c.types;
    EXPECT_EQ(json::write_compact(*members->find("result")), c.record) << c.result << c.types;
  }
}

// Cardinality optional makes required false whatever the description says, and a missing or
// non-text cardinality becomes one. A non-boolean description required gives false here, though
// the same flaw on a value input is refused.
TEST(MethodContract, ObjectInputRequiredness) {
  struct Case {
    const char* binding;
    const char* required;
    const char* record;
  };
  const Case cases[] = {
      {R"({"kind": "object_ref", "cardinality": "optional"})", "true",
       R"({"cardinality":"optional","description":null,"kinds":null,"object":"A","required":false})"},
      {R"({"kind": "object_ref"})", "true",
       R"({"cardinality":"one","description":null,"kinds":null,"object":"A","required":true})"},
      {R"({"kind": "object_identity", "cardinality": 4})", R"("yes")",
       R"({"cardinality":"one","description":null,"kinds":null,"object":"A","required":false})"},
  };
  for (const auto& c : cases) {
    json::Value disclosed = json::Object{{"verb", "get"},
                                         {"inputs", json::Object{{"x", json::Object{{"binding", j(c.binding)}}}}},
                                         {"result", json::Object{{"kind", "void"}}}};
    // Splices the raw required text into the description, so the third case puts the string yes
    // there.
    json::Value description = j(std::string(R"({"inputs": {"x": {"target": {"kind": "exact", "entity": {"key": "A"}}, "required": )") +
                                c.required + "}}}");
    auto members = contract(disclosed, description, nullptr, false);
    ASSERT_TRUE(members.has_value()) << c.binding;
    EXPECT_EQ(json::write_compact(*json::pointer(*members, "/inputs/x")), c.record) << c.binding;
  }
}

// Only the type keyword counts, holding the exact lowercase string null or an array with it,
// searched through nested anyOf and oneOf. Nullable, enum, non-object schemas and JSON null do not
// count.
TEST(MethodContract, AdmitsNull) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"type": "null"})", true},
      {R"({"type": ["string", "null"]})", true},
      {R"({"anyOf": [{"type": "string"}, {"oneOf": [{"type": "null"}]}]})", true},
      {R"({"oneOf": [{"type": "null"}]})", true},
      {R"({"type": "string", "nullable": true})", false},
      {R"({"type": "NULL"})", false},
      {R"({"enum": [null]})", false},
      {R"("null")", false},
      {"null", false},
  };
  for (const auto& [schema, expected] : cases) EXPECT_EQ(admits_null(j(schema)), expected) << schema;
}

// A candidate name is the short name after its first dot, or the whole short name without a dot:
// shop.Order.cancel gives Order.cancel, p/q gives q, and Order. gives empty. A key keeps its full
// text when its candidate is shared with another key, appears in taken, or is where.
TEST(MethodNames, CandidatesClashesReservedWordsAndTakenNames) {
  struct Case {
    std::vector<std::string> keys;
    std::set<std::string, std::less<>> taken;
    std::vector<std::string> names;  // in key order
  };
  const Case cases[] = {
      {{"a/Order.cancel", "b/Invoice.cancel", "c/Order.ship"}, {}, {"a/Order.cancel", "b/Invoice.cancel", "ship"}},
      {{"x/Order.where", "then", "shop.Order.cancel"}, {}, {"Order.cancel", "then", "x/Order.where"}},
      {{"Order.", "p/q"}, {}, {"", "q"}},
      {{"m/Order", "m/sys.refresh"}, {"$schema", "Order"}, {"m/Order", "refresh"}},
      {{"m/sys.$schema"}, {"$schema"}, {"m/sys.$schema"}},
  };
  for (const auto& c : cases) {
    json::Object methods;
    // Every record starts with name old, so a passing case shows name_methods overwrote each one.
    for (const auto& key : c.keys) methods.emplace(key, json::Object{{"key", key}, {"name", "old"}});
    name_methods(methods, c.taken);
    std::vector<std::string> names;
    for (const auto& [key, record] : methods) names.push_back(record.find("name")->as_string());
    EXPECT_EQ(names, c.names) << c.keys.front();
  }
}

// The text after the last slash, the whole key when there is none, and empty when the key ends in
// a slash.
TEST(MethodNames, ShortNameIsTheLastPiece) {
  EXPECT_EQ(short_name("a/b/shop.Order"), "shop.Order");
  EXPECT_EQ(short_name("Order"), "Order");
  EXPECT_EQ(short_name("a/"), "");
}

}  // namespace
}  // namespace velmora::ontology_generate_methods::ontology_generate_methods_test
