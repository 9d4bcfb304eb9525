/*
 * Implements the invocation's Runtime: the RequestContext hooks the platform road calls, reading
 * and clearing the profile's credential through the state store, the root status document, and
 * accessors over the resolved CLI session. The credential is read from state.read() on each call
 * rather than held, so a credential stored by sign-in is seen by the next stored_bearer. The
 * session accessors tell apart no --session, a session named but not resolved, and a resolved
 * branch or space session.
 */
#include "net/runtime.hpp"

#include "core/ascii.hpp"
#include "core/ids.hpp"
#include "core/keys.hpp"

namespace velmora::runtime {

RuntimeOptions RuntimeOptions::from_env(const system::System& sys) {
  RuntimeOptions o;
  auto no_browser = sys.env("VELMORA_CLI_NO_BROWSER");
  // An unset variable or any value other than "1", such as "0" or "true", leaves browser opening
  // on.
  o.open_browser = !(no_browser && *no_browser == "1");
  return o;
}

correlation::Headers Runtime::next_headers() {
  // The identity advances before the headers are built, so each call gives the headers of a new
  // request number.
  identity.advance();
  return correlation::headers(identity, request_id);
}

Result<std::optional<state::CredentialState>> Runtime::local_credential() const {
  auto file = state.read();
  if (!file) return fail(std::move(file.error()));
  const state::ProfileState* p = file->profile(profile);
  // A missing profile and a profile without a credential both read as an empty optional; only a
  // failed state read is an error.
  if (!p || !p->credential) return std::optional<state::CredentialState>();
  return std::optional<state::CredentialState>(*p->credential);
}

Result<void> Runtime::clear_credential() const {
  return state.update([&](state::StateFile& file) { state::clear_credential(file, profile); });
}

Result<secret::Secret> bearer_from(const std::optional<state::CredentialState>& credential) {
  if (!credential) {
    return fail(CliError("auth_required", "CLI authentication is required", 401, ExitKind::kAuth));
  }
  // The comparison ignores case, so "Bearer" and "BEARER" pass. Any other type is refused, and the
  // stored type is put in the details.
  if (!ascii::equals_any_case(credential->token_type, "bearer")) {
    return fail(CliError("auth_token_type_invalid", "Stored CLI token type is invalid", 401,
                         ExitKind::kAuth)
                    .with_detail("token_type", credential->token_type));
  }
  return credential->token;
}

Result<void> Runtime::ensure_auth() {
  // An installed sign_in replaces the local check entirely, and its result is returned unchanged.
  if (sign_in) return sign_in(*this);
  auto credential = local_credential();
  if (!credential) return fail(std::move(credential.error()));
  // Without sign_in, a missing credential gives bearer_from's "auth_required" error. The token
  // type is not checked here but only when the token is taken.
  if (!*credential) return fail(bearer_from(std::nullopt).error());
  return {};
}

Result<secret::Secret> Runtime::stored_bearer() const {
  auto credential = local_credential();
  if (!credential) return fail(std::move(credential.error()));
  return bearer_from(*credential);
}

Result<json::Value> Runtime::root_status() const {
  auto file = state.read();
  if (!file) return fail(std::move(file.error()));
  const state::ProfileState* p = file->profile(profile);

  json::Value target;  // null without a resolved session
  if (cli_session) {
    // A space id is checked first, so a space session shows only its space id. A resolved session
    // with neither a space id nor a target leaves the target null.
    if (cli_session->space_id) {
      target = json::Object{{"space_id", *cli_session->space_id}};
    } else if (cli_session->target) {
      // Generic map: keys sorted.
      json::Object t;
      for (auto [k, v] : cli_session->target->to_json().members()) t[*k] = *v;
      target = std::move(t);
    }
  }
  json::Object status;
  // This reports only whether a credential is stored, not whether its type is bearer.
  status["auth"] = (p && p->credential) ? "active" : "not_active";
  status["base_url"] = base_url;
  status["bootstrap"] = auth_bootstrap ? *auth_bootstrap : json::Value();
  status["profile"] = profile;
  status["session"] = session ? json::Value(*session) : json::Value();
  status["target"] = std::move(target);
  return json::Value(json::Object{{"status", json::Value(std::move(status))}});
}

envelope::Meta meta_from_runtime(const Runtime& rt) {
  envelope::Meta meta = envelope::Meta::from_identity(rt.request_id, rt.identity);
  if (rt.http_status) {
    meta.http_status = *rt.http_status;
    meta.http_status_explicit = true;
  }
  return meta;
}

CliError cli_session_required() {
  return CliError("cli_session_required", "A CLI session is required for selected-instance commands",
                  400, ExitKind::kUsage)
      .with_detail("usage", "pass --session <session-key>");
}

CliError cli_session_unresolved(std::string_view session) {
  return CliError("cli_session_unresolved",
                  "CLI session was not resolved before selected-instance target access", 500,
                  ExitKind::kInternal)
      .with_detail("session", std::string(session));
}

CliError space_session_unsupported(std::string_view session) {
  return CliError("space_session_unsupported",
                  "This command addresses a project's branch by its keys; in a space session only "
                  "the Core interaction commands run (branch sql, exec, query, ontology, model, "
                  "interaction and the like)",
                  400, ExitKind::kUsage)
      .with_detail("session", std::string(session));
}

Result<state::SessionTargetState> Runtime::selected_target() const {
  if (!session) return fail(cli_session_required());
  // The order of checks decides the error: no session is a usage error, a named session that is
  // not resolved is an internal error, and a space session (no target) is refused as unsupported.
  if (!cli_session) return fail(cli_session_unresolved(*session));
  if (!cli_session->target) return fail(space_session_unsupported(*session));
  return *cli_session->target;
}

Result<std::optional<state::SessionTargetState>> Runtime::optional_selected_target() const {
  if (!session) return std::optional<state::SessionTargetState>();
  auto t = selected_target();
  if (!t) return fail(std::move(t.error()));
  return std::optional<state::SessionTargetState>(std::move(*t));
}

Result<std::optional<std::tuple<std::string, std::string, std::string>>>
Runtime::optional_selected_scope() const {
  using Scope = std::tuple<std::string, std::string, std::string>;
  // Unlike optional_selected_target, this accepts a space session and returns the org, instance
  // and branch ids as stored.
  if (!session) return std::optional<Scope>();
  if (!cli_session) return fail(cli_session_unresolved(*session));
  return std::optional<Scope>(
      Scope{cli_session->org_id, cli_session->instance_id, cli_session->branch_id});
}

std::optional<std::string> Runtime::selected_space() const {
  if (cli_session && cli_session->space_id) return cli_session->space_id;
  return std::nullopt;
}

}  // namespace velmora::runtime
