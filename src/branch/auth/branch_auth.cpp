/*
 * Turns each `branch auth` command into one platform request below the branch's Auth base path.
 * execute runs the local input checks, resolves the session's branch into that base, lets the
 * command's Plan function build an AuthRequest from a Planning view, and sends it. Requests with
 * no Doctor are printed by platform_request::execute. Doctor requests are fetched raw, so
 * doctor_output can read the verdict word at a doctor-specific JSON pointer and map it through
 * kVerdicts to an exit kind. The path and body helpers here are shared by every Plan function.
 */
#include "branch/auth/branch_auth.hpp"


#include "branch/auth/branch_auth_input.hpp"
#include "branch/branch.hpp"
#include "help/help.hpp"
#include "net/cli_session.hpp"
#include "net/transport.hpp"

namespace velmora::branch_auth {

namespace {

using branch_auth_args::BranchAuthArgs;
using http::Method;

// ----- doctors -----

struct Verdict {
  // The same word can sit under several doctors, such as "ready" or "blocked", so each row is
  // matched on doctor and word together.
  Doctor doctor;
  std::string_view word;
  ExitKind exit_kind;
};

// Every doctor verdict and the exit kind it ends with, whatever the HTTP status.
constexpr Verdict kVerdicts[] = {
    {Doctor::kApplication, "ready", ExitKind::kSuccess},
    {Doctor::kApplication, "invalid_policy", ExitKind::kInput},
    {Doctor::kApplication, "infrastructure_failure", ExitKind::kTransport},
    {Doctor::kApplication, "missing_authority", ExitKind::kRemote},
    {Doctor::kApplication, "stale_binding", ExitKind::kNotImplemented},
    {Doctor::kFederation, "ready_for_browser_test", ExitKind::kSuccess},
    {Doctor::kFederation, "blocked", ExitKind::kNotImplemented},
    {Doctor::kCallbackEndpoint, "ready", ExitKind::kSuccess},
    {Doctor::kCallbackEndpoint, "blocked", ExitKind::kNotImplemented},
};

// The per-doctor strings doctor_output needs: where the verdict word sits in the answer, the error
// code, and the messages for a missing or an unrecognised word.
struct DoctorTexts {
  const char* pointer;
  const char* code;
  const char* missing;
  const char* unknown;
  bool unknown_detail;  // the unknown word goes into "exit_class"
};

// Every other Doctor, kNone included, falls to the application doctor's texts. execute only
// reaches doctor_output with a doctor other than kNone.
DoctorTexts texts_of(Doctor doctor) {
  switch (doctor) {
    case Doctor::kFederation:
      return {"/data/auth_federation_doctor/status", "auth_federation_doctor_response_invalid",
              "Federation doctor response is missing its status",
              "Federation doctor response contains an unknown status", false};
    case Doctor::kCallbackEndpoint:
      return {"/data/auth_federation_callback_endpoint_doctor/status",
              "auth_federation_callback_endpoint_doctor_response_invalid",
              "Federation callback endpoint doctor response is missing its status",
              "Federation callback endpoint doctor response contains an unknown status", false};
    default:
      return {"/data/branch_auth_doctor/exit/class", "auth_doctor_response_invalid",
              "Auth doctor response is missing its stable exit class",
              "Auth doctor response contains an unknown exit class", true};
  }
}

// ----- requests -----

AuthRequest request(Method method, std::string path, std::optional<json::Body> body = std::nullopt,
                    Doctor doctor = Doctor::kNone) {
  // No body unless one is given, and doctor defaults to kNone, so most requests are sent and
  // printed as the platform answered.
  return {{method, std::move(path), std::nullopt, std::move(body)}, doctor};
}

json::Value plaintext_body(const secret::Secret& value) {
  // The secret is exposed only into this request body, as its single "plaintext" member.
  return json::Object{{"plaintext", std::string(value.expose())}};
}

// The body of a command that takes the JSON body options: {} when none is given.
Result<AuthRequest> with_body(const Planning& p, Method method, std::string path,
                              Doctor doctor = Doctor::kNone) {
  // Any error from reading the body options or standard input ends the plan before a request
  // exists.
  auto body = branch::object_body(p.args.body, p.stdin_text);
  if (!body) return fail(std::move(body.error()));
  return request(method, std::move(path), std::move(*body).into_body(), doctor);
}

Result<AuthRequest> with_value(const Planning& p, CliError (*missing)(), std::string path) {
  // check_inputs fills the value only for commands that pass a ValueReader, so a set or rotate
  // without one ends with its own missing-input error.
  if (!p.prepared.value) return fail(missing());
  return request(Method::kPut, std::move(path), plaintext_body(*p.prepared.value));
}

// The key as one escaped segment of a path.
std::string key(const Planning& p) { return transport::path_segment(p.args.key); }

// Plain concatenation: the base from auth_base_path ends in "/auth", and every rest begins with a
// slash, e.g. "{branch path}/auth" + "/contract".
std::string below(const Planning& p, std::string_view rest) { return std::string(p.base) + std::string(rest); }

// The key goes through key(), so it stays one escaped segment below /applications/.
std::string application(const Planning& p) { return below(p, "/applications/") + key(p); }

std::string callback_endpoints(const Planning& p) { return below(p, "/federation-callback-endpoints"); }

std::string credential(const Planning& p) {
  return below(p, "/federation-connections/") + key(p) + "/credential";
}

std::string sealing_key(const Planning& p) { return below(p, "/federation-sealing-key"); }

// The session's branch and its Auth base path.
Result<std::string> resolved_base(runtime::Runtime& rt) {
  // The target and the branch can each fail, and the first failure is returned unchanged.
  auto target = cli_session::resolve_selected_target(rt);
  if (!target) return fail(std::move(target.error()));
  auto branch = branch::selected_branch(*target);
  if (!branch) return fail(std::move(branch.error()));
  return auth_base_path(*target, *branch);
}

}  // namespace

Result<Prepared> check_inputs(const BranchAuthArgs& args, const input::StdinText& stdin_text,
                              ValueReader read_value) {
  // Only a command that declared a key positional has a key_field, and that field name is echoed
  // in the "field" detail. A command without a key passes this check.
  if (!args.key_field.empty() && args.key.empty())
    return fail(CliError("auth_key_required", "An Auth key must not be empty", 400, ExitKind::kUsage)
                    .with_detail("field", args.key_field)
                    .with_detail("reason", "must not be empty"));
  Prepared prepared;
  // Commands without a reader never consult the value options or standard input here.
  if (read_value) {
    auto value = read_value(args.value, stdin_text);
    if (!value) return fail(std::move(value.error()));
    prepared.value = std::move(*value);
  }
  // The repair phrase is validated here, before the session's branch is resolved, so a wrong
  // phrase fails first.
  if (args.confirm)
    if (auto ok = branch_auth_input::validate_federation_sealing_key_repair_confirmation(*args.confirm);
        !ok)
      return fail(std::move(ok.error()));
  return prepared;
}

std::string auth_base_path(const state::SessionTargetState& target, std::string_view branch) {
  return branch::branch_resource_path(target, branch) + "/auth";
}

// ----- the requests -----

Result<AuthRequest> contract(const Planning& p) { return request(Method::kGet, below(p, "/contract")); }

Result<AuthRequest> application_list(const Planning& p) {
  return request(Method::kGet, below(p, "/applications"));
}

Result<AuthRequest> application_show(const Planning& p) { return request(Method::kGet, application(p)); }

Result<AuthRequest> application_export(const Planning& p) {
  return request(Method::kGet, below(p, "/application-export"));
}

Result<AuthRequest> signup_role_list(const Planning& p) {
  return request(Method::kGet, application(p) + "/signup-roles");
}

// The application doctor is a POST that carries the body options, {} when none are given, and is
// tagged so its verdict sets the exit kind.
Result<AuthRequest> doctor(const Planning& p) {
  return with_body(p, Method::kPost, application(p) + "/doctor", Doctor::kApplication);
}

Result<AuthRequest> capacity(const Planning& p) {
  return request(Method::kGet, application(p) + "/capacity");
}

Result<AuthRequest> delivery_secret_list(const Planning& p) {
  return request(Method::kGet, below(p, "/delivery-secrets"));
}

Result<AuthRequest> delivery_secret_set(const Planning& p) {
  return with_value(p, branch_auth_input::delivery_secret_input_missing,
                    application(p) + "/delivery-secret");
}

Result<AuthRequest> delivery_secret_rotate(const Planning& p) {
  return with_value(p, branch_auth_input::delivery_secret_input_missing,
                    application(p) + "/delivery-secret/rotate");
}

Result<AuthRequest> delivery_secret_bind(const Planning& p) {
  return request(Method::kPost, application(p) + "/delivery-secret/bind");
}

Result<AuthRequest> federation_instructions(const Planning& p) {
  return with_body(p, Method::kPost, below(p, "/federation-instructions"));
}

Result<AuthRequest> federation_doctor(const Planning& p) {
  return with_body(p, Method::kPost, below(p, "/federation-doctor"), Doctor::kFederation);
}

Result<AuthRequest> callback_endpoint_list(const Planning& p) {
  return request(Method::kGet, callback_endpoints(p));
}

Result<AuthRequest> callback_endpoint_put(const Planning& p) {
  // A put sends the body options as the endpoint's configuration, under the escaped endpoint key.
  return with_body(p, Method::kPut, callback_endpoints(p) + "/" + key(p));
}

Result<AuthRequest> callback_endpoint_doctor(const Planning& p) {
  // Unlike the other two doctors, the callback endpoint doctor sends no body at all.
  return request(Method::kPost, callback_endpoints(p) + "/" + key(p) + "/doctor", std::nullopt,
                 Doctor::kCallbackEndpoint);
}

Result<AuthRequest> credential_status(const Planning& p) { return request(Method::kGet, credential(p)); }

Result<AuthRequest> credential_set(const Planning& p) {
  return with_value(p, branch_auth_input::federation_credential_input_missing, credential(p));
}

Result<AuthRequest> credential_rotate(const Planning& p) {
  return with_value(p, branch_auth_input::federation_credential_input_missing,
                    credential(p) + "/rotate");
}

Result<AuthRequest> credential_bind(const Planning& p) {
  return request(Method::kPost, credential(p) + "/bind");
}

Result<AuthRequest> credential_unbind(const Planning& p) {
  return request(Method::kPost, credential(p) + "/unbind");
}

Result<AuthRequest> sealing_key_status(const Planning& p) { return request(Method::kGet, sealing_key(p)); }

Result<AuthRequest> sealing_key_provision(const Planning& p) {
  return request(Method::kPost, sealing_key(p) + "/provision");
}

Result<AuthRequest> sealing_key_repair(const Planning& p) {
  // The empty fallback is only a default. The repair leaf requires --confirm, and check_inputs has
  // already validated the phrase.
  return request(Method::kPost, sealing_key(p) + "/repair",
                 json::Value(json::Object{{"confirmation", p.args.confirm.value_or(std::string())}}));
}

// ----- running -----

Result<output::CommandOutput> doctor_output(Doctor doctor, const passthrough::RawApiResponse& answer) {
  // A federation doctor answer outside 2xx is printed through the passthrough unread. The other
  // two doctors look for a verdict whatever the status.
  if (doctor == Doctor::kFederation && !http::is_success(answer.status))
    return passthrough::raw_json_output(answer);
  const DoctorTexts texts = texts_of(doctor);
  const json::Value* word = json::pointer(answer.value(), texts.pointer);
  // A missing or non-string word is a remote error that keeps the answer's HTTP status.
  if (!word || !word->is_string())
    return fail(CliError(texts.code, texts.missing, answer.status, ExitKind::kRemote));
  // A linear scan filtered by doctor. For example, a federation answer whose status is "blocked"
  // prints its body and ends as kNotImplemented.
  for (const Verdict& verdict : kVerdicts)
    if (verdict.doctor == doctor && verdict.word == word->as_string())
      return output::CommandOutput::text(passthrough::answer_stdout(answer), verdict.exit_kind);
  CliError unknown(texts.code, texts.unknown, answer.status, ExitKind::kRemote);
  // Only the application doctor echoes the unrecognised word back as a detail.
  if (texts.unknown_detail) unknown.with_detail("exit_class", word->as_string());
  return fail(std::move(unknown));
}

Result<output::CommandOutput> execute(runtime::Runtime& rt, const BranchAuthArgs& args,
                                      const input::StdinText& stdin_text, Plan plan,
                                      ValueReader read_value) {
  // Local checks come first, so a bad key, value or phrase fails before any session lookup.
  auto prepared = check_inputs(args, stdin_text, read_value);
  if (!prepared) return fail(std::move(prepared.error()));
  auto base = resolved_base(rt);
  if (!base) return fail(std::move(base.error()));
  // The Planning view only borrows args, base, stdin_text and prepared, and all of them outlive
  // the plan call.
  auto chosen = plan(Planning{args, *base, stdin_text, *prepared});
  if (!chosen) return fail(std::move(chosen.error()));
  const auto& [request, doctor] = *chosen;
  // A request without a doctor goes to the shared executor. A doctor request needs the raw answer
  // so its verdict can be read.
  if (doctor == Doctor::kNone) return platform_request::execute(rt, request);
  auto answer = platform_request::raw(rt, request);
  if (!answer) return fail(std::move(answer.error()));
  return doctor_output(doctor, *answer);
}

Result<output::CommandOutput> group_help(runtime::Runtime& rt, std::vector<std::string> words) {
  // The base is computed only so the group fails when no session branch resolves. Its value is
  // dropped.
  if (auto base = resolved_base(rt); !base) return fail(std::move(base.error()));
  return help::render_topic(words);
}

}  // namespace velmora::branch_auth
