/*
 * Turns one entity description from a branch into that entity's schema record. `entity` reads the
 * key and checks the consumer format and identity, then finds the owning system with
 * `contract_owner`. It builds the facets first, because their key prefixes decide which properties
 * and traversals `members_with_pins` folds into a facet as bare pins and which get full records.
 * Each method then needs a consumer pin and a unique contract owner, and the default get and list
 * methods and the identity arity are derived from the methods. The first missing pin or contract
 * fails the whole entity with `invalid_discovery`, so no partial record is ever returned.
 */
#include "branch/ontology/entity_schema.hpp"

#include <map>
#include <optional>
#include <vector>

#include "branch/ontology/json_read.hpp"
#include "core/ids.hpp"

namespace velmora::entity_schema {

namespace {

using json_read::at;
using json_read::last_piece;
using json_read::is_true;
using json_read::members;
using json_read::text;
using json_read::text_is;
using json_read::text_or_empty;

// The system and name of a key: its last piece split at the first "."; without a ".", no
// system and the whole last piece.
std::pair<std::string, std::string> system_and_name(std::string_view key) {
  // The split is at the first "." of the last piece. For example "a/b/sys.Order" gives {"sys",
  // "Order"}, "x.y.z" gives {"x", "y.z"}, and "a/Order" gives {"", "Order"}.
  std::string_view last = last_piece(key);
  std::size_t dot = last.find('.');
  if (dot == std::string_view::npos) return {std::string(), std::string(last)};
  return {std::string(last.substr(0, dot)), std::string(last.substr(dot + 1))};
}

// The prefix ends in "." so that facet "f/Ship" claims "f/Ship.addr" but not "f/ShipTo".
struct Facet {
  std::string prefix;  // the facet key and "."
  std::string name;
};

// Facets by name, and the prefixes in array order that claim properties and traversals.
struct Facets {
  // One record per facet name, each holding "entity" and the "properties" and "traversals" objects
  // that `members_with_pins` fills with pins.
  json::Object records;
  std::vector<Facet> prefixes;

