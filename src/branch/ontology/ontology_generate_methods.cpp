/*
 * Turns one disclosed method contract and its description into the contract members of a method
 * record, through `Conversion`. `Conversion` first checks that both name the same contract key and
 * fingerprint, then builds the inputs, values, references, variants and result records. It refuses
 * on any missing or mistyped field and on any name shared across those groups. Every refusal is
 * the same `invalid_contract` error naming the disclosed key. `name_methods` runs separately over
 * a whole method map and counts every short candidate before assigning any name. `admits_null`
 * recursively reads a JSON schema's "type", "anyOf" and "oneOf".
 */
#include "branch/ontology/ontology_generate_methods.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "branch/ontology/json_read.hpp"

namespace velmora::ontology_generate_methods {

namespace {

using json_read::at;
using json_read::is_true;
using json_read::members;
using json_read::text;
using json_read::text_is;

// Names a generated client already uses for its own members.
constexpr std::array<std::string_view, 13> kReserved = {
    "select", "with",        "where", "limit",    "entity",  "schema",  "state",
    "constructor", "then", "toString", "valueOf", "include", "orderBy",
};

// The members of an object, or none.
// One method's conversion: every refusal is the same error naming the contract.
class Conversion {
 public:
  // The key is copied once here so every later refusal names the same key; it is empty when the
  // disclosed key is not text.
  Conversion(const json::Value& disclosed, const json::Value& description, const json::Value* hint,
             bool read)
      : disclosed_(disclosed), description_(description), hint_(hint), read_(read) {
    const std::string* key = text(at(disclosed, "key"));
    key_ = key ? *key : std::string();
  }

  Result<json::Value> run() {
    // The description must carry the same contract key and fingerprint as the disclosure,
    // otherwise it describes a different contract and the method is refused.
    if (!(at(description_, {"contract", "key"}) == at(disclosed_, "key")) ||
        !(at(description_, {"contract", "contract_fingerprint"}) ==
          at(disclosed_, "contract_fingerprint")))
      return refuse();
    const std::string* verb = text(at(disclosed_, "verb"));
    if (!verb) return refuse();

    // The builders run in order and stop at the first error. The clash check runs only after all
    // four name groups exist and before the result is read.
    auto inputs = input_records();
    if (!inputs) return fail(std::move(inputs.error()));
    const json::Value& form = at(description_, "form");
    auto values = value_records(members(at(form, "values")));
    if (!values) return fail(std::move(values.error()));
    auto references = reference_records(members(at(form, "references")));
    if (!references) return fail(std::move(references.error()));
    auto variants = variant_records(members(at(form, "variants")));
    if (!variants) return fail(std::move(variants.error()));
    if (clash(*inputs, *values, *references, *variants)) return refuse();
    auto result = result_record();
    if (!result) return fail(std::move(result.error()));

    const json::Value& semantics = at(disclosed_, "semantics");
    const std::string* confirmation = text(at(semantics, "confirmation"));
    const json::Value& destructive = at(semantics, "destructive");
    // "confirm" is true only for the exact text "required", and "destructive" only for a true
    // boolean; any other value yields false.
    return json::Value(json::Object{
        {"confirm", confirmation && *confirmation == "required"},
        {"contract", at(disclosed_, "contract_fingerprint")},
        {"description", at(disclosed_, "description")},
        {"destructive", destructive.is_bool() && destructive.as_bool()},
        {"inputs", std::move(*inputs)},
        {"intent", at(disclosed_, "intent")},
        {"lane", lane(*verb)},
        {"references", std::move(*references)},
        {"result", std::move(*result)},
        {"values", std::move(*values)},
        {"variants", std::move(*variants)},
    });
  }

 private:
  std::unexpected<CliError> refuse() const { return fail(invalid_contract(key_)); }

  // A text "lane" in the hint wins. Otherwise the verbs "list" and "get", or a method disclosed on
  // the read lane, give "read"; for example, verb "create" with `read` set gives "read".
  std::string lane(const std::string& verb) const {
    if (hint_)
      if (const std::string* lane = text(at(*hint_, "lane"))) return *lane;
    return verb == "list" || verb == "get" || read_ ? "read" : "write";
  }

