/*
 * Builds the binding and reconnect request files without changing anything on the platform. Each
 * entry point reads live records with plain GETs, runs the checks below on the answers, assembles
 * a JSON document and passes it to `save`. `binding` reads the service registration and then the
 * selected branch's Core document. `reconnect` reads the registration and then its environment.
 * The checks and document builders work only on answers already read and send no requests. The
 * first failed read or check ends the flow before `save`, so no file is written.
 */
#include "tenancy/service_binding.hpp"

#include <cerrno>

#include "core/atomic_file.hpp"
#include "core/input.hpp"
#include "net/answer_member.hpp"
#include "net/transport.hpp"
#include "tenancy/environments.hpp"

namespace velmora::service_binding {

namespace {

// Every check failure in this file is a 400 with the usage exit kind; only `save` reports its own
// failures with `ExitKind::kInput`.
CliError invalid(std::string code, std::string message) {
  return CliError(std::move(code), std::move(message), 400, ExitKind::kUsage);
}

// A member of an object, or null when it is missing (or the value is no object).
json::Value member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v ? *v : json::Value();
}

json::Value object_of(std::initializer_list<json::Member> members) {
  return json::Value(json::Object(members));
}

// Every read is a GET with no body; the path goes to `environments::request` exactly as the caller
// built it.
Result<json::Value> read(runtime::Runtime& rt, std::string path) {
  return environments::request(rt, http::Method::kGet, path, std::nullopt);
}

}  // namespace

// ----- registration and branch -----

json::Value registration_of(const json::Value& answer) {
  // A missing service record yields null rather than an error, so the first check,
  // `contract_fingerprint`, then fails with service_contract_missing.
  const json::Value* v = json::pointer(answer, "/data/service");
  return v ? *v : json::Value();
}

// Each level may be missing and the lookup still ends in the same error. A fingerprint that is
// present but not text is treated as missing. For example, contract "orders.v1" needs operations →
// "orders.v1" → contract_fingerprint to be a string.
Result<std::string> contract_fingerprint(const json::Value& registration, std::string_view contract) {
  const json::Value* operations = registration.find("operations");
  const json::Value* entry = operations ? operations->find(contract) : nullptr;
  const json::Value* fingerprint = entry ? entry->find("contract_fingerprint") : nullptr;
  if (!fingerprint || !fingerprint->is_string())
    return fail(invalid("service_contract_missing", "Registration does not implement this contract key"));
  return fingerprint->as_string();
}

Result<std::string> head_branch_id(const json::Value& head) {
  const json::Value* identity = head.find("identity");
  const json::Value* id = identity ? identity->find("branch_id") : nullptr;
  // A missing or null head (see `binding`) ends here as branch_head_invalid.
  if (!id || !id->is_string()) return fail(invalid("branch_head_invalid", "Expected a branch identity"));
  return id->as_string();
}

// A missing list, a list that is not an array, or entries that are not text all deny. Only an
// exact, case-sensitive match of one text entry allows the branch.
Result<void> check_branch_allowed(const json::Value& registration, std::string_view branch_id) {
  const json::Value* allowed = registration.find("allowed_branch_ids");
  if (allowed && allowed->is_array())
    for (const auto& id : allowed->as_array())
      if (id.is_string() && id.as_string() == branch_id) return {};
  return fail(invalid("service_branch_not_allowed", "Registration does not allow the selected branch"));
}

// With no objects map, the result is the empty object, so a first binding carries no observations.
// For key "payments", only objects addressed exactly "service/payments" count. One such object
// with another owner fails the whole call, even if others match.
Result<json::Value> observations(const json::Value& core_answer, std::string_view key,
                                 std::string_view application_id) {
  json::Value observed = json::Value::object();
  const json::Value* objects = json::pointer(core_answer, "/data/configuration_management/objects");
  if (!objects || !objects->is_object()) return observed;
  const std::string address = "service/" + std::string(key);
  for (const auto& [name, object] : objects->members()) {
    const json::Value* at = object->find("address");
    if (!at || !at->is_string() || at->as_string() != address) continue;
    const json::Value* owner = object->find("owner");
    if (!owner || !owner->is_string() || owner->as_string() != application_id)
      return fail(invalid("service_binding_owner_mismatch",
                          "Use the observed configuration owner when changing an existing binding"));
    // The name maps to that object's fingerprint, or to null when it has none.
    observed.set(*name, member(*object, "fingerprint"));
  }
  return observed;
}

// Registration members are copied as found and become null when missing; only the fingerprint was
// checked. The remaining values are fixed: enabled true, fork_policy "disabled", ownership
// "manage", executor an existing instance principal, scope "patch" and an empty systems map.
// expected_head is the head exactly as read.
json::Value binding_document(const service_registry_args::BindingRequest& r, const json::Value& registration,
                             std::string fingerprint, json::Value head, json::Value observed) {
  json::Value implementation = object_of({
      {"contract_fingerprint", std::move(fingerprint)},
      {"generation", member(registration, "generation")},
      {"instance_id", member(registration, "instance_id")},
      {"kind", "instance_service"},
      {"revision_id", member(registration, "revision_id")},
      {"service_id", member(registration, "id")},
  });
  json::Value executor = object_of({
      {"kind", "principal"},
      {"principal", object_of({{"id", r.executor}, {"kind", "existing"}, {"realm", "instance"}})},
  });
  json::Value entry = object_of({
      {"contract_key", r.contract},
      {"enabled", true},
      {"executor", std::move(executor)},
      {"fork_policy", "disabled"},
      {"implementation", std::move(implementation)},
      {"operation_key", r.operation},
      {"ownership", "manage"},
      {"system", r.system},
      {"timeout_ms", r.timeout_ms},
  });
  return object_of({
      {"application_id", r.application_id},
      {"composition", object_of({{"systems", json::Value::object()}})},
      {"configuration", object_of({{"services", object_of({{r.key, std::move(entry)}})}})},
      {"configuration_observations", std::move(observed)},
      {"expected_head", std::move(head)},
      {"operation_id", r.operation_id},
      {"scope", object_of({{"kind", "patch"}})},
  });
}

