/*
 * Builds the bundle document that connects an application to the Auth system, from a validated
 * intent and the branch's installed systems. The Auth system and every system a permission names
 * become requirements pinned to their installed fingerprints. The principal's permissions become a
 * declared role, one assignment, grants and exec entries. If no application exists yet, the bundle
 * carries a website dataset that creates it. An existing application is never changed: it must
 * already match the intent, or the build fails. Every call draws fresh UUIDs, so two builds of the
 * same intent differ in their ids.
 */
#include "branch/auth/connect/auth_connect_bundle.hpp"

#include <algorithm>

#include "core/ids.hpp"

namespace velmora::auth_connect_bundle {

namespace {

using auth_connect_intent::ClientKind;
using auth_connect_intent::Intent;
using auth_connect_intent::invalid;
using auth_connect_intent::Permission;

CliError missing_system() {
  return invalid("A required system is not installed at an exact disclosed release. Inspect branch "
                 "composition show; install it separately before connecting.");
}

CliError policy_differs() {
  return invalid("Existing application policy differs. It was not overwritten or adopted. Use its "
                 "owning bundle successor or supported settings update, then prepare again.");
}

// Any kind other than `kBrowser` maps to "confidential_server"; `check_existing` uses the same
// mapping to compare the stored type.
const char* application_type(ClientKind kind) {
  return kind == ClientKind::kBrowser ? "public_browser" : "confidential_server";
}

// Each word becomes a text literal element. For example, {"GET", "POST"} gives {"elements": [text
// literal GET, text literal POST], "kind": "array"}.
json::Value text_array(std::initializer_list<const char*> words) {
  json::Array elements;
  for (const char* w : words) elements.push_back(literal("text", w));
  return json::Object{{"elements", json::Value(std::move(elements))}, {"kind", "array"}};
}

// Points into the dependency keyed "auth", which `build` always adds to the requirements.
json::Value relation(const char* key) { return json::Object{{"dependency", "auth"}, {"key", key}}; }

// The website dataset of a new application: its application record and, for a browser, the
// record of its origin.
json::Value website_dataset(const Intent& intent) {
  // One id is drawn and shared, so the origin record's "application_id" refers to the application
  // record built here.
  const std::string application_id = new_uuid();
  // A missing delivery binding becomes an empty object and a missing signup flag becomes false.
  // The application name fills both "application_key" and "display_name".
  json::Object values{
      {"allowed_access", literal("json", intent.access)},
      {"application_key", literal("text", intent.application)},
      {"application_type", literal("text", application_type(intent.kind))},
      {"credential_policy", literal("json", intent.credential_policy)},
      {"default_access", literal("json", intent.access)},
      {"delivery_binding",
       literal("json", intent.delivery_binding.is_null() ? json::Value::object() : intent.delivery_binding)},
      {"display_name", literal("text", intent.application)},
      {"id", literal("uuid", application_id)},
      {"signup_enabled", literal("boolean", intent.signup_enabled.value_or(false))},
  };
  json::Object records{
      {"application", json::Object{{"identity", "application_pkey"},
                                   {"relation", relation("application")},
                                   {"values", std::move(values)}}},
  };
  // The origin record is added whenever the intent has an origin, with a fixed list of allowed
  // headers and methods.
  if (intent.origin) {
    json::Object origin_values{
        {"allowed_headers",
         text_array({"authorization", "content-type", "x-velmora-auth-application", "x-request-id"})},
        {"allowed_methods", text_array({"GET", "POST", "OPTIONS"})},
        {"application_id", literal("uuid", application_id)},
        {"id", literal("uuid", new_uuid())},
        {"origin", literal("text", *intent.origin)},
    };
    records["origin"] = json::Object{{"identity", "application_origin_pkey"},
                                     {"relation", relation("application_origin")},
                                     {"values", std::move(origin_values)}};
  }
  return json::Object{{"behavior", "reconcile"},
                      {"ownership", json::Object{{"kind", "manage"}, {"scope", "fields"}}},
                      {"purpose", "general"},
                      {"records", std::move(records)}};
}

// A missing key yields a reference to one static null value, so callers can compare with `==`
// without checking for absence first.
const json::Value& member_or_null(const json::Value& object, std::string_view key) {
  static const json::Value kNull;
  const json::Value* v = object.find(key);
  return v ? *v : kNull;
}

bool is_text(const json::Value& v, std::string_view text) { return v.is_string() && v.as_string() == text; }

// An existing application may be reused only when it already is what the intent describes.
Result<void> check_existing(const Intent& intent, const json::Value& existing) {
  const json::Value& app = member_or_null(existing, "application");
  // Every field must match, with these exceptions: the delivery binding is compared only when the
  // intent gives one, and the signup flag only when the intent sets it. For example, an intent
  // without a signup flag accepts an application with signup true. Both access fields must equal
  // the intent's access.
  bool same = is_text(member_or_null(app, "status"), "active") &&
              is_text(member_or_null(app, "application_type"), application_type(intent.kind)) &&
              member_or_null(app, "credential_policy") == intent.credential_policy &&
              (intent.delivery_binding.is_null() ||
               member_or_null(app, "delivery_binding") == intent.delivery_binding) &&
              (!intent.signup_enabled ||
               (member_or_null(app, "signup_enabled").is_bool() &&
                member_or_null(app, "signup_enabled").as_bool() == *intent.signup_enabled)) &&
              member_or_null(app, "allowed_access") == intent.access &&
              member_or_null(app, "default_access") == intent.access;
  if (same && intent.kind == ClientKind::kBrowser) {
    const json::Value& origins = member_or_null(existing, "origins");
    // A browser client also needs at least one origin entry that has the intent's exact origin
    // text and is "active".
    same = origins.is_array() &&
           std::any_of(origins.as_array().begin(), origins.as_array().end(), [&](const json::Value& o) {
             return o.is_object() && is_text(member_or_null(o, "origin"), *intent.origin) &&
                    is_text(member_or_null(o, "status"), "active");
           });
  }
  // A mismatch fails the whole build; nothing is adopted partially.
  if (!same) return fail(policy_differs());
  return {};
}

// The highest lane any access entry asks for.
std::string max_lane(const json::Value& access) {
  bool write = false;
  // Entries without a string "lane" are skipped. The first "privileged" returns at once; otherwise
  // any "write" wins over the default "read". For example, lanes [read, write] give "write".
  for (const auto& entry : access.find("entries")->as_array()) {
    const json::Value* lane = entry.is_object() ? entry.find("lane") : nullptr;
    if (!lane || !lane->is_string()) continue;
    if (lane->as_string() == "privileged") return "privileged";
    if (lane->as_string() == "write") write = true;
  }
  return write ? "write" : "read";
}

// Drops every '-' and keeps the other characters, so "12-ab-3" becomes "12ab3".
std::string hex_of(std::string_view uuid) {
  std::string out;
  for (char c : uuid)
    if (c != '-') out += c;
  return out;
}

json::Value grant(const std::string& action, json::Value resource, const json::Value& subject) {
  return json::Object{{"action", action}, {"ownership", "manage"}, {"resource", std::move(resource)},
                      {"subject", subject}};
}

// The role, assignment, grants and exec entries of the principal's permissions, and the
// requirement of each permission's system.
Result<void> add_permissions(const Intent& intent, const json::Value& installed, json::Object& config,
                             json::Object& requirements) {
  const auto& principal = *intent.principal;
  // For example, application "shop" and principal id "12-ab" give the role "client_shop_12ab",
  // which the assignment and every grant subject refer to.
  const std::string role = "client_" + intent.application + "_" + hex_of(principal.id);
  const json::Value subject =
      json::Object{{"kind", "role"}, {"role", json::Object{{"key", role}, {"kind", "declared"}}}};
  config["roles"].set(role, json::Object{{"description", "Explicit connect-app permissions"},
                                         {"max_execution_lane", max_lane(intent.access)},
                                         {"name", intent.application + " client"},
                                         {"ownership", "manage"}});
  // The single assignment key "client" binds the principal to the declared role; any realm other
  // than instance is written as "platform".
  config["assignments"].set(
      "client",
      json::Object{{"ownership", "manage"},
                   {"principal",
                    json::Object{{"id", principal.id},
                                 {"kind", "existing"},
                                 {"realm", principal.realm == auth_connect_intent::Realm::kInstance
                                               ? "instance"
                                               : "platform"}}},
                   {"role", json::Object{{"key", role}, {"kind", "declared"}}}});
  // Each permission at index i gets its own dependency "domain_i" and grant keys
  // "permission_i_<action>", even when two permissions name the same system. A missing system
  // aborts the whole build.
  for (std::size_t i = 0; i < intent.permissions.size(); ++i) {
    const Permission& p = intent.permissions[i];
    const std::string n = std::to_string(i);
    const std::string dependency = "domain_" + n;
    auto required = requirement(installed, p.system_id);
    if (!required) return fail(std::move(required.error()));
    requirements[dependency] = std::move(*required);
    const std::string prefix = "permission_" + n + "_";
    json::Value& grants = config["grants"];
    switch (p.kind) {
      // Only discovery grants carry the permission's `inherit` flag, and their resource is the
      // system dependency itself.
      case Permission::Kind::kSystemDiscovery:
        grants.set(prefix + "discover",
                   json::Object{{"action", "discover"},
                                {"inherit", p.inherit},
                                {"ownership", "manage"},
                                {"resource", json::Object{{"kind", "system"}, {"system", dependency}}},
                                {"subject", subject}});
        break;
      case Permission::Kind::kRelation:
        for (const auto& action : p.actions)
          grants.set(prefix + action,
                     grant(action,
                           json::Object{{"kind", "relation"},
                                        {"relation", json::Object{{"dependency", dependency},
                                                                  {"key", p.relation}}}},
                           subject));
        break;
      case Permission::Kind::kCallable:
        for (const auto& action : p.actions)
          grants.set(prefix + action,
                     grant(action,
                           json::Object{{"callable", json::Object{{"dependency", dependency},
                                                                  {"key", p.callable}}},
                                        {"kind", "callable"}},
                           subject));
        break;
      // An operation permission declares an exec entry "operation_i" for its callable and grants
      // both "discover" and "invoke" on that entry.
      case Permission::Kind::kOperation: {
        const std::string operation = "operation_" + n;
        for (const char* action : {"discover", "invoke"})
          grants.set(prefix + action,
                     grant(action, json::Object{{"key", operation}, {"kind", "operation"}}, subject));
        config["exec"].set(operation,
                           json::Object{{"callable", json::Object{{"dependency", dependency},
                                                                  {"key", p.callable}}},
                                        {"operation_key", p.operation_key},
                                        {"ownership", "manage"}});
        break;
      }
    }
  }
  return {};
}

}  // namespace

// Gives {"kind": "literal", "value": {"kind": kind, "value": value}}, the typed-literal form the
// dataset values and array elements use.
json::Value literal(std::string_view kind, json::Value value) {
  return json::Object{{"kind", "literal"},
                      {"value", json::Object{{"kind", std::string(kind)}, {"value", std::move(value)}}}};
}

Result<json::Value> requirement(const json::Value& installed_systems, std::string_view system_id) {
  const json::Value* system = installed_systems.is_object() ? installed_systems.find(system_id) : nullptr;
  const json::Value* fingerprint = system && system->is_object() ? system->find("fingerprint") : nullptr;
  // A requirement exists only for a system installed at a fingerprint of exactly 71 characters
  // that starts with "sha256:", 64 characters after the 7-character prefix. Anything else,
  // including a non-object map, gives `missing_system`.
  if (!fingerprint || !fingerprint->is_string() || fingerprint->as_string().size() != 71 ||
      !fingerprint->as_string().starts_with("sha256:"))
    return fail(missing_system());
  return json::Value(json::Object{{"release", *fingerprint}, {"system_id", std::string(system_id)}});
}

Result<json::Value> build(const Intent& intent, std::string_view owner,
                          const json::Value& installed_systems, const json::Value* existing) {
  // The intent is validated before any installed system is looked up, so an invalid intent reports
  // its own error first.
  if (auto valid = auth_connect_intent::validate(intent); !valid) return fail(std::move(valid.error()));
  json::Object requirements;
  auto auth = requirement(installed_systems, kAuthSystemId);
  if (!auth) return fail(std::move(auth.error()));
  requirements["auth"] = std::move(*auth);
  json::Object config{{"assignments", json::Value::object()}, {"exec", json::Value::object()},
                      {"grants", json::Value::object()}, {"roles", json::Value::object()}};
  // Roles, assignments, grants and exec stay empty objects unless the intent has both a principal
  // and at least one permission.
  if (intent.principal && !intent.permissions.empty())
    if (auto added = add_permissions(intent, installed_systems, config, requirements); !added)
      return fail(std::move(added.error()));
  json::Object datasets;
  json::Array verified;
  // With an existing application the bundle has no datasets and nothing to verify; otherwise it
  // carries the "website" dataset and lists it for verification.
  if (existing) {
    if (auto same = check_existing(intent, *existing); !same) return fail(std::move(same.error()));
  } else {
    datasets["website"] = website_dataset(intent);
    verified.push_back("website");
  }
  std::string key = intent.application;
  // Hyphens become underscores before the suffix is added, so "my-app" gives the bundle key
  // "my_app_connect". The version is always "1.0.0".
  std::replace(key.begin(), key.end(), '-', '_');
  return json::Value(json::Object{
      {"bundle", json::Object{{"configuration", std::move(config)},
                              {"datasets", std::move(datasets)},
                              {"id", new_uuid()},
                              {"key", key + "_connect"},
                              {"requirements", std::move(requirements)},
                              {"version", "1.0.0"}}},
      {"format", "velmora.bundle/v1"},
      {"owner", std::string(owner)},
      {"verification", json::Object{{"datasets", json::Value(std::move(verified))}}},
  });
}

}  // namespace velmora::auth_connect_bundle
