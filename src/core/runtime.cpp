/*
 * Reads a profile's stored credential through the state store and turns it into a bearer secret or
 * an auth error, builds each request's correlation headers, reports the root status, and decides
 * which selected target a session allows. It also checks a CLI session answer from the platform.
 * That answer yields either a space session, whose branch id must equal its canonical space id, or
 * a keyed target whose four names pass validate_name; both kinds carry org, instance and branch
 * ids.
 */
#include "core/runtime.hpp"

#include "core/ids.hpp"
#include "core/keys.hpp"

namespace velmora::runtime {

// Only the exact value "1" turns the browser off; unset, empty, "0" or "true" all leave it on.
RuntimeOptions RuntimeOptions::from_env(const system::System& sys) {
  RuntimeOptions o;
  auto no_browser = sys.env("VELMORA_CLI_NO_BROWSER");
  o.open_browser = !(no_browser && *no_browser == "1");
  return o;
}

// The identity is advanced first, so the headers carry its state after this call's advance.
correlation::Headers Runtime::next_headers() {
  identity.advance();
  return correlation::headers(identity, request_id);
}

// A failed state read is passed on; a missing profile and a profile without a credential both give
// an empty optional, not an error.
Result<std::optional<state::CredentialState>> Runtime::local_credential() const {
  auto file = state.read();
  if (!file) return fail(std::move(file.error()));
  const state::ProfileState* p = file->profile(profile);
  if (!p || !p->credential) return std::optional<state::CredentialState>();
  return std::optional<state::CredentialState>(*p->credential);
}

// The update takes the lock, rereads the file, applies the change and writes it back; clearing
// also empties the profile's grant cache.
Result<void> Runtime::clear_credential() const {
  return state.update([&](state::StateFile& file) { state::clear_credential(file, profile); });
}

namespace {

// Folds only 'A' to 'Z' by adding 32, so "Bearer" equals "bearer" while non-ASCII bytes must match
// exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// No credential gives auth_required; a stored type such as "Basic" gives auth_token_type_invalid
// with that type as detail; both exit with the auth kind.
Result<secret::Secret> bearer_from(const std::optional<state::CredentialState>& credential) {
  if (!credential) {
    return fail(CliError("auth_required", "CLI authentication is required", 401, ExitKind::kAuth));
  }
  if (!ascii_iequals(credential->token_type, "bearer")) {
    return fail(CliError("auth_token_type_invalid", "Stored CLI token type is invalid", 401,
                         ExitKind::kAuth)
                    .with_detail("token_type", credential->token_type));
  }
  return credential->token;
}

// A sign-in hook, when set, decides alone; otherwise only the presence of a credential is checked,
// and its token type is left to stored_bearer.
Result<void> Runtime::ensure_auth() {
  if (sign_in) return sign_in(*this);
  auto credential = local_credential();
  if (!credential) return fail(std::move(credential.error()));
  if (!*credential) return fail(bearer_from(std::nullopt).error());
  return {};
}

Result<secret::Secret> Runtime::stored_bearer() const {
  auto credential = local_credential();
  if (!credential) return fail(std::move(credential.error()));
  return bearer_from(*credential);
}

// Target stays null without a resolved session, is a space_id object for a space session, and
// otherwise copies the keyed target's members; auth is "active" only when a credential is stored.
Result<json::Value> Runtime::root_status() const {
  auto file = state.read();
  if (!file) return fail(std::move(file.error()));
  const state::ProfileState* p = file->profile(profile);

  json::Value target;  // null without a resolved session
  if (cli_session) {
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
  status["auth"] = (p && p->credential) ? "active" : "not_active";
  status["base_url"] = base_url;
  status["bootstrap"] = auth_bootstrap ? *auth_bootstrap : json::Value();
  status["profile"] = profile;
  status["session"] = session ? json::Value(*session) : json::Value();
  status["target"] = std::move(target);
  return json::Value(json::Object{{"status", json::Value(std::move(status))}});
}

// http_status_explicit is set only when the runtime holds a status.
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

// Failures come in order: no session is a usage error, a named but unresolved session is internal,
// and a resolved space session has no keyed target.
Result<state::SessionTargetState> Runtime::selected_target() const {
  if (!session) return fail(cli_session_required());
  if (!cli_session) return fail(cli_session_unresolved(*session));
  if (!cli_session->target) return fail(space_session_unsupported(*session));
  return *cli_session->target;
}

// Without a session the result is empty; with one, a space session fails here just as in
// selected_target.
Result<std::optional<state::SessionTargetState>> Runtime::optional_selected_target() const {
  if (!session) return std::optional<state::SessionTargetState>();
  auto t = selected_target();
  if (!t) return fail(std::move(t.error()));
  return std::optional<state::SessionTargetState>(std::move(*t));
}

// Unlike optional_selected_target, a space session passes: both kinds carry the three ids.
Result<std::optional<std::tuple<std::string, std::string, std::string>>>
Runtime::optional_selected_scope() const {
  using Scope = std::tuple<std::string, std::string, std::string>;
  if (!session) return std::optional<Scope>();
  if (!cli_session) return fail(cli_session_unresolved(*session));
  return std::optional<Scope>(
      Scope{cli_session->org_id, cli_session->instance_id, cli_session->branch_id});
}

std::optional<std::string> Runtime::selected_space() const {
  if (cli_session && cli_session->space_id) return cli_session->space_id;
  return std::nullopt;
}

namespace {

CliError session_response_invalid(std::string_view field) {
  return CliError("cli_session_response_invalid", "CLI session response is invalid", 502,
                  ExitKind::kRemote)
      .with_detail("field", std::string(field));
}

}  // namespace

// The member must be a string that is not blank after trimming, so "  " fails with the key as
// detail; the untrimmed text is returned.
Result<std::string> response_string(const json::Value& value, std::string_view key) {
  const json::Value* text = value.find(key);
  if (!text || !text->is_string() || keys::trim(text->as_string()).empty())
    return fail(session_response_invalid(key));
  return text->as_string();
}

// The branch is checked only when present; the first failing name's error is returned.
Result<void> validate_target(const state::SessionTargetState& target) {
  if (auto ok = state::validate_name("org", target.org); !ok) return ok;
  if (auto ok = state::validate_name("project", target.project); !ok) return ok;
  if (auto ok = state::validate_name("instance", target.instance); !ok) return ok;
  if (target.branch) return state::validate_name("branch", *target.branch);
  return {};
}

// branch_key is null when the target has no branch; the other keys are always present.
json::Value target_payload(const state::SessionTargetState& target) {
  return json::Object{
      {"branch_key", target.branch ? json::Value(*target.branch) : json::Value()},
      {"instance_key", target.instance},
      {"org_key", target.org},
      {"project_key", target.project},
  };
}

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

}  // namespace

// Lowercases ASCII before the check, so an uppercase UUID is accepted and comes back lowercased;
// anything else gives none.
std::optional<std::string> space_id(std::string_view text) {
  std::string canonical = ascii_lower(text);
  if (!ids::is_canonical_uuid(canonical) || canonical == "00000000-0000-0000-0000-000000000000")
    return std::nullopt;
  return canonical;
}

// Both cli_session and its target are required; a space_id that is null counts as absent and leads
// to the keyed form.
Result<ResolvedCliSession> parse_cli_session(const json::Value& data) {
  const json::Value* session = data.find("cli_session");
  if (!session) return fail(session_response_invalid("cli_session"));
  const json::Value* target = session->find("target");
  if (!target) return fail(session_response_invalid("target"));

  ResolvedCliSession out;
  // Fills org_id, instance_id and branch_id in that order, stopping at the first invalid member.
  auto read_ids = [&]() -> Result<void> {
    for (auto [key, field] : {std::pair{"org_id", &out.org_id}, std::pair{"instance_id", &out.instance_id},
                              std::pair{"branch_id", &out.branch_id}}) {
      auto text = response_string(*target, key);
      if (!text) return fail(std::move(text.error()));
      *field = std::move(*text);
    }
    return {};
  };

  const json::Value* space = target->find("space_id");
  if (space && !space->is_null()) {
    auto canonical = space->is_string() ? space_id(space->as_string()) : std::nullopt;
    if (!canonical) return fail(session_response_invalid("space_id"));
    if (auto ok = read_ids(); !ok) return fail(std::move(ok.error()));
    // A space session works on the space's own branch.
    if (ascii_lower(out.branch_id) != *canonical) return fail(session_response_invalid("branch_id"));
    out.space_id = std::move(*canonical);
    return out;
  }

  // All four keys must be non-blank strings, branch_key included, and are validated before the ids
  // are read, so a bad name is reported ahead of a missing id.
  state::SessionTargetState keys;
  for (auto [key, field] : {std::pair{"org_key", &keys.org}, std::pair{"project_key", &keys.project},
                            std::pair{"instance_key", &keys.instance}}) {
    auto text = response_string(*target, key);
    if (!text) return fail(std::move(text.error()));
    *field = std::move(*text);
  }
  auto branch = response_string(*target, "branch_key");
  if (!branch) return fail(std::move(branch.error()));
  keys.branch = std::move(*branch);
  if (auto ok = validate_target(keys); !ok) return fail(std::move(ok.error()));
  if (auto ok = read_ids(); !ok) return fail(std::move(ok.error()));
  out.target = std::move(keys);
  return out;
}

}  // namespace velmora::runtime
