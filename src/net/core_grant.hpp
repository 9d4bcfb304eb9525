#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/secret.hpp"
#include "core/system.hpp"
#include "net/api_envelope.hpp"
#include "net/http.hpp"
#include "net/namespace_connection.hpp"
#include "net/runtime.hpp"
#include "net/url.hpp"

// Core admission grants: before an interaction the platform admits the caller to one channel
// and lane of the session's branch and answers with a short-lived bearer token for that
// branch's Core endpoint. Grants are cached per profile in the state file under a key that
// digests everything they depend on, and reused while more than 30 seconds of life remain.
namespace velmora::core_grant {

// A grant as one interaction uses it.
struct Grant {
  std::string base_url;   // the Core endpoint
  std::string branch_id;  // "/target/identity/branch_id", a UUID text
  std::string cache_key;
  std::optional<namespace_connection::Identity> identity;  // the exact branch incarnation
  std::optional<json::Value> projection;                   // who was admitted, when complete
  secret::Secret token;
};

// A Core admission posted to a published namespace route: the absolute admission URL must
// have the origin of one of the published routes; under the internal origin override it is
// moved to the loopback origin and names its own origin in "x-velmora-internal-origin".
Result<api_envelope::ApiEnvelope> post_admission(const http::HttpClient& client,
                                                 request_context::RequestContext& context,
                                                 const url::Url& admission_url,
                                                 const std::vector<url::Url>& published_routes,
                                                 const secret::Secret& token,
                                                 const json::Value& body);

// "core_grant_invalid" with the message (502, kind 5).
CliError invalid(std::string message);

// Whole Unix seconds of the system's wall clock.
std::int64_t now(const system::System& sys);

// The 64 lower-case hexadecimal digits of the SHA-256 of the key array: profile, base URL,
// session, admission body and stored CLI token (and, with a namespace connection, its
// evidence). Fails first with the stored token's errors ("auth_required").
Result<std::string> cache_key(runtime::Runtime& rt, const json::Value& admission_body);

// A usable grant from a record: "expires_at" an integer more than 30 s after `now`, a UUID
// branch id under "/target/identity", a string "token" and "base_url". Otherwise none.
std::optional<Grant> decode(const json::Value& record, std::string cache_key, std::int64_t now);

// {"actor_id", "permission_version", "token_version", "policy_revision", "target": {...}}
// from the record's claims and target, or none when any of them is missing.
std::optional<json::Value> principal_projection(const json::Value& record);

// True when the newer record shows that the stored one no longer holds.
bool contradicted_admission(const json::Value& stored, const json::Value& newer);

// A usable grant for the admission body: the cached one, else a new admission checked against
// the selected session and stored in the profile's cache.
Result<Grant> acquire(runtime::Runtime& rt, const json::Value& admission_body);

// Removes the grant's cache entry (the state file is rewritten even when it was gone).
Result<void> discard(runtime::Runtime& rt, const Grant& grant);

// Removes every cached grant stored with this "--session" name.
Result<void> remove_session(runtime::Runtime& rt, std::string_view session);

// A fresh admission on the "disclosure" channel, "read" lane, that never answers from the
// cache: {"principal": projection}. The token is never part of the result.
Result<json::Value> current_principal(runtime::Runtime& rt);

}  // namespace velmora::core_grant
