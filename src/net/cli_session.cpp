/*
 * Resolves a CLI session name into the runtime's session target and sends the requests behind
 * creating, showing, listing and closing sessions. Each request takes the stored bearer token and
 * then the HTTP client through `caller`, and `data_of` unwraps the answer envelope into its data.
 * `parse_cli_session` checks the shape of a session answer. Its result is written to
 * `rt.cli_session` only when the answer is about the session named for this run (`rt.session`).
 * Closing a session first needs the platform's answer; only then are the profile's grants for that
 * session removed from the state file, and the run's resolved session cleared if it was that one.
 */
#include "net/cli_session.hpp"

#include <utility>

#include "core/ascii.hpp"
#include "core/ids.hpp"
#include "core/keys.hpp"

#include "net/http.hpp"
#include "net/request_context.hpp"
#include "net/transport.hpp"

namespace velmora::cli_session {

namespace {

// Every shape failure in a session answer is a 502 remote error whose "field" detail names the key
// that was missing or wrong.
CliError session_response_invalid(std::string_view field) {
  return CliError("cli_session_response_invalid", "CLI session response is invalid", 502,
                  ExitKind::kRemote)
      .with_detail("field", std::string(field));
}

}  // namespace

// Fails when the key is missing, holds a non-string, or holds text that is blank once trimmed;
// otherwise the text is returned as stored, so " acme " passes and comes back with its spaces.
Result<std::string> response_string(const json::Value& value, std::string_view key) {
  const json::Value* text = value.find(key);
  if (!text || !text->is_string() || keys::trim(text->as_string()).empty())
    return fail(session_response_invalid(key));
  return text->as_string();
}

// Stops at the first failing name. The branch is checked only when set, so a target without a
// branch passes on the other three names alone.
Result<void> validate_target(const state::SessionTargetState& target) {
  if (auto ok = state::validate_name("org", target.org); !ok) return ok;
  if (auto ok = state::validate_name("project", target.project); !ok) return ok;
  if (auto ok = state::validate_name("instance", target.instance); !ok) return ok;
  if (target.branch) return state::validate_name("branch", *target.branch);
  return {};
}

// Does no checking of its own; callers run `validate_target` first.
json::Value target_payload(const state::SessionTargetState& target) {
  return json::Object{
      {"branch_key", target.branch ? json::Value(*target.branch) : json::Value()},
      {"instance_key", target.instance},
      {"org_key", target.org},
      {"project_key", target.project},
  };
}

// Lowercases before the canonical check, so an upper-case UUID is accepted and returned in lower
// case. The all-zero UUID is refused just like malformed text.
std::optional<std::string> space_id(std::string_view text) {
  std::string canonical = ascii::to_lower(text);
  if (!ids::is_canonical_uuid(canonical) || canonical == "00000000-0000-0000-0000-000000000000")
    return std::nullopt;
  return canonical;
}

// Two shapes are accepted. A non-null "space_id" makes a space session, whose ids are read and
// whose target keys are ignored. Otherwise it is a branch session, whose four keys must be
// non-blank and pass the name rule before its ids are read.
Result<runtime::ResolvedCliSession> parse_cli_session(const json::Value& data) {
  const json::Value* session = data.find("cli_session");
  if (!session) return fail(session_response_invalid("cli_session"));
  const json::Value* target = session->find("target");
  if (!target) return fail(session_response_invalid("target"));

  runtime::ResolvedCliSession out;
  // The three ids are required in both shapes; the first missing or blank one fails with its own
  // key as the field.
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
    // A "space_id" that is not a string, or not a canonical non-nil UUID, fails as "space_id"
    // before any id is read.
    auto canonical = space->is_string() ? space_id(space->as_string()) : std::nullopt;
    if (!canonical) return fail(session_response_invalid("space_id"));
    if (auto ok = read_ids(); !ok) return fail(std::move(ok.error()));
    // A space session works on the space's own branch.
    if (ascii::to_lower(out.branch_id) != *canonical) return fail(session_response_invalid("branch_id"));
    // In a space session `out.target` is left as constructed; only the ids and the space are
    // filled in.
    out.space_id = std::move(*canonical);
    return out;
  }

