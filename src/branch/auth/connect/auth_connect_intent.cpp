/*
 * Turns a JSON value into an Intent, writes an Intent back as a generic object, and checks an
 * Intent's values. `read` walks the object's members once and hands each accepted key to
 * `read_intent_field`, which calls `read_principal` and `read_permission` for the nested records.
 * Required keys are checked only after that walk, and refusals are phrased in the JSON reader's
 * own style. `validate` expects an Intent that `read` produced. Its last step serialises the
 * intent with `to_json` and passes it to `reject_secrets`, so the credential-key check sees the
 * same shape that is written out.
 */
#include "branch/auth/connect/auth_connect_intent.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

#include "core/ids.hpp"
#include "net/url.hpp"

namespace velmora::auth_connect_intent {

namespace {

using Failure = std::unexpected<std::string>;

// ----- the reader's messages -----

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
using Names = std::span<const std::string_view>;

std::string names(Names list) {
  std::string out = list.size() > 2 ? "one of " : "";
  std::size_t i = 0;
  for (auto name : list) {
    // The separator depends on the size of the whole list, not on the position. Two names are
    // joined with " or ", and three or more with commas, with no "or" before the last. An empty
    // list gives "".
    if (i > 0) out += list.size() == 2 ? " or " : ", ";
    out.push_back('`');
    out.append(name);
    out.push_back('`');
    ++i;
  }
  return out;
}

// The value found, as the JSON reader describes it.
std::string found(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::kNull: return "null";
    case json::Kind::kBool: return std::string("boolean `") + (value.as_bool() ? "true" : "false") + "`";
    case json::Kind::kNumber: {
      const std::string& text = value.number_text_ref();
      // Integer or floating point is decided from the number's source text, so "1e3" is described
      // as floating point even though it is integral.
      bool integer = text.find_first_of(".eE") == std::string::npos;
      return (integer ? "integer `" : "floating point `") + text + "`";
    }
    case json::Kind::kString: return "string " + json::quote(value.as_string());
    case json::Kind::kArray: return "sequence";
    // Objects, and any kind not listed above, are reported as a map.
    default: return "map";
  }
}

// For example, the integer 5 where text is expected gives "invalid type: integer `5`, expected a
// string".
Failure wrong_type(const json::Value& value, std::string_view expected) {
  return Failure("invalid type: " + found(value) + ", expected " + std::string(expected));
}
Failure missing(std::string_view field) { return Failure("missing field `" + std::string(field) + "`"); }
Failure unknown_field(std::string_view key, Names accepted) {
  return Failure("unknown field `" + std::string(key) + "`, expected " + names(accepted));
}
Failure unknown_variant(std::string_view value, Names accepted) {
  return Failure("unknown variant `" + std::string(value) + "`, expected " + names(accepted));
}

// ----- scalar readers -----

std::expected<std::string, std::string> text(const json::Value& v) {
  if (!v.is_string()) return wrong_type(v, "a string");
  return v.as_string();
}

std::expected<bool, std::string> boolean(const json::Value& v) {
  if (!v.is_bool()) return wrong_type(v, "a boolean");
  return v.as_bool();
}

// The stored text is what `ids::parse_uuid` returns, not the input as written.
std::expected<std::string, std::string> uuid(const json::Value& v) {
  if (!v.is_string()) return wrong_type(v, "a formatted UUID string");
  auto parsed = ids::parse_uuid(v.as_string());
  if (!parsed)
    return Failure("UUID parsing failed: expected 32 hexadecimal digits, hyphenated as 8-4-4-4-12, "
                   "braced or as a urn:uuid: name, found " + json::quote(v.as_string()));
  return *parsed;
}

// Stops at the first element that is not a string, and reports that element's message without its
// position.
std::expected<std::vector<std::string>, std::string> texts(const json::Value& v) {
  if (!v.is_array()) return wrong_type(v, "a sequence");
  std::vector<std::string> out;
  for (const auto& element : v.as_array()) {
    auto one = text(element);
    if (!one) return Failure(std::move(one.error()));
    out.push_back(std::move(*one));
  }
  return out;
}

// ----- records -----

constexpr std::string_view kIntentFields[] = {
    "application", "kind", "origin", "entry", "access", "credential_policy", "signup_enabled",
    "delivery_binding", "permissions", "principal"};
// These lists are only the names shown in refusals. They must match the literal comparisons in
// `read_principal` and `read_intent_field`.
constexpr std::string_view kRealms[] = {"instance", "platform"};
constexpr std::string_view kPrincipalFields[] = {"realm", "id"};
constexpr std::string_view kClientKinds[] = {"browser", "worker"};
constexpr std::string_view kPermissionKinds[] = {"system_discovery", "relation", "operation", "callable"};

// Members are taken in document order, and the first bad key or value ends reading. Type errors on
// present fields are reported before a missing field, because presence is checked after the loop.
std::expected<Principal, std::string> read_principal(const json::Value& v) {
  if (!v.is_object()) return wrong_type(v, "struct Principal");
  std::optional<Realm> realm;
  std::optional<std::string> id;
  for (const auto& [key, value] : v.members()) {
    if (*key == "realm") {
      // The message offers "string or map", but only a string gets past this check.
      if (!value->is_string()) return wrong_type(*value, "string or map");
      if (value->as_string() == "instance") realm = Realm::kInstance;
      else if (value->as_string() == "platform") realm = Realm::kPlatform;
      else return unknown_variant(value->as_string(), kRealms);
    } else if (*key == "id") {
      auto parsed = uuid(*value);
      if (!parsed) return Failure(std::move(parsed.error()));
      id = std::move(*parsed);
    } else {
      return unknown_field(*key, kPrincipalFields);
    }
  }
  if (!realm) return missing("realm");
  if (!id) return missing("id");
  return Principal{*realm, std::move(*id)};
}

// Only the first `field_count` entries of `field_list` are used, so the empty third slot of
// system_discovery is never matched or listed. Every listed field except "inherit" is required.
struct Variant {
  const char* name;
  Permission::Kind kind;
  std::array<std::string_view, 3> field_list;  // declared order; required unless "inherit"
  std::size_t field_count;

