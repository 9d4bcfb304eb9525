#include "branch/auth/branch_auth.hpp"

#include <gtest/gtest.h>

#include "support/words.hpp"

// The requests of `branch auth` as values, and the doctors' verdicts as exit kinds.
namespace velmora::branch_auth {
namespace {

using branch_auth_args::AuthCommand;
using branch_auth_args::BranchAuthArgs;
using http::Method;

constexpr std::string_view kBase = "/api/orgs/o/projects/p/instances/i/branches/main/auth";

BranchAuthArgs args_of(AuthCommand command, std::string key = "a b/c") {
  BranchAuthArgs a;
  a.command = command;
  a.key = std::move(key);
  return a;
}

// "METHOD path body" of a command's request, or "help:<words>".
std::string described(const BranchAuthArgs& args, const Prepared& prepared = {},
                      const input::StdinText& stdin_text = std::nullopt) {
  auto chosen = action(args, kBase, stdin_text, prepared);
  if (!chosen) return "error:" + chosen.error().code;
  if (const auto* page = std::get_if<HelpPage>(&*chosen)) return "help:" + testing::joined(page->words);
  const auto& r = std::get<AuthRequest>(*chosen).request;
  std::string out = std::string(http::method_name(r.method)) + " " +
                    r.path.substr(kBase.size());
  if (r.body) out += " " + r.body->compact();
  return out;
}

TEST(BranchAuth, EveryCommandIsOneRequestBelowTheAuthBasePath) {
  Prepared secret{secret::Secret("v4lue")};
  const std::pair<AuthCommand, const char*> table[] = {
      {AuthCommand::kContract, "GET /contract"},
      {AuthCommand::kApplicationList, "GET /applications"},
      {AuthCommand::kApplicationShow, "GET /applications/a%20b%2Fc"},
      {AuthCommand::kApplicationExport, "GET /application-export"},
      {AuthCommand::kSignupRoleList, "GET /applications/a%20b%2Fc/signup-roles"},
      {AuthCommand::kCapacity, "GET /applications/a%20b%2Fc/capacity"},
      {AuthCommand::kDoctor, "POST /applications/a%20b%2Fc/doctor {}"},
      {AuthCommand::kDeliverySecretList, "GET /delivery-secrets"},
      {AuthCommand::kDeliverySecretSet, R"(PUT /applications/a%20b%2Fc/delivery-secret {"plaintext":"v4lue"})"},
      {AuthCommand::kDeliverySecretRotate,
       R"(PUT /applications/a%20b%2Fc/delivery-secret/rotate {"plaintext":"v4lue"})"},
      {AuthCommand::kDeliverySecretBind, "POST /applications/a%20b%2Fc/delivery-secret/bind"},
      {AuthCommand::kFederationInstructions, "POST /federation-instructions {}"},
      {AuthCommand::kFederationDoctor, "POST /federation-doctor {}"},
      {AuthCommand::kCallbackEndpointList, "GET /federation-callback-endpoints"},
      {AuthCommand::kCallbackEndpointPut, "PUT /federation-callback-endpoints/a%20b%2Fc {}"},
      {AuthCommand::kCallbackEndpointDoctor, "POST /federation-callback-endpoints/a%20b%2Fc/doctor"},
      {AuthCommand::kCredentialStatus, "GET /federation-connections/a%20b%2Fc/credential"},
      {AuthCommand::kCredentialSet, R"(PUT /federation-connections/a%20b%2Fc/credential {"plaintext":"v4lue"})"},
      {AuthCommand::kCredentialRotate,
       R"(PUT /federation-connections/a%20b%2Fc/credential/rotate {"plaintext":"v4lue"})"},
      {AuthCommand::kCredentialBind, "POST /federation-connections/a%20b%2Fc/credential/bind"},
      {AuthCommand::kCredentialUnbind, "POST /federation-connections/a%20b%2Fc/credential/unbind"},
      {AuthCommand::kSealingKeyStatus, "GET /federation-sealing-key"},
      {AuthCommand::kSealingKeyProvision, "POST /federation-sealing-key/provision"},
      {AuthCommand::kApplication, "help:branch auth"},
      {AuthCommand::kSignupRole, "help:branch auth"},
      {AuthCommand::kDeliverySecret, "help:branch auth"},
      {AuthCommand::kFederation, "help:branch auth"},
      {AuthCommand::kCallbackEndpoint, "help:branch auth"},
      {AuthCommand::kCredential, "help:branch auth"},
      {AuthCommand::kSealingKey, "help:branch auth entra"},
  };
  for (auto [command, expected] : table)
    EXPECT_EQ(described(args_of(command), secret), expected) << expected;

  BranchAuthArgs repair = args_of(AuthCommand::kSealingKeyRepair);
  repair.confirm = "vzftea-rovc-otvdsnybqw-jqpgjal-vng";
  EXPECT_EQ(described(repair),
            R"(POST /federation-sealing-key/repair {"confirmation":"vzftea-rovc-otvdsnybqw-jqpgjal-vng"})");
  EXPECT_EQ(described(args_of(AuthCommand::kApplicationShow, "web%site")),
            "GET /applications/web%25site");
}

TEST(BranchAuth, BodiesAreObjectsFromTheirOptions) {
  BranchAuthArgs doctor = args_of(AuthCommand::kDoctor, "web");
  doctor.body.body_stdin = true;
  EXPECT_EQ(described(doctor, {}, R"({"origin":"https://a.example"})"),
            R"(POST /applications/web/doctor {"origin":"https://a.example"})");
  doctor.body = {};
  doctor.body.body_json = "[]";
  EXPECT_EQ(described(doctor), "error:branch_body_invalid");
  BranchAuthArgs put = args_of(AuthCommand::kCallbackEndpointPut, "e");
  put.body.body_json = "{";
  EXPECT_EQ(described(put), "error:json_input_invalid");
}

TEST(BranchAuth, ASetWithoutItsPreparedValueIsAnInternalFailure) {
  EXPECT_EQ(described(args_of(AuthCommand::kDeliverySecretSet)), "error:auth_delivery_secret_input_missing");
  EXPECT_EQ(described(args_of(AuthCommand::kCredentialRotate)),
            "error:auth_federation_credential_input_missing");
}

TEST(BranchAuth, LocalChecksRefuseEmptyKeysAndBadValues) {
  const std::pair<BranchAuthArgs, const char*> table[] = {
      {args_of(AuthCommand::kApplicationShow, ""), "auth_key_required"},
      {args_of(AuthCommand::kSignupRoleList, ""), "auth_key_required"},
      {args_of(AuthCommand::kCapacity, ""), "auth_key_required"},
      {args_of(AuthCommand::kCredentialStatus, ""), "auth_key_required"},
      {args_of(AuthCommand::kDeliverySecretBind, ""), "auth_key_required"},
      {args_of(AuthCommand::kCallbackEndpointPut, ""), "auth_key_required"},
      {args_of(AuthCommand::kCredentialUnbind, ""), "auth_key_required"},
      {args_of(AuthCommand::kDoctor, ""), "auth_key_required"},
      {args_of(AuthCommand::kDeliverySecretSet), "auth_delivery_secret_input_required"},
      {args_of(AuthCommand::kCredentialSet), "auth_federation_credential_input_required"},
      {args_of(AuthCommand::kSealingKeyRepair), "auth_federation_sealing_key_repair_confirmation_invalid"},
  };
  for (const auto& [args, code] : table) {
    auto checked = check_inputs(args, std::nullopt);
    ASSERT_FALSE(checked) << code;
    EXPECT_EQ(checked.error().code, code);
  }
  // A read's empty key would name the collection: refused like a write's.
  EXPECT_TRUE(check_inputs(args_of(AuthCommand::kApplicationShow, "website"), std::nullopt));
  EXPECT_TRUE(check_inputs(args_of(AuthCommand::kApplicationList), std::nullopt));
  auto key = check_inputs(args_of(AuthCommand::kCredentialBind, ""), std::nullopt);
  EXPECT_EQ(key.error().detail("field")->as_string(), "connection_key");
}

passthrough::RawApiResponse answer(std::uint16_t status, std::string body) {
  return *passthrough::RawApiResponse::decode(status, std::move(body));
}

std::string application_answer(std::string_view word) {
  return R"({"data":{"branch_auth_doctor":{"exit":{"class":)" + std::string(word) + "}}}}";
}

TEST(BranchAuth, DoctorVerdictsBecomeExitKinds) {
  struct Case {
    Doctor doctor;
    std::uint16_t status;
    std::string body;
    std::string expected;  // "<exit kind>" of the printed answer, or the error "code status message"
  };
  const std::string fed_ready = R"({"data":{"auth_federation_doctor":{"status":"ready_for_browser_test"}}})";
  const std::string cb = R"({"data":{"auth_federation_callback_endpoint_doctor":{"status":"ready"}}})";
  const Case cases[] = {
      {Doctor::kApplication, 200, application_answer("\"ready\""), "0"},
      {Doctor::kApplication, 409, application_answer("\"invalid_policy\""), "2"},
      {Doctor::kApplication, 200, application_answer("\"infrastructure_failure\""), "4"},
      {Doctor::kApplication, 200, application_answer("\"missing_authority\""), "5"},
      {Doctor::kApplication, 200, application_answer("\"stale_binding\""), "6"},
      {Doctor::kApplication, 403, R"({"error":{"code":"forbidden"}})",
       "auth_doctor_response_invalid 403 Auth doctor response is missing its stable exit class"},
      {Doctor::kApplication, 200, application_answer("null"),
       "auth_doctor_response_invalid 200 Auth doctor response is missing its stable exit class"},
      {Doctor::kApplication, 200, application_answer("{}"),
       "auth_doctor_response_invalid 200 Auth doctor response is missing its stable exit class"},
      {Doctor::kApplication, 200, application_answer("\"Ready\""),
       "auth_doctor_response_invalid 200 Auth doctor response contains an unknown exit class"},
      {Doctor::kApplication, 200, application_answer("\"ready \""),
       "auth_doctor_response_invalid 200 Auth doctor response contains an unknown exit class"},
      {Doctor::kFederation, 200, fed_ready, "0"},
      {Doctor::kFederation, 200, R"({"data":{"auth_federation_doctor":{"status":"blocked"}}})", "6"},
      {Doctor::kFederation, 200, R"({"data":{"auth_federation_doctor":{"status":"ready"}}})",
       "auth_federation_doctor_response_invalid 200 Federation doctor response contains an unknown status"},
      {Doctor::kFederation, 200, R"({"data":{}})",
       "auth_federation_doctor_response_invalid 200 Federation doctor response is missing its status"},
      {Doctor::kFederation, 404, R"({"error":{"code":"missing"}})", "5"},
      {Doctor::kFederation, 403, R"({"error":{"code":"forbidden"}})", "3"},
      {Doctor::kCallbackEndpoint, 200, cb, "0"},
      {Doctor::kCallbackEndpoint, 500,
       R"({"data":{"auth_federation_callback_endpoint_doctor":{"status":"blocked"}}})", "6"},
      {Doctor::kCallbackEndpoint, 404, R"({"error":{"code":"missing"}})",
       "auth_federation_callback_endpoint_doctor_response_invalid 404 Federation callback endpoint "
       "doctor response is missing its status"},
      {Doctor::kCallbackEndpoint, 200, fed_ready,
       "auth_federation_callback_endpoint_doctor_response_invalid 200 Federation callback endpoint "
       "doctor response is missing its status"},
  };
  for (const auto& c : cases) {
    auto out = doctor_output(c.doctor, answer(c.status, c.body));
    if (!out) {
      EXPECT_EQ(out.error().code + " " + std::to_string(out.error().status) + " " + out.error().message,
                c.expected)
          << c.body;
      EXPECT_EQ(out.error().exit_kind, ExitKind::kRemote);
      continue;
    }
    const auto& text = std::get<output::TextForm>(out->form);
    EXPECT_EQ(std::to_string(static_cast<int>(text.exit_kind)), c.expected) << c.body;
    EXPECT_NE(text.whole().find(R"("http_status":)" + std::to_string(c.status)), std::string::npos);
  }
  auto unknown = doctor_output(Doctor::kApplication, answer(200, application_answer("\" ready\"")));
  EXPECT_EQ(unknown.error().detail("exit_class")->as_string(), " ready");
}

}  // namespace
}  // namespace velmora::branch_auth
