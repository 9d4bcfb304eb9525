/*
 * Obtains Core admission grants and caches them in the profile's state. `acquire` hashes the
 * profile, base URL, session, admission body and token (plus any namespace evidence) into a cache
 * key. A cached record under that key is reused when it decodes and still has enough life left.
 * Otherwise the CLI session is resolved, the admission is posted (directly or through the
 * namespace connection's route), and the answer is decoded, checked against the session and stored
 * raw under the key. `discard` and `remove_session` drop cached records. `current_principal`
 * forces a new admission and returns the principal projection.
 */
#include "net/core_grant.hpp"

#include <chrono>
#include <initializer_list>

#include "core/crypto.hpp"
#include "core/ids.hpp"
#include "core/state.hpp"
#include "net/cli_session.hpp"
#include "net/core_transport.hpp"
#include "net/http.hpp"
#include "net/internal_api.hpp"
#include "net/request_context.hpp"
#include "net/transport.hpp"

namespace velmora::core_grant {

namespace {

// Walks nested objects key by key and gives nullptr at the first missing one; an empty path gives
// the root itself.
const json::Value* at(const json::Value& root, std::initializer_list<std::string_view> path) {
  const json::Value* v = &root;
  for (std::string_view key : path) {
    v = v->find(key);
    if (!v) return nullptr;
  }
  return v;
}

const std::string* text_at(const json::Value& root, std::initializer_list<std::string_view> path) {
  const json::Value* v = at(root, path);
  return v && v->is_string() ? &v->as_string() : nullptr;
}

// The admission path below the session's space, or its instance (and branch).
Result<std::string> admission_path(const runtime::Runtime& rt) {
  // A space selected by the session takes precedence; otherwise an error from `selected_target` is
  // passed through.
  if (auto space = rt.selected_space()) return transport::space_path(*space, "core/interaction");
  auto target = rt.selected_target();
  if (!target) return fail(std::move(target.error()));
  return transport::selected_instance_path(*target, "core/interaction");
}

// Posts the admission body, through the published identity-proof route when the invocation
// follows a namespace connection; gives the answer's "data".
Result<json::Value> admit(runtime::Runtime& rt, const json::Value& admission_body) {
  // The path, token and client are all obtained before anything is sent.
  auto path = admission_path(rt);
  if (!path) return fail(std::move(path.error()));
  auto token = transport::cli_bearer(rt);
  if (!token) return fail(std::move(token.error()));
  auto client = request_context::http_client(rt);
  if (!client) return fail(std::move(client.error()));

  Result<api_envelope::ApiEnvelope> answer;
  if (const auto& connection = rt.namespace_connection) {
    auto destination = connection->admission_destination(*path);
    if (!destination) return fail(std::move(destination.error()));
    answer = post_admission(*client, rt, *destination, connection->route_urls(), *token, admission_body);
  } else {
    answer = client->post_json(rt, *path, &*token, admission_body);
  }
  if (!answer) return fail(std::move(answer.error()));
  return std::move(*answer).into_data();
}

// The new grant must be for the session's instance and branch, and its endpoint acceptable.
Result<void> check_against_session(const runtime::Runtime& rt, const Grant& grant,
                                   const json::Value& record) {
  // Both an error and an absent scope fail; `org_id` is bound here but never compared.
  auto scope = rt.optional_selected_scope();
  if (!scope) return fail(std::move(scope.error()));
  if (!*scope) return fail(invalid("Selected session scope is missing"));
  const auto& [org_id, instance_id, branch_id] = **scope;
  const std::string* record_instance = text_at(record, {"target", "identity", "instance_id"});
  // The branch comes from the grant and the instance from the same record's target identity; both
  // must equal the session's scope.
  if (grant.branch_id != branch_id || !record_instance || *record_instance != instance_id)
    return fail(invalid("Core admission target differs from the selected session"));
  // With a namespace connection, the identity check takes the place of the base-URL check.
  if (rt.namespace_connection) return rt.namespace_connection->validate_identity(grant.identity);
  auto endpoint = core_transport::validate_base_url(grant.base_url);
  if (!endpoint) return fail(std::move(endpoint.error()));
  return {};
}

}  // namespace

Result<api_envelope::ApiEnvelope> post_admission(const http::HttpClient& client,
                                                 request_context::RequestContext& context,
                                                 const url::Url& admission_url,
                                                 const std::vector<url::Url>& published_routes,
                                                 const secret::Secret& token,
                                                 const json::Value& body) {
  // The route picks the URL actually posted and an optional internal origin from the admission
  // URL, the client's base URL, the published routes and the environment.
  auto routed = internal_api::request_route(admission_url, client.base_url(), &published_routes,
                                            client.connection().environment());
  if (!routed) return fail(std::move(routed.error()));
  auto answer = client.exchange(context, http::Method::kPost, std::move(routed->url), &token, body,
                                {}, std::move(routed->internal_origin));
  if (!answer) return fail(std::move(answer.error()));
  return api_envelope::ApiEnvelope::decode(answer->status, answer->body);
}

CliError invalid(std::string message) {
  return CliError("core_grant_invalid", std::move(message), 502, ExitKind::kRemote);
}

// Whole seconds since the epoch, truncated toward zero.
std::int64_t now(const system::System& sys) {
  return std::chrono::duration_cast<std::chrono::seconds>(sys.now().time_since_epoch()).count();
}

Result<std::string> cache_key(runtime::Runtime& rt, const json::Value& admission_body) {
  auto token = transport::cli_bearer(rt);
  if (!token) return fail(std::move(token.error()));

  // The key array is written by hand so that the token is copied once, into a buffer that is
  // large enough never to move, and wiped after hashing.
  const bool routed = rt.namespace_connection != nullptr;
  // Without a namespace connection the text is
  // ["core_grant_v1",profile,base_url,session,body,token]. With one, that array is wrapped as
  // ["core_grant_namespace_v1",[...same...],evidence], so the suffix closes one or two arrays. The
  // key is the 64-character hex SHA-256 of this text.
  std::string prefix = routed ? "[\"core_grant_namespace_v1\",[\"core_grant_v1\"," : "[\"core_grant_v1\",";
  json::write_string(rt.profile, prefix);
  prefix += ',';
  json::write_string(rt.base_url, prefix);
  prefix += ',';
  // A run without a session writes null, so it never shares a key with a session named by some
  // text.
  if (rt.session) {
    json::write_string(*rt.session, prefix);
  } else {
    prefix += "null";
  }
  prefix += ',';
  json::write_compact(admission_body, prefix);
  prefix += ',';
  std::string suffix = "]";
  if (routed) {
    suffix += ',';
    json::write_compact(rt.namespace_connection->evidence, suffix);
    suffix += ']';
  }

  std::string text;
  // Every byte of the token escapes to at most six ("\u00XX").
  text.reserve(prefix.size() + 2 + token->size() * 6 + suffix.size());
  text += prefix;
  json::write_string(token->expose(), text);
  text += suffix;
  auto digest = crypto::sha256(text);
  // The copy is wiped before the digest result is checked, so it is cleared on failure too.
  secret::wipe(text);
  if (!digest) return fail(std::move(digest.error()));
  return crypto::to_hex(*digest);
}

// Gives nullopt rather than an error, so a bad record reads as a cache miss. "expires_at" must be
// an integer strictly above `now_seconds + kGrantMinLifeSeconds`, so an expiry equal to that sum
// is already refused. The branch id must parse as a UUID, and the token and "base_url" must be
// strings.
std::optional<Grant> decode(const json::Value& record, std::string key, std::int64_t now_seconds) {
  const json::Value* expires_at = record.find("expires_at");
  if (!expires_at || !expires_at->is_number()) return std::nullopt;
  auto expiry = expires_at->as_i64();
  if (!expiry || !(now_seconds + state::kGrantMinLifeSeconds < *expiry)) return std::nullopt;
  const std::string* branch_id = text_at(record, {"target", "identity", "branch_id"});
  if (!branch_id || !ids::parse_uuid(*branch_id)) return std::nullopt;
  const json::Value* token = record.find("token");
  const std::string* base_url = text_at(record, {"base_url"});
  if (!token || !token->is_string() || !base_url) return std::nullopt;

  Grant grant;
  grant.base_url = *base_url;
  grant.branch_id = *branch_id;
  grant.cache_key = std::move(key);
  // The identity is decoded only when present; the projection may be absent without rejecting the
  // grant.
  if (const json::Value* identity = at(record, {"target", "identity"}))
    grant.identity = namespace_connection::Identity::decode(*identity);
  grant.projection = principal_projection(record);
  grant.token = secret::Secret(token->as_string());
  return grant;
}

// Needs a UUID actor, non-zero permission and token versions, and a policy revision (zero
// allowed). It also needs all eight identity and target fields, copied whatever their JSON type.
// Any miss gives nullopt.
std::optional<json::Value> principal_projection(const json::Value& record) {
  const json::Value* claims = record.find("claims");
  if (!claims) return std::nullopt;
  const std::string* actor = text_at(*claims, {"actor_id"});
  if (!actor || !ids::parse_uuid(*actor)) return std::nullopt;
  auto unsigned_claim = [&](std::string_view key) -> std::optional<std::uint64_t> {
    const json::Value* v = claims->find(key);
    return v && v->is_number() ? v->as_u64() : std::nullopt;
  };
  auto permission_version = unsigned_claim("permission_version");
  auto token_version = unsigned_claim("token_version");
  auto policy_revision = unsigned_claim("policy_revision");
  if (!permission_version || *permission_version == 0 || !token_version || *token_version == 0 ||
      !policy_revision)
    return std::nullopt;

  const json::Value* target = record.find("target");
  const json::Value* identity = target ? target->find("identity") : nullptr;
  if (!identity) return std::nullopt;
  json::Object identity_out;
  for (std::string_view key : {"instance_id", "branch_id", "lineage_id", "incarnation_id"}) {
    const json::Value* v = identity->find(key);
    if (!v) return std::nullopt;
    identity_out.emplace(key, *v);
  }
  json::Object target_out;
  target_out.emplace("identity", json::Value(std::move(identity_out)));
  for (std::string_view key : {"branch_key", "endpoint_id", "endpoint_key", "endpoint_generation"}) {
    const json::Value* v = target->find(key);
    if (!v) return std::nullopt;
    target_out.emplace(key, *v);
  }

  json::Object projection;
  projection.emplace("actor_id", *actor);
  projection.emplace("permission_version", *permission_version);
  projection.emplace("token_version", *token_version);
  projection.emplace("policy_revision", *policy_revision);
  projection.emplace("target", json::Value(std::move(target_out)));
  return json::Value(std::move(projection));
}

bool contradicted_admission(const json::Value& stored, const json::Value& newer) {
  return state::contradicted_admission(stored, newer);
}

// The namespace connection is prepared before the key is derived, because the key includes its
// evidence.
Result<Grant> acquire(runtime::Runtime& rt, const json::Value& admission_body) {
  if (auto prepared = namespace_connection::prepare(rt); !prepared)
    return fail(std::move(prepared.error()));
  auto key = cache_key(rt, admission_body);
  if (!key) return fail(std::move(key.error()));

  // A cached grant; a missing, undecodable or nearly expired one leads to a new admission.
  {
    auto file = rt.state.read();
    if (!file) return fail(std::move(file.error()));
    const state::ProfileState* profile = file->profile(rt.profile);
    if (profile) {
      if (auto it = profile->core_grants.find(*key); it != profile->core_grants.end()) {
        // A cached hit is returned without resolving the session or contacting the platform. With
        // a namespace connection, an identity mismatch fails the call instead of leading to a new
        // admission.
        if (auto cached = decode(it->second, *key, now(rt.system()))) {
          if (rt.namespace_connection) {
            if (auto ok = rt.namespace_connection->validate_identity(cached->identity); !ok)
              return fail(std::move(ok.error()));
          }
          return std::move(*cached);
        }
      }
    }
  }

  // The session is resolved only for a new admission, since `admission_path` and
  // `check_against_session` read its scope.
  if (auto resolved = cli_session::resolve_cli_session_target(rt); !resolved)
    return fail(std::move(resolved.error()));
  auto record = admit(rt, admission_body);
  if (!record) return fail(std::move(record.error()));

  // One timestamp serves both for the expiry check and as the stored admission time.
  const std::int64_t admitted_at = now(rt.system());
  auto grant = decode(*record, *key, admitted_at);
  // A record that expires within the minimum life also counts as omitted.
  if (!grant) return fail(invalid("Core admission omitted current credential or target"));
  if (auto ok = check_against_session(rt, *grant, *record); !ok) return fail(std::move(ok.error()));

  // The raw record is stored rather than the `Grant`, so every later read decodes it again and
  // rechecks expiry.
  auto stored = rt.state.update([&](state::StateFile& file) {
    state::store_grant(file, rt.profile, *key, std::move(*record), rt.session, admitted_at);
  });
  if (!stored) return fail(std::move(stored.error()));
  return std::move(*grant);
}

// Removes only the record under this grant's cache key.
Result<void> discard(runtime::Runtime& rt, const Grant& grant) {
  return rt.state.update(
      [&](state::StateFile& file) { state::discard_grant(file, rt.profile, grant.cache_key); });
}

Result<void> remove_session(runtime::Runtime& rt, std::string_view session) {
  return rt.state.update(
      [&](state::StateFile& file) { state::remove_session_grants(file, rt.profile, session); });
}

Result<json::Value> current_principal(runtime::Runtime& rt) {
  // The body is fixed, so the key depends only on profile, base URL, session, token and any
  // namespace evidence.
  const json::Value body(json::Object{{"channels", json::Value(json::Array{"disclosure"})}, {"lane", "read"}});
  if (auto prepared = namespace_connection::prepare(rt); !prepared)
    return fail(std::move(prepared.error()));
  auto key = cache_key(rt, body);
  if (!key) return fail(std::move(key.error()));
  // Always a new admission: the grant cached under this key is dropped first.
  auto dropped = rt.state.update(
      [&](state::StateFile& file) { state::discard_grant(file, rt.profile, *key); });
  if (!dropped) return fail(std::move(dropped.error()));

  // `acquire` derives the same key, finds it dropped and so admits anew.
  auto grant = acquire(rt, body);
  if (!grant) return fail(std::move(grant.error()));
  // By this point the grant is already stored, so a missing projection fails the call but leaves
  // the cached record in place.
  if (!grant->projection) return fail(invalid("Core admission omitted actor versions"));
  return json::Value(json::Object{{"principal", std::move(*grant->projection)}});
}

}  // namespace velmora::core_grant