  Names fields() const { return Names(field_list.data(), field_count); }
};

// `kind_name` searches this table to write a kind back out. The names must match
// `kPermissionKinds`.
constexpr std::array<Variant, 4> kVariants = {{
    {"system_discovery", Permission::Kind::kSystemDiscovery, {"system_id", "inherit", ""}, 2},
    {"relation", Permission::Kind::kRelation, {"system_id", "relation", "actions"}, 3},
    {"operation", Permission::Kind::kOperation, {"system_id", "callable", "operation_key"}, 3},
    {"callable", Permission::Kind::kCallable, {"system_id", "callable", "actions"}, 3},
}};

bool has_field(const Variant& variant, std::string_view key) {
  for (auto f : variant.fields())
    if (f == key) return true;
  return false;
}

// Every key other than system_id, inherit and actions is read as text. The final else stores it as
// operation_key, so callers must pass only keys that `has_field` accepted for the variant.
std::expected<void, std::string> read_permission_field(Permission& p, std::string_view key,
                                                       const json::Value& value) {
  if (key == "system_id") {
    auto id = uuid(value);
    if (!id) return Failure(std::move(id.error()));
    p.system_id = std::move(*id);
  } else if (key == "inherit") {
    auto flag = boolean(value);
    if (!flag) return Failure(std::move(flag.error()));
    p.inherit = *flag;
  } else if (key == "actions") {
    auto list = texts(value);
    if (!list) return Failure(std::move(list.error()));
    p.actions = std::move(*list);
  } else {
    auto one = text(value);
    if (!one) return Failure(std::move(one.error()));
    if (key == "relation") p.relation = std::move(*one);
    else if (key == "callable") p.callable = std::move(*one);
    else p.operation_key = std::move(*one);
  }
  return {};
}

// The tag is looked up before any other member, wherever it appears, so an unknown variant is
// reported before an unknown field. A field that belongs to another variant, such as "relation" on
// an operation, is refused as unknown, and the message lists only this variant's fields.
std::expected<Permission, std::string> read_permission(const json::Value& v) {
  if (!v.is_object()) return wrong_type(v, "internally tagged enum Permission");
  const json::Value* tag = v.find("kind");
  if (!tag) return missing("kind");
  if (!tag->is_string()) return wrong_type(*tag, "variant identifier");
  const Variant* variant = nullptr;
  for (const auto& candidate : kVariants)
    if (tag->as_string() == candidate.name) variant = &candidate;
  if (!variant)
    return unknown_variant(tag->as_string(), kPermissionKinds);
  Permission p;
  p.kind = variant->kind;
  // These views point into the keys of `v`, which outlives this function call.
  std::vector<std::string_view> seen;
  for (const auto& [key, value] : v.members()) {
    if (*key == "kind") continue;
    if (!has_field(*variant, *key)) return unknown_field(*key, variant->fields());
    if (auto ok = read_permission_field(p, *key, *value); !ok) return Failure(std::move(ok.error()));
    seen.push_back(*key);
  }
  // "inherit" may be left out, in which case it keeps its default of false.
  for (auto field : variant->fields()) {
    if (field == "inherit") continue;
    if (std::find(seen.begin(), seen.end(), field) == seen.end()) return missing(field);
  }
  return p;
}

// A null origin, signup_enabled or principal leaves the optional empty, but the key still counts
// as seen. access, credential_policy and delivery_binding are copied whatever their type, and
// `validate` checks their shape later.
std::expected<void, std::string> read_intent_field(Intent& intent, std::string_view key,
                                                   const json::Value& value) {
  if (key == "application" || key == "entry") {
    auto one = text(value);
    if (!one) return Failure(std::move(one.error()));
    (key == "application" ? intent.application : intent.entry) = std::move(*one);
  } else if (key == "kind") {
    if (!value.is_string()) return wrong_type(value, "string or map");
    if (value.as_string() == "browser") intent.kind = ClientKind::kBrowser;
    else if (value.as_string() == "worker") intent.kind = ClientKind::kWorker;
    else return unknown_variant(value.as_string(), kClientKinds);
  } else if (key == "origin") {
    if (value.is_null()) return {};
    auto one = text(value);
    if (!one) return Failure(std::move(one.error()));
    intent.origin = std::move(*one);
  } else if (key == "signup_enabled") {
    if (value.is_null()) return {};
    auto flag = boolean(value);
    if (!flag) return Failure(std::move(flag.error()));
    intent.signup_enabled = *flag;
  } else if (key == "principal") {
    if (value.is_null()) return {};
    auto principal = read_principal(value);
    if (!principal) return Failure(std::move(principal.error()));
    intent.principal = std::move(*principal);
  } else if (key == "permissions") {
    // Unlike origin or principal, a null here is a type error. The first bad element ends reading.
    if (!value.is_array()) return wrong_type(value, "a sequence");
    for (const auto& element : value.as_array()) {
      auto permission = read_permission(element);
      if (!permission) return Failure(std::move(permission.error()));
      intent.permissions.push_back(std::move(*permission));
    }
  } else if (key == "access") {
    intent.access = value;
  } else if (key == "credential_policy") {
    intent.credential_policy = value;
  } else {
    // This branch is reached only for delivery_binding, because `read` lets through only the keys
    // in `kIntentFields`.
    intent.delivery_binding = value;
  }
  return {};
}

const char* kind_name(Permission::Kind kind) {
  for (const auto& variant : kVariants)
    if (variant.kind == kind) return variant.name;
  // Every Kind has an entry in `kVariants`, so this return is reached only for a value outside the
  // enum.
  return "system_discovery";
}

// ----- validation -----

constexpr std::string_view kNilUuid = "00000000-0000-0000-0000-000000000000";

// For example, "ab" is too short, "1app" starts with a digit, "My-app" has an upper-case letter,
// and "my-app_2" passes.
bool valid_application_key(std::string_view key) {
  if (key.size() < 3 || key.size() > 64) return false;
  if (key.front() < 'a' || key.front() > 'z') return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  return true;
}

// An empty list passes, which is why the callers test for non-empty actions on their own.
bool all_in(const std::vector<std::string>& actions, std::initializer_list<std::string_view> allowed) {
  for (const auto& a : actions)
    if (std::find(allowed.begin(), allowed.end(), a) == allowed.end()) return false;
  return true;
}

// The message of the permission's rule when it fails, or null.
const char* permission_fault(const Permission& p) {
  // Only the hyphenated text of the nil UUID counts as no system. `system_id` holds the text that
  // `ids::parse_uuid` returned.
  bool system = p.system_id != kNilUuid;
  switch (p.kind) {
    case Permission::Kind::kSystemDiscovery:
      return system ? nullptr : "Discovery requires an installed system UUID.";
    case Permission::Kind::kRelation:
      return system && !p.relation.empty() && !p.actions.empty() &&
                     all_in(p.actions, {"select", "insert", "update", "delete", "discover"})
                 ? nullptr
                 : "Relation permissions need an installed system UUID, relation key and explicit "
                   "select/insert/update/delete/discover actions.";
    case Permission::Kind::kOperation:
      return system && !p.callable.empty() && !p.operation_key.empty()
                 ? nullptr
                 : "Operation permissions need an installed system UUID, declared callable and "
                   "exact operation key.";
    case Permission::Kind::kCallable:
      return system && !p.callable.empty() && !p.actions.empty() &&
                     all_in(p.actions, {"execute", "discover"})
                 ? nullptr
                 : "Callable permissions require an installed system UUID, callable key and "
                   "explicit execute/discover actions.";
  }
  return nullptr;
}

// Expects `entries` to be an array, which `validate` checks just before. Elements that are not
// objects, or whose "key" is not a string, are skipped.
bool selects_entry(const json::Value& entries, std::string_view entry) {
  for (const auto& e : entries.as_array()) {
    const json::Value* key = e.is_object() ? e.find("key") : nullptr;
    if (key && key->is_string() && key->as_string() == entry) return true;
  }
  return false;
}

// Keys are matched exactly and case-sensitively, so "Token" or "access_token" is not refused.
constexpr std::array<std::string_view, 7> kSecretKeys = {
    "token", "secret", "api_key", "password", "plaintext", "private_key", "client_secret"};

}  // namespace

