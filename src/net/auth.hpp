#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/browser.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/secret.hpp"
#include "core/state.hpp"
#include "net/request_context.hpp"
#include "net/runtime.hpp"

// Signing in: the profile's CLI credential, the browser sign-in that makes one when none is
// stored, password login and registration, the status check and revocation. Tokens, claim
// tokens and passwords never reach an output, a notice or an error.
namespace velmora::auth {

// ----- credentials -----

// A credential as the platform hands it out, between reading the answer and storing it.
struct ClaimedCredential {
  std::string credential_id;  // not empty
  std::string principal_id;   // not empty
  std::optional<std::string> label;
  std::string token_type;
  secret::Secret token;  // not empty

  // {"credential_id", "label" (null when none), "principal_id", "token_type"}: never the token.
  json::Value public_value() const;
};

// What a browser sign-in leaves behind in the invocation.
struct AuthBootstrapSummary {
  std::string authorization_id;
  std::string verification_url;
  browser::BrowserOpenResult browser;
  json::Value credential;  // the public form of the claimed credential

  // {"authorization_id", "browser", "credential", "verification_url"}.
  json::Value to_json() const;
};

// Uses the stored credential as it is; signs in through the browser when none is stored.
Result<void> ensure_auth(runtime::Runtime& rt);

// Replaces the profile's credential (stored now, never checked) and empties its grant cache,
// in one locked rewrite of the state file.
Result<void> store_credential(runtime::Runtime& rt, const ClaimedCredential& credential);

// ----- browser sign-in -----

// The authorization the platform started.
struct StartedAuthorization {
  std::string authorization_id;
  std::string verification_url;
  secret::Secret claim_token;
  std::uint64_t poll_interval_seconds = 2;
};

// "auth_response_invalid" "CLI authorization response is invalid", 502, detail "field".
CliError auth_shape_error(std::string_view field);
// The start answer's data: "cli_authorization" with its id, claim token, verification
// address and optional poll interval (2 s unless an unsigned integer is given).
Result<StartedAuthorization> parse_authorization(const json::Value& data);
// The claim answer's data: "credential" with its id, principal, optional label and token type
// ("bearer" unless a text is given) and token.
Result<ClaimedCredential> parse_claim(const json::Value& data);

// The pause between two claims: the platform's interval bounded to 1..10 seconds.
std::chrono::seconds claim_pause(std::uint64_t poll_interval_seconds);

// The one standard-error line that shows the verification address, whether or not a browser
// was opened for it.
void print_browser_authorization_hint(system::System& sys, std::string_view verification_url,
                                      const browser::BrowserOpenResult& browser);

// Starts an authorization, shows its address (opening it when allowed), claims it at the
// platform's pace until a credential is handed out or the sign-in wait has passed, stores
// the credential and keeps the summary in the runtime.
Result<AuthBootstrapSummary> bootstrap_auth(runtime::Runtime& rt);

// ----- status and revocation -----

// {"auth": ...}: signed in now (browser), credential verified, or credential refused.
Result<json::Value> auth_status(runtime::Runtime& rt);
// GET "/api/me" with the stored token, then stamps the check; gives the answer's data.
Result<json::Value> validate_credential(runtime::Runtime& rt, const state::CredentialState& credential);

// {"auth": ...}: nothing stored, revoked, or already refused.
Result<json::Value> revoke_auth(runtime::Runtime& rt);
// POST "/api/logout" with the token: ends a token that is a platform session.
Result<json::Value> revoke_platform_session(request_context::RequestContext& context,
                                            const secret::Secret& token);

// ----- password login and registration -----

// "auth_login_response_invalid" "Login response is invalid", 502, detail "field".
CliError login_shape_error(std::string_view field);
// The login data's principal and session as a credential of the profile.
Result<ClaimedCredential> parse_password_login(const json::Value& data, std::string_view profile);

// Signs the account in with its password and stores the session as the profile's credential.
Result<json::Value> auth_login(runtime::Runtime& rt, std::string_view email, std::string_view password);
// Creates an account with the signed-in operator's credential; stores nothing.
Result<json::Value> auth_register(request_context::RequestContext& context, std::string_view email,
                                  std::string_view username, std::string_view display_name,
                                  std::string_view password);

}  // namespace velmora::auth
