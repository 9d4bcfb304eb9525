#include "branch/branch.hpp"

#include "core/keys.hpp"

namespace velmora::branch {

namespace {

CliError remote_error(std::string code, std::string message, std::uint16_t status) {
  return CliError(std::move(code), std::move(message), status, ExitKind::kRemote);
}

}  // namespace

// ----- request bodies -----

Result<json::Value> object_body(const args::JsonBodyArgs& options,
                                const input::StdinText& stdin_text) {
  return input::parse_optional_object(options.source(), stdin_text, "branch_body_invalid",
                                      "Branch request body must be a JSON object");
}

void insert_text(json::Value& body, std::string key, const std::optional<std::string>& value) {
  if (value) body.set(std::move(key), *value);
}

void insert_policy(json::Value& body, const branch_args::BranchPolicyArgs& policy) {
  insert_text(body, "gateway_access", policy.gateway_access);
  insert_text(body, "exec_access", policy.exec_access);
  for (auto [key, value] : {std::pair{"native_gateway_access", policy.native_gateway_access},
                            {"deletion_protected", policy.deletion_protected},
                            {"is_default", policy.is_default}})
    if (value) body.set(key, *value);
}

Result<void> insert_snapshot_source(json::Value& body, const std::optional<std::string>& snapshot) {
  if (!snapshot) return {};
  if (body.find("source"))
    return fail(CliError("branch_clone_snapshot_source_conflict",
                         "branch clone --snapshot cannot be combined with a source body", 400,
                         ExitKind::kUsage));
  body.set("source", json::Object{{"snapshot_branch_key", *snapshot}, {"type", "snapshot"}});
  return {};
}

// ----- checks -----

Result<std::string> selected_branch(const state::SessionTargetState& target) {
  if (!target.branch || keys::trim(*target.branch).empty())
    return fail(CliError("branch_target_required", "CLI session target branch is required", 400,
                         ExitKind::kUsage)
                    .with_detail("reason",
                                 "select a session target branch before running branch systems"));
  return keys::branch_key("target.branch", *target.branch);
}

Result<void> require_response_branch(std::string_view body, std::uint16_t status,
                                     std::string_view pointer, std::string_view expected) {
  auto parsed = json::parse(body);
  if (!parsed)
    return fail(remote_error("selected_branch_response_invalid",
                             "Velmora returned an invalid selected-branch response", status)
                    .with_detail("reason", parsed.error().to_string()));
  const json::Value* actual = json::pointer(*parsed, pointer);
  if (actual && actual->is_string() && actual->as_string() == expected) return {};
  return fail(remote_error("selected_branch_response_mismatch",
                           "Velmora response does not match the CLI session branch", status)
                  .with_detail("expected_branch", std::string(expected))
                  .with_detail("actual_branch", actual && actual->is_string()
                                                    ? actual->as_string()
                                                    : std::string("missing")));
}

}  // namespace velmora::branch