// Each key is checked against `kIntentFields` before its value is read, so the first offending key
// in member order is the one reported. delivery_binding keeps its default value when absent.
std::expected<Intent, std::string> read(const json::Value& value) {
  if (!value.is_object()) return wrong_type(value, "struct Intent");
  Intent intent;
  std::vector<std::string_view> seen;
  for (const auto& [key, member] : value.members()) {
    if (std::find(std::begin(kIntentFields), std::end(kIntentFields), *key) == std::end(kIntentFields))
      return unknown_field(*key, kIntentFields);
    if (auto ok = read_intent_field(intent, *key, *member); !ok) return Failure(std::move(ok.error()));
    seen.push_back(*key);
  }
  // Required keys are checked in this order. If both kind and entry are missing, the message names
  // `kind`.
  for (std::string_view required : {"application", "kind", "entry", "access", "credential_policy"})
    if (std::find(seen.begin(), seen.end(), required) == seen.end()) return missing(required);
  return intent;
}

json::Value to_json(const Principal& principal) {
  return json::Object{{"id", principal.id},
                      {"realm", principal.realm == Realm::kInstance ? "instance" : "platform"}};
}

json::Value to_json(const Permission& p) {
  // Only the variant's own fields are written. A discovery permission always gets "inherit", so
  // reading {"kind":"system_discovery","system_id":...} and writing it back adds "inherit": false.
  json::Object out{{"kind", kind_name(p.kind)}, {"system_id", p.system_id}};
  switch (p.kind) {
    case Permission::Kind::kSystemDiscovery: out["inherit"] = p.inherit; break;
    case Permission::Kind::kRelation:
      out["relation"] = p.relation;
      out["actions"] = json::Value(p.actions);
      break;
    case Permission::Kind::kOperation:
      out["callable"] = p.callable;
      out["operation_key"] = p.operation_key;
      break;
    case Permission::Kind::kCallable:
      out["callable"] = p.callable;
      out["actions"] = json::Value(p.actions);
      break;
  }
  return out;
}