  // The facet name and facet-local name of a key that belongs to a facet.
  std::optional<std::pair<std::string, std::string>> owner(const std::string& key) const {
    // The first prefix in array order that matches wins, and the local name is whatever follows
    // it. For example "f/Ship.addr" under prefix "f/Ship." gives {facet name, "addr"}.
    for (const Facet& facet : prefixes)
      if (key.starts_with(facet.prefix))
        return std::pair{facet.name, key.substr(facet.prefix.size())};
    return std::nullopt;
  }
};

// Items without a string "key" are skipped, and a list that is not an array yields no facets.
Facets facets(const json::Value& list) {
  std::vector<std::string> keys;
  if (list.is_array())
    for (const json::Value& item : list.as_array())
      if (const std::string* key = text(at(item, "key"))) keys.push_back(*key);

  // Short name: after the first "." of the last piece; a key whose last piece has none is
  // its own short name.
  auto short_of = [](const std::string& key) {
    std::string_view last = last_piece(key);
    std::size_t dot = last.find('.');
    return dot == std::string_view::npos ? key : std::string(last.substr(dot + 1));
  };
  // Counts how many facet keys share each short name, so that only a clash falls back to the
  // longer last piece.
  std::map<std::string, int, std::less<>> counts;
  for (const auto& key : keys) ++counts[short_of(key)];

  Facets out;
  for (const auto& key : keys) {
    std::string short_name = short_of(key);
    // For example, keys "x/ent.Billing" and "y/oth.Billing" share the short name "Billing" and are
    // named "ent.Billing" and "oth.Billing", while a lone "x/ent.Ship" is named "Ship".
    std::string name = counts[short_name] == 1 ? short_name : std::string(last_piece(key));
    out.records.insert_or_assign(name, json::Object{{"entity", std::string(last_piece(key))},
                                                    {"properties", json::Object{}},
                                                    {"traversals", json::Object{}}});
    out.prefixes.push_back({key + ".", std::move(name)});
  }
  return out;
}

// Only an array holding that exact string admits the capability; items that are not strings are
// ignored, and any other value admits nothing.
bool admits(const json::Value& admission, std::string_view capability) {
  if (!admission.is_array()) return false;
  for (const json::Value& item : admission.as_array())
    if (const std::string* t = text(item); t && *t == capability) return true;
  return false;
}

// The three capabilities become booleans, while description, nullable and type are copied as
// found, reading as null when missing.
json::Value property_record(const json::Value& property, const std::string& pin) {
  const json::Value& contract = at(property, "contract");
  const json::Value& admission = at(contract, "admission");
  return json::Object{{"description", at(property, "description")},
                      {"filter", admits(admission, "query.filter")},
                      {"nullable", at(contract, "nullable")},
                      {"order", admits(admission, "query.order")},
                      {"pin", pin},
                      {"type", at(contract, {"data_type", "kind"})},
                      {"update", admits(admission, "mutation.update")}};
}

// "target" is the last piece of the target key, or empty text when that key is not a string;
// "target_key" keeps the value as found.
json::Value traversal_record(const json::Value& traversal, const std::string& pin) {
  const json::Value& target = at(traversal, {"target", "key"});
  return json::Object{{"description", at(traversal, "description")},
                      {"max", at(traversal, {"bounds", "max"})},
                      {"min", at(traversal, {"bounds", "min"})},
                      {"pin", pin},
                      {"reverse", nullptr},
                      {"target", std::string(last_piece(text_or_empty(target)))},
                      {"target_key", target}};
}

// Properties or traversals: a member of a facet leaves only its pin in that facet; any other
// gets its record under its whole key. Every one must have a pin.
Result<json::Object> members_with_pins(const json::Value& described, const json::Value& pins,
                                       Facets& facets, std::string_view facet_member,
                                       json::Value (*record)(const json::Value&, const std::string&)) {
  // Every member's pin is looked up under its whole key in the consumer's pins. A missing pin, or
  // one that is not a string, refuses the entity, facet members included. A value that is not an
  // object yields no members.
  json::Object records;
  for (const auto& [key, member] : members(described)) {
    const std::string* pin = text(at(pins, key));
    if (!pin) return fail(invalid_discovery());
    if (auto owner = facets.owner(key)) {
      // The record exists because `facets()` inserted one under the name of every prefix, and it
      // was created with both "properties" and "traversals", so the dereference finds a member.
      json::Value& facet = facets.records.at(owner->first);
      json::Value& local = *facet.find(facet_member);
      local.set(std::move(owner->second), *pin);
      continue;
    }
    records.insert_or_assign(key, record(member, *pin));
  }
  return records;
}

// "get" and "list": the map key of the single type-level default method of each verb.
json::Object defaults(const json::Object& methods) {
  json::Object out;
  for (std::string_view verb : {"get", "list"}) {
    const std::string* only = nullptr;
    int count = 0;
    for (const auto& [key, record] : methods) {
      if (text_is(at(record, "verb"), verb) && is_true(at(record, "default")) &&
          text_is(at(record, "receiver"), "type")) {
        // Points into `methods`, which is not changed before `only` is read.
        only = &key;
        ++count;
      }
    }
    if (count == 1) out.emplace(std::string(verb), *only);
  }
  return out;
}

// The number of identity fields of the first default "get" method that lists them; 1 without.
std::size_t identity_arity(const json::Value& methods) {
  if (!methods.is_array()) return 1;
  for (const json::Value& method : methods.as_array()) {
    const json::Value& fields = at(method, {"result", "identity_fields"});
    if (text_is(at(method, "verb"), "get") && is_true(at(method, "default")) && fields.is_object())
      return fields.size();
  }
  return 1;
}

}  // namespace

CliError invalid_discovery() {
  return CliError("ontology_discovery_invalid",
                  "Ontology discovery omitted required metadata or changed identity/binding; no "
                  "schema was written",
                  502, ExitKind::kRemote);
}

// Keys are "ontology/{kind}/{owner}/{name}". The rest after the prefix is split at its first "/",
// so the name must be exactly everything after the owner. Keys whose value differs from
// `expected`, or whose owner is not a UUID, are skipped rather than counted. For example, one
// "ontology/identity/U/Order" with a UUID U and an equal value gives U.
Result<std::string> contract_owner(const json::Value& consumer, std::string_view kind,
                                   std::string_view name, const json::Value& expected) {
  const json::Value& contracts = at(consumer, "contracts");
  if (contracts.kind() != json::Kind::kObject) return fail(invalid_discovery());
  const std::string prefix = "ontology/" + std::string(kind) + "/";
  std::optional<std::string> owner;
  for (const auto& [key, value] : contracts.as_object()) {
    if (!key.starts_with(prefix)) continue;
    std::string_view rest = std::string_view(key).substr(prefix.size());
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || rest.substr(slash + 1) != name) continue;
    if (!(value == expected)) continue;
    std::string_view candidate = rest.substr(0, slash);
    if (!ids::parse_uuid(candidate)) continue;
    // A second qualifying contract refuses the answer instead of picking one.
    if (owner) return fail(invalid_discovery());
    owner = std::string(candidate);
  }
  if (!owner) return fail(invalid_discovery());
  return std::move(*owner);
}