// Steps run in order and return the first failure. The contract is checked before the target is
// resolved, so a registration without the contract reports service_contract_missing even when no
// branch is selected.
Result<json::Value> binding(runtime::Runtime& rt, const service_registry_args::BindingRequest& request) {
  auto answer = read(rt, "services/" + request.id);
  if (!answer) return fail(std::move(answer.error()));
  json::Value registration = registration_of(*answer);
  auto fingerprint = contract_fingerprint(registration, request.contract);
  if (!fingerprint) return fail(std::move(fingerprint.error()));
  auto target = rt.selected_target();
  if (!target) return fail(std::move(target.error()));
  // A session target with no branch cannot name the Core document to read, so binding stops here.
  if (!target->branch)
    return fail(invalid("branch_required", "Select an exact branch in a dedicated session"));
  // The branch is escaped as one path segment before being joined into the Core path.
  auto core = read(rt, "branches/" + transport::path_segment(*target->branch) + "/core");
  if (!core) return fail(std::move(core.error()));
  const json::Value* head_at = json::pointer(*core, "/data/head");
  // A missing head becomes null; `head_branch_id` then reports branch_head_invalid.
  json::Value head = head_at ? *head_at : json::Value();
  auto branch_id = head_branch_id(head);
  if (!branch_id) return fail(std::move(branch_id.error()));
  if (auto allowed = check_branch_allowed(registration, *branch_id); !allowed)
    return fail(std::move(allowed.error()));
  // Observations come from the same Core answer as the head.
  auto observed = observations(*core, request.key, request.application_id);
  if (!observed) return fail(std::move(observed.error()));
  return save(request.request_file, binding_document(request, registration, std::move(*fingerprint),
                                                     std::move(head), std::move(*observed)));
}

// ----- reconnect -----

Result<std::string> environment_id_of(const json::Value& registration) {
  return answer_member::required_text(registration.find("environment_id"), [] {
    return invalid("service_response_invalid", "Missing environment identity");
  });
}

json::Value environment_of(const json::Value& answer) {
  const json::Value* v = json::pointer(answer, "/data/environment");
  return v ? *v : json::Value();
}

Result<json::Value> reconnect_document(const service_registry_args::ReconnectRequest& request,
                                       const json::Value& registration,
                                       const json::Value& environment) {
  // The environment's state must be exactly "running", and the registration must name a current
  // runtime. If either is missing, nothing is saved.
  const json::Value* state = environment.find("state");
  bool running = state && state->is_string() && state->as_string() == "running";
  if (!running || member(registration, "current_runtime_id").is_null())
    return fail(invalid("environment_not_running",
                        "Start and inspect the environment before preparing a reconnect"));
  json::Value generation = member(environment, "generation");
  // The environment's generation must equal the registration's current_environment_generation. For
  // example, 7 against 6 gives environment_observation_stale. After this check,
  // environment_generation in the document equals both.
  if (!(generation == member(registration, "current_environment_generation")))
    return fail(invalid("environment_observation_stale",
                        "Environment generation changed between observations; read both resources again"));
  return object_of({
      {"environment_generation", std::move(generation)},
      {"expected_attachment_generation", member(registration, "attachment_generation")},
      {"expected_generation", member(registration, "generation")},
      {"request_id", request.operation_id},
      {"runtime_id", member(registration, "current_runtime_id")},
  });
}

// Unlike `binding`, this path does not need a selected branch; the environment comes from the
// registration's own environment_id.
Result<json::Value> reconnect(runtime::Runtime& rt, const service_registry_args::ReconnectRequest& request) {
  auto answer = read(rt, "services/" + request.id);
  if (!answer) return fail(std::move(answer.error()));
  json::Value registration = registration_of(*answer);
  auto environment_id = environment_id_of(registration);
  if (!environment_id) return fail(std::move(environment_id.error()));
  // The id comes from the platform: one escaped segment, so it can only name an environment.
  auto environment = read(rt, "environments/" + transport::path_segment(*environment_id));
  if (!environment) return fail(std::move(environment.error()));
  auto document = reconnect_document(request, registration, environment_of(*environment));
  if (!document) return fail(std::move(document.error()));
  return save(request.request_file, std::move(*document));
}

// ----- the file -----

Result<json::Value> save(const std::filesystem::path& request_file, json::Value document) {
  // The document is serialised once. The same value is both written and returned under "request".
  const std::string text = json::write_pretty(document);
  // `create_new` writes into a path that must not exist yet, with the mode from `new_file_mode`.
  auto written = atomic_file::create_new(request_file, text, {atomic_file::new_file_mode()});
  if (!written) {
    const auto& failure = written.error();
    std::string message = failure.reason();
    // A failure at any step except the write itself gets the "must be a new file" prefix, for
    // example when the path already exists. A write failure keeps its bare reason.
    if (failure.step != atomic_file::Step::kWrite) message = "Request output must be a new file: " + message;
    return fail(CliError("service_request_file_failed", std::move(message), 400, ExitKind::kInput));
  }
  // The result reports applied false and echoes the saved document and the display form of its
  // path.
  return object_of({
      {"applied", false},
      {"next_action", kNextAction},
      {"request", std::move(document)},
      {"request_file", input::display_path(request_file.native())},
  });
}

}  // namespace velmora::service_binding