json::Value to_json(const Intent& intent) {
  json::Array permissions;
  for (const auto& p : intent.permissions) permissions.push_back(to_json(p));
  // Absent optionals are written as JSON null, so the object always carries all ten keys, listed
  // here in sorted order.
  return json::Object{
      {"access", intent.access},
      {"application", intent.application},
      {"credential_policy", intent.credential_policy},
      {"delivery_binding", intent.delivery_binding},
      {"entry", intent.entry},
      {"kind", intent.kind == ClientKind::kBrowser ? "browser" : "worker"},
      {"origin", intent.origin ? json::Value(*intent.origin) : json::Value()},
      {"permissions", json::Value(std::move(permissions))},
      {"principal", intent.principal ? to_json(*intent.principal) : json::Value()},
      {"signup_enabled", intent.signup_enabled ? json::Value(*intent.signup_enabled) : json::Value()},
  };
}

CliError invalid(std::string message) {
  return CliError("auth_connect_invalid", std::move(message), 400, ExitKind::kInput);
}

// An unparsable text is reported apart from an inexact one, so that `validate` can give each its
// own message.
OriginCheck check_origin(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return OriginCheck::kUnparsable;
  bool loopback = url::is_loopback_host(parsed->host);
  // Plain http is allowed only when the host is loopback. Any other scheme is not exact, even when
  // it parses.
  if (parsed->scheme != "https" && !(parsed->scheme == "http" && loopback))
    return OriginCheck::kNotExact;
  // The raw text must equal the serialised origin, so any extra path, query, fragment or trailing
  // slash makes it not exact.
  return text == parsed->origin() ? OriginCheck::kExact : OriginCheck::kNotExact;
}