  Result<json::Object> input_records() const {
    json::Object records;
    // Each input's binding kind picks the record shape. A value binding takes its type from
    // `input_types[name][field].kind` and needs a boolean "required" from the description's input.
    // Any other kind refuses.
    for (const auto& [name, input] : members(at(disclosed_, "inputs"))) {
      const json::Value& method_input = at(description_, {"inputs", name});
      const json::Value& binding = at(input, "binding");
      const std::string* kind = text(at(binding, "kind"));
      if (!kind) return refuse();
      if (*kind == "value") {
        const std::string* field = text(at(binding, "field"));
        if (!field) return refuse();
        const std::string* type = text(at(at(disclosed_, {"input_types", name}), {*field, "kind"}));
        const json::Value& required = at(method_input, "required");
        if (!type || !required.is_bool()) return refuse();
        records.emplace(name, json::Object{{"description", at(input, "description")},
                                           {"nullable", admits_null(at(method_input, "schema"))},
                                           {"required", required},
                                           {"type", *type}});
      } else if (*kind == "object_ref" || *kind == "object_identity") {
        const std::string* given = text(at(binding, "cardinality"));
        std::string cardinality = given ? *given : "one";
        const json::Value& target = at(method_input, "target");
        const std::string* target_kind = text(at(target, "kind"));
        json::Value object;
        json::Value kinds;
        if (target_kind && *target_kind == "exact") {
          const std::string* entity = text(at(target, {"entity", "key"}));
          if (!entity) return refuse();
          object = short_name(*entity);
        } else if (target_kind && *target_kind == "kinds") {
          kinds = at(target, "kinds");
        } else {
          return refuse();
        }
        const json::Value& required = at(method_input, "required");
        // An input is required only when the description says true and the cardinality is not
        // "optional"; "optional" with required true gives false.
        bool is_required =
            cardinality != "optional" && required.is_bool() && required.as_bool();
        records.emplace(name, json::Object{{"cardinality", std::move(cardinality)},
                                           {"description", at(input, "description")},
                                           {"kinds", std::move(kinds)},
                                           {"object", std::move(object)},
                                           {"required", is_required}});
      } else {
        return refuse();
      }
    }
    return records;
  }

  Result<json::Object> value_records(const json::Object& entries) const {
    json::Object records;
    for (const auto& [name, entry] : entries) {
      // A value's type is `data_type.kind`, and its nullability comes from its own JSON schema.
      const std::string* type = text(at(entry, {"data_type", "kind"}));
      const json::Value& required = at(entry, "required");
      if (!type || !required.is_bool()) return refuse();
      records.emplace(name, json::Object{{"description", at(entry, "description")},
                                         {"nullable", admits_null(at(entry, "schema"))},
                                         {"required", required},
                                         {"type", *type}});
    }
    return records;
  }

  // A reference must list its targets as an array; each target contributes the short name of its
  // key, and one target without a text key refuses the whole method.
  Result<json::Object> reference_records(const json::Object& entries) const {
    json::Object records;
    for (const auto& [name, entry] : entries) {
      const json::Value& targets = at(entry, "targets");
      if (!targets.is_array()) return refuse();
      json::Array shorts;
      for (const json::Value& target : targets.as_array()) {
        const std::string* key = text(at(target, "key"));
        if (!key) return refuse();
        shorts.emplace_back(short_name(*key));
      }
      const json::Value& required = at(entry, "required");
      if (!required.is_bool()) return refuse();
      records.emplace(name, json::Object{{"description", at(entry, "description")},
                                         {"required", required},
                                         {"targets", std::move(shorts)}});
    }
    return records;
  }

  Result<json::Object> variant_records(const json::Object& entries) const {
    json::Object records;
    for (const auto& [name, entry] : entries) {
      const json::Value& choices = at(entry, "choices");
      if (!choices.is_object()) return refuse();
      json::Array names;
      // Only the choice names are kept, in the iteration order of the "choices" object; their
      // values are dropped.
      for (const auto& [choice, value] : members(choices)) names.emplace_back(choice);
      const json::Value& required = at(entry, "required");
      if (!required.is_bool()) return refuse();
      records.emplace(name, json::Object{{"choices", std::move(names)},
                                         {"description", at(entry, "description")},
                                         {"required", required}});
    }
    return records;
  }

  // An input and a value may not share a name; a reference or a variant may not take the
  // name of either; a variant may not take a reference's.
  static bool clash(const json::Object& inputs, const json::Object& values,
                    const json::Object& references, const json::Object& variants) {
    // Any clash refuses the whole method instead of renaming one of the colliding members.
    auto in = [](const json::Object& map, const std::string& name) { return map.contains(name); };
    for (const auto& [name, record] : values)
      if (in(inputs, name)) return true;
    for (const auto& [name, record] : references)
      if (in(inputs, name) || in(values, name)) return true;
    for (const auto& [name, record] : variants)
      if (in(inputs, name) || in(values, name) || in(references, name)) return true;
    return false;
  }

