#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

// The connect intent: the credential-free description of one application to connect to the
// Auth service of a branch, as the user writes it (the body of `connect prepare` and
// `revise`) and as the journal keeps it ("intent.json").
//
// Reading checks shapes and types only, and its refusals read like the JSON reader's own
// messages ("missing field `entry`"); `validate` then checks the values, rule by rule.
namespace velmora::auth_connect_intent {

enum class ClientKind : std::uint8_t { kBrowser, kWorker };
enum class Realm : std::uint8_t { kInstance, kPlatform };

struct Principal {
  Realm realm = Realm::kInstance;
  std::string id;  // canonical UUID text
};

struct Permission {
  enum class Kind : std::uint8_t { kSystemDiscovery, kRelation, kOperation, kCallable };
  Kind kind = Kind::kSystemDiscovery;
  std::string system_id;              // canonical UUID text
  bool inherit = false;               // system_discovery
  std::string relation;               // relation
  std::string callable;               // operation, callable
  std::string operation_key;          // operation
  std::vector<std::string> actions;   // relation, callable
};

struct Intent {
  std::string application;
  ClientKind kind = ClientKind::kBrowser;
  std::optional<std::string> origin;
  std::string entry;
  json::Value access;             // the access envelope, verbatim
  json::Value credential_policy;  // verbatim
  std::optional<bool> signup_enabled;
  json::Value delivery_binding;  // null when not stated
  std::vector<Permission> permissions;
  std::optional<Principal> principal;
};

// The intent a JSON value describes, or the text of the first problem.
std::expected<Intent, std::string> read(const json::Value& value);

// The intent as a generic object: all ten keys, sorted; none written as null.
json::Value to_json(const Intent& intent);
json::Value to_json(const Principal& principal);
json::Value to_json(const Permission& permission);

// "auth_connect_invalid" with the message, 400, exit kind 2, no details: the one error of the
// connect workflow's own checks.
CliError invalid(std::string message);

// The first rule of the intent that fails, in a fixed order; nothing is read or sent.
Result<void> validate(const Intent& intent);

// Refuses a credential-named key ("token", "secret", "api_key", "password", "plaintext",
// "private_key", "client_secret") anywhere in the value; values are never looked at.
Result<void> reject_secrets(const json::Value& value);

// How a text stands as a web origin that a browser or the SDK may use.
enum class OriginCheck : std::uint8_t {
  kExact,       // https, or http on loopback, written exactly as its origin serialises
  kUnparsable,  // not an absolute URL
  kNotExact,    // another scheme, plain http elsewhere, or anything beyond the origin
};
OriginCheck check_origin(std::string_view text);

}  // namespace velmora::auth_connect_intent