Result<std::pair<std::string, json::Value>> entity(const json::Value& description) {
  const json::Value& described = at(description, "entity");
  const std::string key = text_or_empty(at(described, "key"));
  const std::string schema_name(last_piece(key));
  auto [system, name] = system_and_name(key);

  const json::Value& consumer = at(description, "consumer");
  const std::string* identity = text(at(consumer, "identity"));
  // The description must be made for this client's consumer format and must carry a string
  // identity pin; otherwise nothing is built.
  if (!text_is(at(consumer, "format"), kConsumerFormat) || !identity)
    return fail(invalid_discovery());
  // The identity contract is matched by the entity's short name and the identity pin itself as the
  // expected value.
  auto system_id = contract_owner(consumer, "identity", name, at(consumer, "identity"));
  if (!system_id) return fail(std::move(system_id.error()));

  // Facets come first, because both member passes below need their prefixes to divert facet
  // members.
  Facets facet_map = facets(at(description, "facets"));
  auto properties = members_with_pins(at(description, "properties"), at(consumer, "properties"),
                                      facet_map, "properties", property_record);
  if (!properties) return fail(std::move(properties.error()));
  auto traversals = members_with_pins(at(description, "traversals"), at(consumer, "traversals"),
                                      facet_map, "traversals", traversal_record);
  if (!traversals) return fail(std::move(traversals.error()));

  json::Object methods;
  const json::Value& listed = at(description, "methods");
  if (listed.is_array()) {
    // A method without a string key reads as the empty key, and its pin lookup under "methods"
    // then normally fails. The contract owner is matched by the name part of the key, with the pin
    // as the expected value.
    for (const json::Value& method : listed.as_array()) {
      const std::string method_key = text_or_empty(at(method, "key"));
      const std::string* pin = text(at(consumer, {"methods", method_key}));
      if (!pin) return fail(invalid_discovery());
      auto owner = contract_owner(consumer, "method", system_and_name(method_key).second,
                                  json::Value(*pin));
      if (!owner) return fail(std::move(owner.error()));
      methods.insert_or_assign(std::string(last_piece(method_key)),
                               json::Object{{"default", at(method, "default")},
                                            {"key", method_key},
                                            {"pin", *pin},
                                            {"receiver", at(method, {"receiver", "scope"})},
                                            {"system_id", std::move(*owner)},
                                            {"verb", at(method, "verb")}});
    }
  }

  // Only the first ancestry entry counts. No ancestry, or an empty array, leaves "extends" null.
  const json::Value& ancestry = at(description, "ancestry");
  json::Value extends;
  if (ancestry.is_array() && !ancestry.as_array().empty())
    extends = std::string(last_piece(text_or_empty(at(ancestry.as_array().front(), "key"))));

  // Defaults are taken from the built map, so they name last pieces of method keys, while the
  // identity arity below reads the raw array.
  json::Object defaults_map = defaults(methods);
  json::Value record = json::Object{
      {"contract", at(described, "contract_fingerprint")},
      {"defaults", std::move(defaults_map)},
      {"description", at(described, "description")},
      {"extends", std::move(extends)},
      {"facets", std::move(facet_map.records)},
      {"identity", json::Object{{"arity", identity_arity(listed)}, {"pin", *identity}}},
      {"key", key},
      {"kind", at(described, "kind")},
      {"methods", std::move(methods)},
      {"name", std::move(name)},
      {"nouns", at(described, "nouns")},
      {"properties", std::move(*properties)},
      {"system", std::move(system)},
      {"system_id", std::move(*system_id)},
      {"traversals", std::move(*traversals)},
  };
  // The schema name is the whole last piece, such as "sys.Order", while the record's "name" is
  // only "Order".
  return std::pair{schema_name, std::move(record)};
}

}  // namespace velmora::entity_schema
