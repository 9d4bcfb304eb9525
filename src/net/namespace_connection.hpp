#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "net/runtime.hpp"
#include "net/url.hpp"

// A namespace that the session's instance publishes, fetched once per invocation when
// "--namespace" selects it: the branch identity its routes serve, the requests it allows and
// the evidence that identifies the publication. Core admissions and interactions follow it;
// every other request goes to the profile's base URL as usual.
namespace velmora::namespace_connection {

inline constexpr std::string_view kDescriptorSchema = "velmora.namespace.connections.v1";

// The namespace, the accepted HTTPS origins and the pinned routes of an invocation, checked
// while the runtime loads (namespace_selection::from_cli).
using Selection = runtime::NamespaceSelection;

// {"namespace", "origins", "routes"}, in this order.
json::Value selection_json(const Selection& selection);

// The identity of one branch incarnation: four canonical UUID texts.
struct Identity {
  std::string instance_id;
  std::string branch_id;
  std::string lineage_id;
  std::string incarnation_id;

  // An object with the four string members (others ignored) or an array of four strings in
  // this order; every text must already be a canonical, non-nil UUID. Otherwise none.
  static std::optional<Identity> decode(const json::Value& value);
  // {"instance_id", "branch_id", "lineage_id", "incarnation_id"}, in this order.
  json::Value to_json() const;

  friend bool operator==(const Identity&, const Identity&) = default;
};

// One request a published route allows.
struct Route {
  std::string method;
  url::Url url;  // the published template: an HTTPS origin and literal or ":name" segments
  std::optional<json::Value> capability;  // the exact operation identity it is limited to
  bool platform_identity_proof = false;   // the platform's identity-proof admission
};

struct Connection {
  Identity identity;
  std::vector<Route> routes;
  json::Value evidence;  // mixed into the key of cached admission grants

  // Checks a published descriptor (the answer's "data") against the selection and the
  // resolved session: its instance and branch ids, the platform path of its target ending in
  // "/", and the version the platform identity-proof group must carry. Sends nothing.
  // "namespace_descriptor_invalid" for a broken rule, "namespace_route_unpublished" when
  // nothing usable serves the session's branch.
  static Result<Connection> parse(const json::Value& descriptor, const Selection& selection,
                                  std::string_view session_instance_id,
                                  std::string_view session_branch_id, std::string_view base_path,
                                  std::string_view expected_group_version);

  // A Core credential must name exactly the published identity ("namespace_target_mismatch").
  Result<void> validate_identity(const std::optional<Identity>& identity) const;
  // The URL of the one published platform identity-proof route for the admission path.
  Result<url::Url> admission_destination(std::string_view admission_path) const;
  // The published URL of one Core interaction request: the matching route's origin with the
  // request's path, after the credential's identity is checked.
  Result<url::Url> destination(const std::optional<Identity>& identity, std::string_view method,
                               const url::Url& request_url, const json::Value& body) const;

  // The URLs of every published route (the origins Core requests may go to).
  std::vector<url::Url> route_urls() const;
};

// Fetches and checks the selected namespace's descriptor, once per invocation, and keeps the
// connection in the runtime. Without a selection, or with a connection already kept, it does
// nothing. Resolves the CLI session first (one more GET of it).
Result<void> prepare(runtime::Runtime& rt);

// ----- text checks shared with the selection -----

// The canonical (lower-case, hyphenated) text of a UUID written hyphenated, as 32 digits, in
// braces or as a URN, digits in either case; none for anything else and for the nil UUID.
std::optional<std::string> identifier(std::string_view text);
// An HTTPS origin ("https://host[:port]", path "/" at most, nothing else), parsed; its
// ASCII serialisation is `origin()` of the result. "namespace_selection_invalid" otherwise.
Result<url::Url> origin(std::string_view text);
// True for a string "sha256:" followed by 64 lower-case hexadecimal digits.
bool fingerprint(const json::Value* value);
// False for a path or template holding "#", "*", "?", "\", "{", "}", an escaped "/", "\" or
// "." in any case, or a "." or ".." segment.
bool safe_path(std::string_view text);

// ----- errors -----

// "namespace_selection_invalid" (400, kind 1).
CliError selection_invalid();
// "namespace_descriptor_invalid" (502, kind 5).
CliError invalid_descriptor();
// "namespace_route_unpublished" (400, kind 1).
CliError route_unpublished();

// The pieces of the descriptor reader, each failing with "namespace_descriptor_invalid".
namespace descriptor {

// The value must be an array of at most `limit` elements.
Result<const json::Array*> bounded_array(const json::Value* value, std::size_t limit);
// The member must be a string that `identifier` accepts; gives the canonical text.
Result<std::string> id_field(const json::Value& object, std::string_view key);
// Checks the capability of an exact-operation route; gives a copy of its "identity" object.
Result<json::Value> exact_capability(const json::Value* capability);
// Every non-empty segment is a literal without ":" or a ":name" parameter (a letter or "_",
// then letters, digits and "_").
bool valid_segments(std::string_view path);

}  // namespace descriptor

}  // namespace velmora::namespace_connection