  // "branch_key" is required here even though `SessionTargetState::branch` is optional, so a
  // branch-session answer always yields a branch.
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
  // The names are checked before the ids are read, so a bad key is reported ahead of a missing id.
  if (auto ok = validate_target(keys); !ok) return fail(std::move(ok.error()));
  if (auto ok = read_ids(); !ok) return fail(std::move(ok.error()));
  out.target = std::move(keys);
  return out;
}


namespace {

// The stored token (wiped when dropped) and the platform client, taken in this order.
struct Caller {
  secret::Secret token;
  http::HttpClient client;
};

// The token is read before the client is built, so a missing credential fails without creating a
// client.
Result<Caller> caller(request_context::RequestContext& context) {
  auto token = context.cli_bearer();
  if (!token) return fail(std::move(token.error()));
  auto client = request_context::http_client(context);
  if (!client) return fail(std::move(client.error()));
  return Caller{std::move(*token), std::move(*client)};
}

// Transport and status errors pass through unchanged; on success only the envelope's data is kept.
Result<json::Value> data_of(Result<api_envelope::ApiEnvelope> answer) {
  if (!answer) return fail(std::move(answer.error()));
  return std::move(*answer).into_data();
}

// Every call fetches the token and client afresh; nothing is kept between requests.
Result<json::Value> post(request_context::RequestContext& context, const std::string& path,
                         const json::Value& body) {
  auto c = caller(context);
  if (!c) return fail(std::move(c.error()));
  return data_of(c->client.post_json(context, path, &c->token, body));
}

std::string session_path(std::string_view name) {
  return transport::platform_path({"cli", "sessions", name});
}

// False when the run has no "--session"; otherwise the names must match exactly.
bool is_run_session(const runtime::Runtime& rt, std::string_view name) {
  return rt.session && *rt.session == name;
}

// An answer about the run's own session is checked and becomes the invocation's target;
// answers about other sessions are handed back unread.
Result<json::Value> adopt_if_run_session(runtime::Runtime& rt, std::string_view name,
                                         json::Value data) {
  // For the run's own session, an answer that fails `parse_cli_session` fails the whole call even
  // though the request itself succeeded.
  if (!is_run_session(rt, name)) return data;
  auto resolved = parse_cli_session(data);
  if (!resolved) return fail(std::move(resolved.error()));
  rt.cli_session = std::move(*resolved);
  return data;
}

// The create body: "session_key", the optional "purpose" and, for a branch, "target".
json::Value create_body(const std::string& name, const std::optional<std::string>& purpose) {
  json::Object body{{"session_key", name}};
  if (purpose) body["purpose"] = *purpose;
  return body;
}

}  // namespace

CliError space_invalid() {
  return CliError("space_invalid", "A space is named by its UUID", 400, ExitKind::kUsage)
      .with_detail("usage", "velmora session create <name> --space <uuid>");
}

// Does not sign in: without a stored credential `caller` fails before any request is sent.
Result<json::Value> fetch_cli_session(request_context::RequestContext& context, std::string_view name) {
  auto c = caller(context);
  if (!c) return fail(std::move(c.error()));
  return data_of(c->client.get(context, session_path(name), &c->token));
}

// The steps run in order: name check, sign-in (which may start the browser flow), GET, parse,
// store. A failure at any step leaves `rt.cli_session` as it was.
Result<void> resolve_cli_session_target(runtime::Runtime& rt) {
  if (!rt.session) return fail(runtime::cli_session_required());
  const std::string name = *rt.session;
  if (auto ok = state::validate_name("session", name); !ok) return ok;
  if (auto signed_in = rt.ensure_auth(); !signed_in) return signed_in;
  auto data = fetch_cli_session(rt, name);
  if (!data) return fail(std::move(data.error()));
  auto resolved = parse_cli_session(*data);
  if (!resolved) return fail(std::move(resolved.error()));
  rt.cli_session = std::move(*resolved);
  return {};
}

