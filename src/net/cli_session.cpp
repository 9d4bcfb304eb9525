#include "net/cli_session.hpp"

#include "core/ids.hpp"
#include "core/keys.hpp"
#include "net/request_context.hpp"
#include "net/transport.hpp"

namespace velmora::cli_session {

namespace {

CliError response_invalid(std::string_view field) {
  return CliError("cli_session_response_invalid", "CLI session response is invalid", 502,
                  ExitKind::kRemote)
      .with_detail("field", std::string(field));
}

// A text that is not blank, kept as received.
Result<std::string> response_string(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (!v || !v->is_string() || keys::trim(v->as_string()).empty()) return fail(response_invalid(key));
  return v->as_string();
}

// Exactly 36 characters, hyphenated, not nil; canonical lower case.
std::optional<std::string> space_id(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  auto uuid = ids::parse_uuid(text);
  if (!uuid || *uuid == "00000000-0000-0000-0000-000000000000") return std::nullopt;
  return uuid;
}

}  // namespace

Result<runtime::ResolvedCliSession> parse_cli_session(const json::Value& data) {
  const json::Value* session = data.find("cli_session");
  if (!session) return fail(response_invalid("cli_session"));
  const json::Value* target = session->find("target");
  if (!target) return fail(response_invalid("target"));

  runtime::ResolvedCliSession resolved;
  const json::Value* space = target->find("space_id");
  if (space && !space->is_null()) {
    auto canonical = space->is_string() ? space_id(space->as_string()) : std::nullopt;
    if (!canonical) return fail(response_invalid("space_id"));
    resolved.space_id = std::move(*canonical);
  } else {
    state::SessionTargetState t;
    std::string* fields[] = {&t.org, &t.project, &t.instance};
    const char* keys[] = {"org_key", "project_key", "instance_key"};
    for (std::size_t i = 0; i < 3; ++i) {
      auto text = response_string(*target, keys[i]);
      if (!text) return fail(std::move(text.error()));
      *fields[i] = std::move(*text);
    }
    auto branch = response_string(*target, "branch_key");
    if (!branch) return fail(std::move(branch.error()));
    t.branch = std::move(*branch);
    for (auto [field, value] : {std::pair{"org", &t.org}, std::pair{"project", &t.project},
                                std::pair{"instance", &t.instance}, std::pair{"branch", &*t.branch}}) {
      if (auto ok = state::validate_name(field, *value); !ok) return fail(std::move(ok.error()));
    }
    resolved.target = std::move(t);
  }
  for (auto [key, field] : {std::pair{"org_id", &resolved.org_id},
                            std::pair{"instance_id", &resolved.instance_id},
                            std::pair{"branch_id", &resolved.branch_id}}) {
    auto text = response_string(*target, key);
    if (!text) return fail(std::move(text.error()));
    *field = std::move(*text);
  }
  if (resolved.space_id) {
    std::string lowered = resolved.branch_id;
    for (char& c : lowered)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lowered != *resolved.space_id) return fail(response_invalid("branch_id"));
  }
  return resolved;
}

Result<void> resolve_cli_session_target(runtime::Runtime& rt) {
  if (!rt.session) return fail(runtime::cli_session_required());
  const std::string name = *rt.session;
  if (auto ok = state::validate_name("session", name); !ok) return fail(std::move(ok.error()));
  if (auto ok = rt.ensure_auth(); !ok) return fail(std::move(ok.error()));

  auto token = transport::cli_bearer(rt);
  if (!token) return fail(std::move(token.error()));
  auto client = request_context::http_client(rt);
  if (!client) return fail(std::move(client.error()));
  auto answer = client->get(rt, "/api/cli/sessions/" + transport::path_segment(name), &*token);
  if (!answer) return fail(std::move(answer.error()));
  auto data = std::move(*answer).into_data();
  if (!data) return fail(std::move(data.error()));
  auto resolved = parse_cli_session(*data);
  if (!resolved) return fail(std::move(resolved.error()));
  rt.cli_session = std::move(*resolved);
  return {};
}

}  // namespace velmora::cli_session