// The rules depend on their order. The origin checks assume kind and origin are already paired,
// and entry selection assumes the entries array was bounded just before.
Result<void> validate(const Intent& intent) {
  if (!valid_application_key(intent.application))
    return fail(invalid("Application must be 3\u201364 lowercase letters/digits/_/-, starting with a letter."));
  // Comparing two booleans expresses both rules at once: a browser must have an origin, and a
  // worker must not.
  if ((intent.kind == ClientKind::kBrowser) != intent.origin.has_value())
    return fail(invalid("Browser setup requires origin; worker setup must omit origin. Do not spoof "
                        "browser origins for workers."));
  if (intent.origin) {
    OriginCheck origin = check_origin(*intent.origin);
    if (origin == OriginCheck::kUnparsable) return fail(invalid("Provide an exact browser origin."));
    if (origin == OriginCheck::kNotExact)
      return fail(invalid("Use an exact HTTPS origin (HTTP only for loopback), without path, "
                          "credentials, query, fragment or trailing slash."));
  }
  const json::Value* entries = intent.access.is_object() ? intent.access.find("entries") : nullptr;
  // Between 1 and 64 entries are accepted. An access value that is not an object, or has no array
  // at "entries", fails the same way.
  if (!entries || !entries->is_array() || entries->size() < 1 || entries->size() > 64)
    return fail(invalid("Provide a bounded access envelope with entries; use help connect-app."));
  if (!selects_entry(*entries, intent.entry))
    return fail(invalid("The SDK entry must select one of the authored access entries."));
  if (!intent.credential_policy.is_object() ||
      !(intent.delivery_binding.is_null() || intent.delivery_binding.is_object()))
    return fail(invalid("Credential policy and public delivery binding must be objects."));
  // A principal may be given without permissions. Only permissions make it required.
  if (!intent.permissions.empty() && !intent.principal)
    return fail(invalid("Domain permissions require an existing principal (realm and UUID). Enroll "
                        "the account through native Auth first; never invent a principal or system "
                        "type."));
  if (intent.principal && intent.principal->id == kNilUuid)
    return fail(invalid("Principal UUID must be nonzero; Core will verify its existence."));
  for (const auto& permission : intent.permissions)
    if (const char* fault = permission_fault(permission)) return fail(invalid(fault));
  // The keys that `to_json` writes itself are fixed and never credential names, so in practice
  // this refuses keys inside access, credential_policy and delivery_binding.
  return reject_secrets(to_json(intent));
}

Result<void> reject_secrets(const json::Value& value) {
  // Arrays and objects are searched at every depth. Each key is tested before its value is
  // descended into, and scalars always pass.
  if (value.is_array()) {
    for (const auto& element : value.as_array())
      if (auto ok = reject_secrets(element); !ok) return ok;
    return {};
  }
  if (!value.is_object()) return {};
  for (const auto& [key, member] : value.members()) {
    if (std::find(kSecretKeys.begin(), kSecretKeys.end(), *key) != kSecretKeys.end())
      return fail(invalid("Connect artifacts must not contain credentials; use the dedicated secret "
                          "binding or Auth flow."));
    if (auto ok = reject_secrets(*member); !ok) return ok;
  }
  return {};
}

}  // namespace velmora::auth_connect_intent
