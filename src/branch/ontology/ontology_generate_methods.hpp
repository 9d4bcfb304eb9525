#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"

// The methods of a typed schema: one disclosed method contract, checked against the method
// description that names it, becomes the contract members of the method's record; every
// method of one map then gets the identifier the generated module exposes it under.
// Everything here works on values in memory.
namespace velmora::ontology_generate_methods {

// "ontology_method_contract_invalid" (502, kind 5, no details) naming the contract's key.
CliError invalid_contract(std::string_view key);

// The part of a key after its last "/", or the whole key.
std::string short_name(std::string_view key);

// Whether a JSON schema allows null: a "type" of "null" (alone or in an array), or an
// "anyOf" or "oneOf" alternative that does. No other keyword is consulted.
bool admits_null(const json::Value& schema);

// The eleven contract members of a method record: "confirm", "contract", "description",
// "destructive", "inputs", "intent", "lane", "references", "result", "values", "variants".
// `hint` is the method's entry of the disclosure projection, when there is one; `read` says
// the method is disclosed on the read lane. Any gap or disagreement refuses the whole method.
Result<json::Value> contract(const json::Value& disclosed, const json::Value& description,
                             const json::Value* hint, bool read);

// Writes "name" into every record of a method map (key -> record): the method's short
// candidate when exactly one key gives it and it is neither taken nor reserved, else the
// map key whole.
void name_methods(json::Object& methods, const std::set<std::string, std::less<>>& taken);

}  // namespace velmora::ontology_generate_methods
