#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "core/json.hpp"

// One entity of a typed schema: the description a branch gives of an ontology entity becomes
// the entity's record (names and owning system, identity, contract, properties with their
// query and mutation capabilities, facets, traversals, methods and the default get and list
// methods). The description must be made for the consumer format this client reads, and
// every property, traversal and method must carry the consumer's pin; anything less stops the
// whole generation, so no module is ever written from incomplete metadata.
namespace velmora::entity_schema {

inline constexpr std::string_view kConsumerFormat = "velmora.semantic_consumer.v2";

// "ontology_discovery_invalid" (502, kind 5, no details): the one error of every refused
// discovery answer or entity description.
CliError invalid_discovery();

// The entity's schema name (the last "/" piece of its key) and its record. Traversal records
// still carry "target_key" and "reverse" null, and method records lack their contract
// members: discovery completes them.
Result<std::pair<std::string, json::Value>> entity(const json::Value& description);

// The owner of the one contract "ontology/{kind}/{owner}/{name}" of the consumer whose value
// equals `expected` and whose owner is a UUID, as written in the key. None or several:
// "ontology_discovery_invalid".
Result<std::string> contract_owner(const json::Value& consumer, std::string_view kind,
                                   std::string_view name, const json::Value& expected);

}  // namespace velmora::entity_schema
