#include "branch/auth/branch_auth.hpp"

#include <variant>

#include "branch/auth/branch_auth_input.hpp"
#include "branch/branch.hpp"
#include "core/overloaded.hpp"
#include "help/help.hpp"
#include "net/cli_session.hpp"
#include "net/transport.hpp"

namespace velmora::branch_auth {

namespace {

using branch_auth_args::AuthCommand;
using branch_auth_args::BranchAuthArgs;
using http::Method;

// ----- doctors -----

struct Verdict {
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

struct DoctorTexts {
  const char* pointer;
  const char* code;
  const char* missing;
  const char* unknown;
  bool unknown_detail;  // the unknown word goes into "exit_class"
};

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
  return {{method, std::move(path), std::nullopt, std::move(body)}, doctor};
}

json::Value plaintext_body(const secret::Secret& value) {
  return json::Object{{"plaintext", std::string(value.expose())}};
}

// The commands whose key is one whole segment of their path: an empty key would name the
// collection, or with words after it another resource, so it is refused, reads included.
bool addressed_by_key(AuthCommand command) {
  switch (command) {
    case AuthCommand::kApplicationShow:
    case AuthCommand::kSignupRoleList:
    case AuthCommand::kCapacity:
    case AuthCommand::kCredentialStatus:
    case AuthCommand::kDoctor:
    case AuthCommand::kDeliverySecretSet:
    case AuthCommand::kDeliverySecretRotate:
    case AuthCommand::kDeliverySecretBind:
    case AuthCommand::kCallbackEndpointPut:
    case AuthCommand::kCallbackEndpointDoctor:
    case AuthCommand::kCredentialSet:
    case AuthCommand::kCredentialRotate:
    case AuthCommand::kCredentialBind:
    case AuthCommand::kCredentialUnbind:
      return true;
    default:
      return false;
  }
}

const char* key_field(AuthCommand command) {
  switch (command) {
    case AuthCommand::kCallbackEndpointPut:
    case AuthCommand::kCallbackEndpointDoctor:
      return "endpoint_key";
    case AuthCommand::kCredentialStatus:
    case AuthCommand::kCredentialSet:
    case AuthCommand::kCredentialRotate:
    case AuthCommand::kCredentialBind:
    case AuthCommand::kCredentialUnbind:
      return "connection_key";
    default:
      return "application_key";
  }
}

// The body of a command that takes the JSON body options: {} when none is given.
Result<AuthAction> with_body(const BranchAuthArgs& args, const input::StdinText& stdin_text,
                             Method method, std::string path, Doctor doctor = Doctor::kNone) {
  auto body = branch::object_body(args.body, stdin_text);
  if (!body) return fail(std::move(body.error()));
  return request(method, std::move(path), std::move(*body).into_body(), doctor);
}

Result<AuthAction> with_value(const std::optional<secret::Secret>& value, CliError (*missing)(),
                              std::string path) {
  if (!value) return fail(missing());
  return request(Method::kPut, std::move(path), plaintext_body(*value));
}

}  // namespace

Result<Prepared> check_inputs(const BranchAuthArgs& args, const input::StdinText& stdin_text) {
  if (addressed_by_key(args.command) && args.key.empty())
    return fail(CliError("auth_key_required", "An Auth key must not be empty", 400, ExitKind::kUsage)
                    .with_detail("field", key_field(args.command))
                    .with_detail("reason", "must not be empty"));
  Prepared prepared;
  switch (args.command) {
    case AuthCommand::kDeliverySecretSet:
    case AuthCommand::kDeliverySecretRotate: {
      auto value = branch_auth_input::delivery_secret_plaintext(args.value, stdin_text);
      if (!value) return fail(std::move(value.error()));
      prepared.value = std::move(*value);
      break;
    }
    case AuthCommand::kCredentialSet:
    case AuthCommand::kCredentialRotate: {
      auto value = branch_auth_input::federation_credential_plaintext(args.value, stdin_text);
      if (!value) return fail(std::move(value.error()));
      prepared.value = std::move(*value);
      break;
    }
    case AuthCommand::kSealingKeyRepair:
      if (auto ok = branch_auth_input::validate_federation_sealing_key_repair_confirmation(args.confirm);
          !ok)
        return fail(std::move(ok.error()));
      break;
    default:
      break;
  }
  return prepared;
}

std::string auth_base_path(const state::SessionTargetState& target, std::string_view branch) {
  return branch::branch_resource_path(target, branch) + "/auth";
}

Result<AuthAction> action(const BranchAuthArgs& args, std::string_view auth_base,
                          const input::StdinText& stdin_text, const Prepared& prepared) {
  const std::string base(auth_base);
  const std::string key = transport::path_segment(args.key);
  const std::string application = base + "/applications/" + key;
  const std::string callback = base + "/federation-callback-endpoints";
  const std::string credential = base + "/federation-connections/" + key + "/credential";
  const std::string sealing = base + "/federation-sealing-key";
  switch (args.command) {
    case AuthCommand::kBare:
    case AuthCommand::kApplication:
    case AuthCommand::kSignupRole:
    case AuthCommand::kDeliverySecret:
    case AuthCommand::kFederation:
    case AuthCommand::kCallbackEndpoint:
    case AuthCommand::kCredential:
      return HelpPage{{"branch", "auth"}};
    case AuthCommand::kSealingKey:
      return HelpPage{{"branch", "auth", "entra"}};
    case AuthCommand::kContract:
      return request(Method::kGet, base + "/contract");
    case AuthCommand::kApplicationList:
      return request(Method::kGet, base + "/applications");
    case AuthCommand::kApplicationShow:
      return request(Method::kGet, application);
    case AuthCommand::kApplicationExport:
      return request(Method::kGet, base + "/application-export");
    case AuthCommand::kSignupRoleList:
      return request(Method::kGet, application + "/signup-roles");
    case AuthCommand::kCapacity:
      return request(Method::kGet, application + "/capacity");
    case AuthCommand::kDoctor:
      return with_body(args, stdin_text, Method::kPost, application + "/doctor", Doctor::kApplication);
    case AuthCommand::kDeliverySecretList:
      return request(Method::kGet, base + "/delivery-secrets");
    case AuthCommand::kDeliverySecretSet:
      return with_value(prepared.value, branch_auth_input::delivery_secret_input_missing,
                        application + "/delivery-secret");
    case AuthCommand::kDeliverySecretRotate:
      return with_value(prepared.value, branch_auth_input::delivery_secret_input_missing,
                        application + "/delivery-secret/rotate");
    case AuthCommand::kDeliverySecretBind:
      return request(Method::kPost, application + "/delivery-secret/bind");
    case AuthCommand::kFederationInstructions:
      return with_body(args, stdin_text, Method::kPost, base + "/federation-instructions");
    case AuthCommand::kFederationDoctor:
      return with_body(args, stdin_text, Method::kPost, base + "/federation-doctor",
                       Doctor::kFederation);
    case AuthCommand::kCallbackEndpointList:
      return request(Method::kGet, callback);
    case AuthCommand::kCallbackEndpointPut:
      return with_body(args, stdin_text, Method::kPut, callback + "/" + key);
    case AuthCommand::kCallbackEndpointDoctor:
      return request(Method::kPost, callback + "/" + key + "/doctor", std::nullopt,
                     Doctor::kCallbackEndpoint);
    case AuthCommand::kCredentialStatus:
      return request(Method::kGet, credential);
    case AuthCommand::kCredentialSet:
      return with_value(prepared.value, branch_auth_input::federation_credential_input_missing,
                        credential);
    case AuthCommand::kCredentialRotate:
      return with_value(prepared.value, branch_auth_input::federation_credential_input_missing,
                        credential + "/rotate");
    case AuthCommand::kCredentialBind:
      return request(Method::kPost, credential + "/bind");
    case AuthCommand::kCredentialUnbind:
      return request(Method::kPost, credential + "/unbind");
    case AuthCommand::kSealingKeyStatus:
      return request(Method::kGet, sealing);
    case AuthCommand::kSealingKeyProvision:
      return request(Method::kPost, sealing + "/provision");
    case AuthCommand::kSealingKeyRepair:
      return request(Method::kPost, sealing + "/repair",
                     json::Value(json::Object{{"confirmation", args.confirm}}));
  }
  return HelpPage{{"branch", "auth"}};
}

Result<output::CommandOutput> doctor_output(Doctor doctor, const passthrough::RawApiResponse& answer) {
  if (doctor == Doctor::kFederation && !http::is_success(answer.status))
    return passthrough::raw_json_output(answer);
  const DoctorTexts texts = texts_of(doctor);
  const json::Value* word = json::pointer(answer.value(), texts.pointer);
  if (!word || !word->is_string())
    return fail(CliError(texts.code, texts.missing, answer.status, ExitKind::kRemote));
  for (const Verdict& verdict : kVerdicts)
    if (verdict.doctor == doctor && verdict.word == word->as_string())
      return output::CommandOutput::text(passthrough::answer_stdout(answer), verdict.exit_kind);
  CliError unknown(texts.code, texts.unknown, answer.status, ExitKind::kRemote);
  if (texts.unknown_detail) unknown.with_detail("exit_class", word->as_string());
  return fail(std::move(unknown));
}

Result<output::CommandOutput> execute(runtime::Runtime& rt, const BranchAuthArgs& args,
                                      const input::StdinText& stdin_text) {
  if (args.command == AuthCommand::kBare) return help::render_topic({"branch", "auth"});
  auto prepared = check_inputs(args, stdin_text);
  if (!prepared) return fail(std::move(prepared.error()));
  auto target = cli_session::resolve_selected_target(rt);
  if (!target) return fail(std::move(target.error()));
  auto branch = branch::selected_branch(*target);
  if (!branch) return fail(std::move(branch.error()));
  auto chosen = action(args, auth_base_path(*target, *branch), stdin_text, *prepared);
  if (!chosen) return fail(std::move(chosen.error()));
  return std::visit(
      Overloaded{
          [](const HelpPage& page) -> Result<output::CommandOutput> {
            return help::render_topic(page.words);
          },
          [&](const AuthRequest& chosen_request) -> Result<output::CommandOutput> {
            const auto& [request, doctor] = chosen_request;
            if (doctor == Doctor::kNone) return platform_request::execute(rt, request);
            auto answer = platform_request::raw(rt, request);
            if (!answer) return fail(std::move(answer.error()));
            return doctor_output(doctor, *answer);
          },
      },
      *chosen);
}

}  // namespace velmora::branch_auth