Result<void> resolve_cli_session_target_if_present(runtime::Runtime& rt) {
  if (!rt.session) return {};
  return resolve_cli_session_target(rt);
}

// Each call fetches the session again before reading the target, so the target always reflects the
// platform's current answer.
Result<state::SessionTargetState> resolve_selected_target(runtime::Runtime& rt) {
  if (auto resolved = resolve_cli_session_target(rt); !resolved) return fail(std::move(resolved.error()));
  return rt.selected_target();
}

// Unlike `resolve_cli_session_target`, this does not call `ensure_auth`, so it needs a credential
// that is already stored.
Result<json::Value> session_show(runtime::Runtime& rt, const std::string& name) {
  if (auto ok = state::validate_name("session", name); !ok) return fail(std::move(ok.error()));
  auto data = fetch_cli_session(rt, name);
  if (!data) return data;
  return adopt_if_run_session(rt, name, std::move(*data));
}

// The status text is sent as given, without checking; with no filter the query stays empty.
Result<json::Value> session_list(request_context::RequestContext& context,
                                 const std::optional<std::string>& status) {
  auto c = caller(context);
  if (!c) return fail(std::move(c.error()));
  std::optional<json::Value> query;
  if (status) query = json::Object{{"status", *status}};
  return data_of(c->client.get_with_query(context, "/api/cli/sessions", query, &c->token));
}

// The name and target are checked locally, so a bad value fails before anything is posted.
Result<json::Value> create_branch_session(runtime::Runtime& rt, const std::string& name,
                                          const state::SessionTargetState& target,
                                          const std::optional<std::string>& purpose) {
  if (auto ok = state::validate_name("session", name); !ok) return fail(std::move(ok.error()));
  if (auto ok = validate_target(target); !ok) return fail(std::move(ok.error()));
  json::Value body = create_body(name, purpose);
  body.set("target", target_payload(target));
  auto data = post(rt, "/api/cli/sessions", body);
  if (!data) return data;
  // The session exists on the platform by now, but an answer we cannot use still fails.
  return adopt_if_run_session(rt, name, std::move(*data));
}

// The space is canonicalised before the path is built. Unlike a branch session, the answer is
// always parsed, for any session name.
Result<json::Value> create_space_session(runtime::Runtime& rt, const std::string& name,
                                         std::string_view space,
                                         const std::optional<std::string>& purpose) {
  if (auto ok = state::validate_name("session", name); !ok) return fail(std::move(ok.error()));
  auto canonical = space_id(space);
  if (!canonical) return fail(space_invalid());
  auto data = post(rt, transport::space_path(*canonical, "cli-sessions"), create_body(name, purpose));
  if (!data) return data;
  auto resolved = parse_cli_session(*data);
  if (!resolved) return fail(std::move(resolved.error()));
  // The optional space ids are compared, so an answer parsed as a branch session (no space id)
  // also fails here.
  if (resolved->space_id != canonical)
    return fail(CliError("cli_session_response_invalid",
                         "CLI session response names another target than the space asked for", 502,
                         ExitKind::kRemote));
  // The data is returned for any name, but only the run's own session replaces the resolved
  // target.
  if (is_run_session(rt, name)) rt.cli_session = std::move(*resolved);
  return data;
}

Result<json::Value> close_session(runtime::Runtime& rt, const std::string& name) {
  if (auto ok = state::validate_name("session", name); !ok) return fail(std::move(ok.error()));
  std::string path = session_path(name) + "/close";
  auto data = post(rt, path, json::Value::object());
  if (!data) return data;
  // The session's admission grants are of no use once it is closed.
  auto forgotten = rt.state.update(
      [&](state::StateFile& file) { state::remove_session_grants(file, rt.profile, name); });
  // If this rewrite fails, an error is returned even though the platform has already closed the
  // session.
  if (!forgotten) return fail(std::move(forgotten.error()));
  if (is_run_session(rt, name)) rt.cli_session.reset();
  return data;
}

}  // namespace velmora::cli_session