  // Only "void", "value" and "object_ref" results are accepted. An object result takes its type
  // from the description's "result_target" and its cardinality from the disclosure.
  Result<json::Value> result_record() const {
    const json::Value& result = at(disclosed_, "result");
    const std::string* kind = text(at(result, "kind"));
    if (!kind) return refuse();
    if (*kind == "void") return json::Value(json::Object{{"kind", "void"}});
    if (*kind == "value") return value_result(result);
    if (*kind == "object_ref") {
      const std::string* target = text(at(description_, {"result_target", "key"}));
      const std::string* cardinality = text(at(result, "cardinality"));
      if (!target || !cardinality) return refuse();
      return json::Value(json::Object{
          {"cardinality", *cardinality}, {"kind", "object"}, {"type", short_name(*target)}});
    }
    return refuse();
  }

  Result<json::Value> value_result(const json::Value& result) const {
    const json::Value& types = at(disclosed_, "result_types");
    if (types.kind() != json::Kind::kObject) return refuse();
    const json::Value& field = at(result, "field");
    // `single` means no field is named and the result types hold exactly one member, "value".
    const bool single = field.is_null() && types.size() == 1 && types.find("value") != nullptr;
    std::optional<std::string> type;
    if (const std::string* name = text(field)) {
      const std::string* kind = text(at(types, {*name, "kind"}));
      if (!kind) return refuse();
      type = *kind;
    } else if (single) {
      if (const std::string* kind = text(at(types, {"value", "kind"}))) type = *kind;
    }
    // A boolean "many" in the hint wins; otherwise a single result gives false and any other case
    // leaves null.
    json::Value many;
    const json::Value* hinted = hint_ ? &at(*hint_, {"result", "many"}) : nullptr;
    if (hinted && hinted->is_bool())
      many = *hinted;
    else if (single)
      many = false;
    if (type) return json::Value(json::Object{{"kind", "value"}, {"many", many}, {"type", *type}});
    // With no resolved type, every result type becomes a field: types {a, b} with no field give
    // "fields" {a: its kind, b: its kind}.
    json::Object fields;
    for (const auto& [name, entry] : types.as_object()) fields.emplace(name, at(entry, "kind"));
    return json::Value(
        json::Object{{"fields", std::move(fields)}, {"kind", "value"}, {"many", many}});
  }

  const json::Value& disclosed_;
  const json::Value& description_;
  const json::Value* hint_;
  bool read_;
  std::string key_;
};

// The short candidate of a method key: its last piece, after the first "." when it has one.
std::string candidate(std::string_view key) {
  std::string_view last = json_read::last_piece(key);
  std::size_t dot = last.find('.');
  return std::string(dot == std::string_view::npos ? last : last.substr(dot + 1));
}

// A value that is not an array never matches, so a missing "anyOf" simply yields false.
bool any_of_kind(const json::Value& list, bool (*test)(const json::Value&)) {
  if (!list.is_array()) return false;
  for (const json::Value& item : list.as_array())
    if (test(item)) return true;
  return false;
}

bool is_null_text(const json::Value& value) {
  const std::string* name = text(value);
  return name && *name == "null";
}

}  // namespace

CliError invalid_contract(std::string_view key) {
  return CliError("ontology_method_contract_invalid",
                  "The disclosed contract of " + std::string(key) +
                      " is incomplete or inconsistent; no schema was written",
                  502, ExitKind::kRemote);
}

std::string short_name(std::string_view key) { return std::string(json_read::last_piece(key)); }

// Recursion happens by passing `admits_null` itself as the test, so nested "anyOf" or "oneOf"
// alternatives are followed to any depth.
bool admits_null(const json::Value& schema) {
  const json::Value& type = at(schema, "type");
  if (is_null_text(type)) return true;
  if (any_of_kind(type, is_null_text)) return true;
  if (any_of_kind(at(schema, "anyOf"), admits_null)) return true;
  return any_of_kind(at(schema, "oneOf"), admits_null);
}

Result<json::Value> contract(const json::Value& disclosed, const json::Value& description,
                             const json::Value* hint, bool read) {
  return Conversion(disclosed, description, hint, read).run();
}

// Counting every key first means two keys with the same candidate both fall back to their full
// keys, not just the second one. A candidate such as "select" is reserved and likewise falls back.
void name_methods(json::Object& methods, const std::set<std::string, std::less<>>& taken) {
  std::map<std::string, int, std::less<>> counts;
  for (const auto& [key, record] : methods) ++counts[candidate(key)];
  for (auto& [key, record] : methods) {
    std::string name = candidate(key);
    bool usable = counts[name] == 1 && !taken.contains(name) &&
                  std::ranges::find(kReserved, std::string_view(name)) == kReserved.end();
    record.set("name", usable ? std::move(name) : key);
  }
}

}  // namespace velmora::ontology_generate_methods
