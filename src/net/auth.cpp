/*
 * Signs the CLI in and out against the platform and keeps the credential in the profile's state.
 * `ensure_auth` runs the browser flow of `bootstrap_auth` only when nothing is stored. That flow
 * starts an authorization, opens or prints the verification URL, polls the claim path until the
 * platform hands out a credential or the wait runs out, then stores the credential. `auth_status`
 * checks a stored token against "/api/me", `revoke_auth` revokes the token and clears it,
 * `auth_login` stores a session from a password login, and `auth_register` creates an account
 * using the stored bearer. Each answer passes through `into_data` before its members are read, and
 * each parser fails with the name of the first field it found unusable.
 */
#include "net/auth.hpp"

#include <algorithm>

#include "core/ids.hpp"
#include "core/poll.hpp"
#include "core/text_escape.hpp"
#include "net/answer_member.hpp"
#include "net/http.hpp"
#include "net/request_context.hpp"
#include "net/transport.hpp"

namespace velmora::auth {

namespace {

// The non-empty text under a key, or none.
const std::string* non_empty_text(const json::Value* object, std::string_view key) {
  // A null object is accepted and gives a null member, and so no text.
  return answer_member::non_empty_text(object ? object->find(key) : nullptr);
}

// The value under a key, or null.
json::Value member_or_null(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  // A missing member becomes JSON null, so the reported object still shows the key.
  return v ? *v : json::Value();
}

// A 401 or 403 decides whether a failed request is reported as a state instead of failing the
// command, in `auth_status` and `revoke_auth`.
bool is_refusal(const CliError& e) { return e.status == 401 || e.status == 403; }

// {"code", "message", "status"} of a refusal.
json::Value error_summary(const CliError& e) {
  return json::Object{{"code", e.code}, {"message", e.message}, {"status", e.status}};
}

// Timestamps are taken from the runtime's system clock.
std::string now_text(const runtime::Runtime& rt) { return ids::timestamp(rt.system().now()); }

json::Object identity_of(const runtime::Runtime& rt) {
  // "session" is null when the runtime has no session.
  return json::Object{{"profile", rt.profile},
                      {"base_url", rt.base_url},
                      {"session", rt.session ? json::Value(*rt.session) : json::Value()}};
}

}  // namespace

// ----- credentials -----

json::Value ClaimedCredential::public_value() const {
  // The token is left out, so only these four fields are reported. "label" is null when the
  // credential has none.
  return json::Object{{"credential_id", credential_id},
                      {"label", label ? json::Value(*label) : json::Value()},
                      {"principal_id", principal_id},
                      {"token_type", token_type}};
}

json::Value AuthBootstrapSummary::to_json() const {
  return json::Object{{"authorization_id", authorization_id},
                      {"browser", browser.to_json()},
                      {"credential", credential},
                      {"verification_url", verification_url}};
}

Result<void> ensure_auth(runtime::Runtime& rt) {
  // If the stored state cannot be read, the command stops before any sign-in begins.
  auto stored = rt.local_credential();
  if (!stored) return fail(std::move(stored.error()));
  // A stored credential is used as it is: a token the platform no longer accepts shows in
  // the answer of the command's own request.
  if (*stored) return {};
  auto signed_in = bootstrap_auth(rt);
  if (!signed_in) return fail(std::move(signed_in.error()));
  return {};
}

Result<void> store_credential(runtime::Runtime& rt, const ClaimedCredential& credential) {
  // The time is taken once, before the update, and written with the record.
  std::string now = now_text(rt);
  std::optional<std::string_view> label;
  if (credential.label) label = *credential.label;
  state::NewCredential record{credential.token.expose(), credential.credential_id,
                              credential.principal_id, label, credential.token_type};
  // The record is written under the current profile inside the state update. A failed write is
  // returned to the caller.
  return rt.state.update(
      [&](state::StateFile& file) { state::store_credential(file, rt.profile, record, now); });
}

// ----- browser sign-in -----

CliError auth_shape_error(std::string_view field) {
  // A malformed authorization answer is reported as a remote fault with status 502. "field" names
  // the member that was unusable.
  return CliError("auth_response_invalid", "CLI authorization response is invalid", 502,
                  ExitKind::kRemote)
      .with_detail("field", std::string(field));
}

Result<StartedAuthorization> parse_authorization(const json::Value& data) {
  const json::Value* started = data.find("cli_authorization");
  if (!started) return fail(auth_shape_error("cli_authorization"));
  // A `cli_authorization` that is present but not an object is reported under "authorization_id",
  // the first field that would have been read from it.
  if (!started->is_object()) return fail(auth_shape_error("authorization_id"));
  StartedAuthorization out;
  const std::string* id = non_empty_text(started, "authorization_id");
  if (!id) return fail(auth_shape_error("authorization_id"));
  const std::string* claim_token = non_empty_text(started, "claim_token");
  if (!claim_token) return fail(auth_shape_error("claim_token"));
  const std::string* url = non_empty_text(started, "verification_url");
  if (!url) return fail(auth_shape_error("verification_url"));
  out.authorization_id = *id;
  out.claim_token = secret::Secret(*claim_token);
  out.verification_url = *url;
  // "poll_interval_seconds" is optional. A value that is missing, not a number, or not a
  // non-negative integer leaves the field at its default.
  if (const json::Value* interval = started->find("poll_interval_seconds");
      interval && interval->is_number()) {
    if (auto seconds = interval->as_u64()) out.poll_interval_seconds = *seconds;
  }
  return out;
}

Result<ClaimedCredential> parse_claim(const json::Value& data) {
  const json::Value* credential = data.find("credential");
  if (!credential) return fail(auth_shape_error("credential"));
  // A credential that is present but not an object is reported under "credential_id", the first
  // field that would have been read from it.
  if (!credential->is_object()) return fail(auth_shape_error("credential_id"));
  ClaimedCredential out;
  const std::string* id = non_empty_text(credential, "credential_id");
  if (!id) return fail(auth_shape_error("credential_id"));
  const std::string* principal = non_empty_text(credential, "principal_id");
  if (!principal) return fail(auth_shape_error("principal_id"));
  out.credential_id = *id;
  out.principal_id = *principal;
  // "label" is optional, and a label that is not text is ignored.
  if (const json::Value* label = credential->find("label"); label && label->is_string())
    out.label = label->as_string();
  const json::Value* type = credential->find("token_type");
  // The token type falls back to "bearer" when it is missing or not text.
  out.token_type = type && type->is_string() ? type->as_string() : "bearer";
  // The token is checked after the id and the principal, so when several fields are unusable,
  // those errors are reported first.
  const std::string* token = non_empty_text(credential, "token");
  if (!token) return fail(auth_shape_error("token"));
  out.token = secret::Secret(*token);
  return out;
}

std::chrono::seconds claim_pause(std::uint64_t poll_interval_seconds) {
  // The pause is kept between 1 and 10 seconds: an interval of 0 gives 1 second, and 30 gives 10.
  return std::chrono::seconds(std::clamp<std::uint64_t>(poll_interval_seconds, 1, 10));
}

void print_browser_authorization_hint(system::System& sys, std::string_view verification_url,
                                      const browser::BrowserOpenResult& browser) {
  // Whether the browser opened decides whether the user is told to wait or to open the URL by
  // hand.
  std::string line = browser.opened ? "Waiting for browser confirmation: "
                                    : "Open this URL to authorize Velmora CLI: ";
  // The address comes from the platform: escapes keep anything in it off the terminal.
  line += text_escape::printable(verification_url);
  sys.notice(line);
}

namespace {

CliError authorization_pending(const StartedAuthorization& started) {
  // The error carries status 202 and the auth exit kind. Its details include the authorization id
  // and URL.
  return CliError("auth_authorization_pending", "CLI authorization is pending browser confirmation",
                  202, ExitKind::kAuth)
      .with_detail("authorization_id", started.authorization_id)
      .with_detail("verification_url", started.verification_url);
}

}  // namespace

Result<AuthBootstrapSummary> bootstrap_auth(runtime::Runtime& rt) {
  // If no client can be built, the command fails before any request is sent.
  auto client = request_context::http_client(rt);
  if (!client) return fail(std::move(client.error()));

  // The client block is taken before the request goes out, so its sequence is one less than
  // the sequence header of this very request.
  json::Value start_body = json::Object{{"client", rt.identity.to_json()},
                                        {"label", "Velmora CLI (" + rt.profile + ")"}};
  // The start request is sent without a bearer token.
  auto start = client->post_json(rt, "/api/cli-auth/authorizations", nullptr, start_body);
  // Only a failure of the start request itself is remapped. An error returned inside the answer
  // comes through `into_data` unchanged.
  if (!start)
    return fail(start.error().remap("auth_authorization_start_failed",
                                    "CLI authorization could not be started"));
  auto start_data = std::move(*start).into_data();
  if (!start_data) return fail(std::move(start_data.error()));
  auto started = parse_authorization(*start_data);
  if (!started) return fail(std::move(started.error()));

  // The browser result is printed as a hint and also kept for the summary.
  auto browser = browser::open_verification_url(started->verification_url, rt.options.open_browser,
                                                rt.system());
  print_browser_authorization_hint(rt.system(), started->verification_url, browser);

  // The platform's id is one path segment, whatever it holds.
  const std::string claim_path =
      transport::platform_path({"cli-auth", "authorizations", started->authorization_id, "claim"});

  // A 202 means not confirmed yet; the last claim may go out up to one pause after the budget.
  std::optional<ClaimedCredential> claimed;
  // Each attempt returns false to keep waiting or true once a credential is claimed. A failure
  // ends the polling and fails the sign-in.
  auto waited = poll::until(
      rt.system(),
      poll::Schedule::every(claim_pause(started->poll_interval_seconds), rt.options.auth_wait),
      [&](const poll::Deadline&) -> Result<bool> {
        // The same claim token is sent in a freshly built body on every attempt.
        json::Value claim_body = json::Object{{"claim_token", started->claim_token.expose()}};
        auto claim = client->post_json(rt, claim_path, nullptr, claim_body);
        if (!claim) return fail(std::move(claim.error()));
        // A 202 is checked before `into_data`, so an answer that is still pending is never read as
        // data.
        if (claim->status == 202) return false;
        auto data = std::move(*claim).into_data();
        if (!data) return fail(std::move(data.error()));
        auto credential = parse_claim(*data);
        if (!credential) return fail(std::move(credential.error()));
        claimed = std::move(*credential);
        return true;
      });
  if (!waited) return fail(std::move(waited.error()));
  // When the wait runs out, `claimed` is still empty. It is only dereferenced below, after an
  // attempt has returned true.
  if (*waited == poll::End::kExhausted) return fail(authorization_pending(*started));

  // The credential is stored before the summary is built. If storing fails, the command fails,
  // even though the platform has already issued the credential.
  if (auto stored = store_credential(rt, *claimed); !stored) return fail(std::move(stored.error()));
  AuthBootstrapSummary summary{started->authorization_id, started->verification_url,
                               std::move(browser), claimed->public_value()};
  // The summary is kept on the runtime as JSON, in addition to being returned.
  rt.auth_bootstrap = summary.to_json();
  return summary;
}

// ----- status and revocation -----

Result<json::Value> validate_credential(runtime::Runtime& rt,
                                        const state::CredentialState& credential) {
  auto client = request_context::http_client(rt);
  if (!client) return fail(std::move(client.error()));
  // Sent as stored, whatever its stored type says.
  auto answer = client->get(rt, "/api/me", &credential.token);
  if (!answer) return fail(std::move(answer.error()));
  auto data = std::move(*answer).into_data();
  if (!data) return fail(std::move(data.error()));
  std::string now = now_text(rt);
  // The check is stamped only after the platform has accepted the token. A refusal or any other
  // failure returns earlier and leaves the state untouched.
  auto stamped = rt.state.update([&](state::StateFile& file) {
    state::stamp_check(file, rt.profile, credential.token.expose(), now);
  });
  if (!stamped) return fail(std::move(stamped.error()));
  return std::move(*data);
}

Result<json::Value> auth_status(runtime::Runtime& rt) {
  auto stored = rt.local_credential();
  if (!stored) return fail(std::move(stored.error()));
  json::Object auth = identity_of(rt);

  // With nothing stored, the browser sign-in runs, and its new credential is reported as verified.
  if (!*stored) {
    auto summary = bootstrap_auth(rt);
    if (!summary) return fail(std::move(summary.error()));
    auth["status"] = "active";
    auth["substate"] = "verified";
    auth["credential"] = summary->credential;
    auth["bootstrap"] = summary->to_json();
    return json::Value(json::Object{{"auth", std::move(auth)}});
  }

  auto checked = validate_credential(rt, **stored);
  if (checked) {
    auth["status"] = "active";
    auth["substate"] = "verified";
    auth["principal"] = member_or_null(*checked, "principal");
    auth["human_user"] = member_or_null(*checked, "human_user");
    auth["credential"] = member_or_null(*checked, "credential");
  } else if (is_refusal(checked.error())) {
    // The platform refused the token: reported, not failed; the credential stays as stored.
    auth["status"] = "not_active";
    auth["substate"] = "expired";
    auth["error"] = error_summary(checked.error());
  } else {
    return fail(std::move(checked.error()));
  }
  return json::Value(json::Object{{"auth", std::move(auth)}});
}

Result<json::Value> revoke_platform_session(request_context::RequestContext& context,
                                            const secret::Secret& token) {
  auto client = request_context::http_client(context);
  if (!client) return fail(std::move(client.error()));
  // The logout sends an empty object as its body, with the token as the bearer.
  auto answer = client->post_json(context, "/api/logout", &token, json::Value::object());
  if (!answer) return fail(std::move(answer.error()));
  return std::move(*answer).into_data();
}

Result<json::Value> revoke_auth(runtime::Runtime& rt) {
  auto stored = rt.local_credential();
  if (!stored) return fail(std::move(stored.error()));
  json::Object auth{{"profile", rt.profile}, {"status", "not_active"}, {"substate", "logged_out"}};
  auto answer = [&](json::Object&& shape) {
    return json::Value(json::Object{{"auth", json::Value(std::move(shape))}});
  };
  // With nothing stored, no request is sent and the answer reports "revoked": false.
  if (!*stored) {
    auth["revoked"] = false;
    return answer(std::move(auth));
  }
  const secret::Secret& token = (*stored)->token;

  auto client = request_context::http_client(rt);
  if (!client) return fail(std::move(client.error()));
  // Calling the lambda at once gives a result that the session fallback below can overwrite.
  auto revoked = [&]() -> Result<json::Value> {
    auto sent = client->post_json(rt, "/api/cli-auth/revoke", &token, json::Value::object());
    if (!sent) return fail(std::move(sent.error()));
    return std::move(*sent).into_data();
  }();

  // Only a 401 or 403 triggers the second attempt. A refusal from the logout too means the token
  // is refused both ways.
  if (!revoked && is_refusal(revoked.error())) {
    // The token may be a platform session (password login): end it as one.
    revoked = revoke_platform_session(rt, token);
    if (!revoked && is_refusal(revoked.error())) {
      // Refused both ways: the token is of no use any more, so it goes.
      if (auto cleared = rt.clear_credential(); !cleared) return fail(std::move(cleared.error()));
      auth["revoked"] = true;
      auth["remote_error"] = error_summary(revoked.error());
      return answer(std::move(auth));
    }
  }
  // Any other failure keeps the credential, so the command can be repeated.
  if (!revoked) return fail(std::move(revoked.error()));
  // The credential is cleared only after a successful remote revocation, and the platform's data
  // is reported under "remote".
  if (auto cleared = rt.clear_credential(); !cleared) return fail(std::move(cleared.error()));
  auth["revoked"] = true;
  auth["remote"] = std::move(*revoked);
  return answer(std::move(auth));
}

// ----- password login and registration -----

CliError login_shape_error(std::string_view field) {
  // A malformed login answer is reported as a remote fault with status 502.
  return CliError("auth_login_response_invalid", "Login response is invalid", 502, ExitKind::kRemote)
      .with_detail("field", std::string(field));
}

Result<ClaimedCredential> parse_password_login(const json::Value& data, std::string_view profile) {
  const json::Value* principal = data.find("principal");
  if (!principal) return fail(login_shape_error("principal"));
  const json::Value* session = data.find("session");
  if (!session) return fail(login_shape_error("session"));
  // "session_id" is preferred and "id" is the fallback. When both are unusable, the error names
  // them together.
  const std::string* id = non_empty_text(session, "session_id");
  if (!id) id = non_empty_text(session, "id");
  if (!id) return fail(login_shape_error("session_id|id"));
  const std::string* principal_id = non_empty_text(principal, "id");
  if (!principal_id) return fail(login_shape_error("id"));
  const std::string* token = non_empty_text(session, "session_token");
  if (!token) return fail(login_shape_error("session_token"));

  ClaimedCredential out;
  out.credential_id = *id;
  out.principal_id = *principal_id;
  // The label is built from the profile, because the login answer carries none.
  out.label = "Velmora CLI password login (" + std::string(profile) + ")";
  out.token_type = "bearer";
  out.token = secret::Secret(*token);
  return out;
}

Result<json::Value> auth_login(runtime::Runtime& rt, std::string_view email,
                               std::string_view password) {
  auto client = request_context::http_client(rt);
  if (!client) return fail(std::move(client.error()));
  json::Value body = json::Object{{"email", email}, {"password", password}, {"transport", "bearer"}};
  auto answer = client->post_json(rt, "/api/login", nullptr, body);
  // Only a failure of the request itself is remapped. An error returned inside the answer comes
  // through `into_data` unchanged.
  if (!answer) return fail(answer.error().remap("auth_login_failed", "CLI password login failed"));
  auto data = std::move(*answer).into_data();
  if (!data) return fail(std::move(data.error()));
  auto credential = parse_password_login(*data, rt.profile);
  if (!credential) return fail(std::move(credential.error()));
  // The session is stored before the reply is built, so a failed write fails the login.
  if (auto stored = store_credential(rt, *credential); !stored) return fail(std::move(stored.error()));

  json::Object auth = identity_of(rt);
  auth["status"] = "active";
  auth["substate"] = "logged_in";
  auth["principal"] = member_or_null(*data, "principal");
  auth["human_user"] = member_or_null(*data, "human_user");
  auth["credential"] = credential->public_value();
  return json::Value(json::Object{{"auth", std::move(auth)}});
}

Result<json::Value> auth_register(request_context::RequestContext& context, std::string_view email,
                                  std::string_view username, std::string_view display_name,
                                  std::string_view password) {
  // Registering needs a signed-in operator: no browser sign-in is started for it.
  auto token = context.cli_bearer();
  if (!token) return fail(std::move(token.error()));
  auto client = request_context::http_client(context);
  if (!client) return fail(std::move(client.error()));
  // `username` is sent both as "username" and as "personal_org_key".
  json::Value body = json::Object{{"display_name", display_name},
                                  {"email", email},
                                  {"password", password},
                                  {"personal_org_key", username},
                                  {"transport", "none"},
                                  {"username", username},
                                  {"username_discoverable", true}};
  // The operator's stored bearer authorizes the registration.
  auto answer = client->post_json(context, "/api/register", &*token, body);
  if (!answer) return fail(answer.error().remap("auth_register_failed", "CLI registration failed"));
  auto data = std::move(*answer).into_data();
  if (!data) return fail(std::move(data.error()));
  // Only these three members of the answer are reported, and each missing one becomes null.
  json::Object account{{"status", "created"},
                       {"principal", member_or_null(*data, "principal")},
                       {"human_user", member_or_null(*data, "human_user")},
                       {"account_context", member_or_null(*data, "account_context")}};
  return json::Value(json::Object{{"account", std::move(account)}});
}

}  // namespace velmora::auth
