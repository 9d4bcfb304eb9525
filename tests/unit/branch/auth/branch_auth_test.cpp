/*
 * Checks that each `branch auth` plan function turns arguments into one HTTP request below the
 * auth base path. It also checks that local checks refuse empty keys and bad values before any
 * request, and that doctor answers become exit kinds. described runs a Plan with a Planning of
 * arguments, base path, standard-input text and prepared values, then prints the method, the path
 * suffix and the compact body. line parses real words into BranchAuthArgs. answer decodes a status
 * and body into the RawApiResponse that doctor_output reads.
 */
#include "branch/auth/branch_auth.hpp"

#include <gtest/gtest.h>

#include "branch/auth/branch_auth_input.hpp"
#include "support/command_line.hpp"
#include "support/words.hpp"

// The requests of `branch auth` as values, and the doctors' verdicts as exit kinds.
namespace velmora::branch_auth::branch_auth_test {
namespace {

using branch_auth_args::BranchAuthArgs;
using http::Method;
using testing::Words;

// described strips exactly this many characters from each request path, so expectations show only
// the suffix.
constexpr std::string_view kBase = "/api/orgs/o/projects/p/instances/i/branches/main/auth";

// The default key holds a space and a slash, so the expected paths show both encoded, as %20 and
// %2F.
BranchAuthArgs args_of(std::string key = "a b/c") {
  BranchAuthArgs a;
  a.key = std::move(key);
  return a;
}

// "METHOD path body" of the request `plan` builds.
std::string described(Plan plan, const BranchAuthArgs& args = args_of(), const Prepared& prepared = {},
                      const input::StdinText& stdin_text = std::nullopt) {
  // Plan failures return "error:<code>", the same shape as successes, so each table row compares
  // one string.
  auto chosen = plan(Planning{args, kBase, stdin_text, prepared});
  if (!chosen) return "error:" + chosen.error().code;
  const auto& r = chosen->request;
  std::string out = std::string(http::method_name(r.method)) + " " +
                    r.path.substr(kBase.size());
  // A request without a body prints only method and path, as in the bind and status rows.
  if (r.body) out += " " + r.body->compact();
  return out;
}

TEST(BranchAuth, EveryCommandIsOneRequestBelowTheAuthBasePath) {
  // The prepared secret becomes the plaintext field of each set and rotate body; the other rows
  // show no plaintext.
  Prepared secret{secret::Secret("v4lue")};
  // Reads use GET. Set, rotate and put use PUT. Doctor, instructions, bind, unbind and provision
  // use POST. Doctor, instructions and put send {} when no body option is given.
  const std::pair<Plan, const char*> table[] = {
      {contract, "GET /contract"},
      {application_list, "GET /applications"},
      {application_show, "GET /applications/a%20b%2Fc"},
      {application_export, "GET /application-export"},
      {signup_role_list, "GET /applications/a%20b%2Fc/signup-roles"},
      {capacity, "GET /applications/a%20b%2Fc/capacity"},
      {doctor, "POST /applications/a%20b%2Fc/doctor {}"},
      {delivery_secret_list, "GET /delivery-secrets"},
      {delivery_secret_set, R"(PUT /applications/a%20b%2Fc/delivery-secret {"plaintext":"v4lue"})"},
      {delivery_secret_rotate,
       R"(PUT /applications/a%20b%2Fc/delivery-secret/rotate {"plaintext":"v4lue"})"},
      {delivery_secret_bind, "POST /applications/a%20b%2Fc/delivery-secret/bind"},
      {federation_instructions, "POST /federation-instructions {}"},
      {federation_doctor, "POST /federation-doctor {}"},
      {callback_endpoint_list, "GET /federation-callback-endpoints"},
      {callback_endpoint_put, "PUT /federation-callback-endpoints/a%20b%2Fc {}"},
      {callback_endpoint_doctor, "POST /federation-callback-endpoints/a%20b%2Fc/doctor"},
      {credential_status, "GET /federation-connections/a%20b%2Fc/credential"},
      {credential_set, R"(PUT /federation-connections/a%20b%2Fc/credential {"plaintext":"v4lue"})"},
      {credential_rotate,
       R"(PUT /federation-connections/a%20b%2Fc/credential/rotate {"plaintext":"v4lue"})"},
      {credential_bind, "POST /federation-connections/a%20b%2Fc/credential/bind"},
      {credential_unbind, "POST /federation-connections/a%20b%2Fc/credential/unbind"},
      {sealing_key_status, "GET /federation-sealing-key"},
      {sealing_key_provision, "POST /federation-sealing-key/provision"},
  };
  for (auto [plan, expected] : table) EXPECT_EQ(described(plan, args_of(), secret), expected) << expected;

  BranchAuthArgs repair = args_of();
  // The repair phrase goes into the body as "confirmation".
  repair.confirm = "vzftea-rovc-otvdsnybqw-jqpgjal-vng";
  EXPECT_EQ(described(sealing_key_repair, repair),
            R"(POST /federation-sealing-key/repair {"confirmation":"vzftea-rovc-otvdsnybqw-jqpgjal-vng"})");
  // A percent sign in the key is itself encoded, so web%site reaches the path as web%25site and is
  // not read as already encoded.
  EXPECT_EQ(described(application_show, args_of("web%site")), "GET /applications/web%25site");
}

TEST(BranchAuth, BodiesAreObjectsFromTheirOptions) {
  BranchAuthArgs web = args_of("web");
  web.body.body_stdin = true;
  // With body_stdin set, the standard-input text becomes the request body.
  EXPECT_EQ(described(doctor, web, {}, R"({"origin":"https://a.example"})"),
            R"(POST /applications/web/doctor {"origin":"https://a.example"})");
  web.body = {};
  web.body.body_json = "[]";
  // Valid JSON that is not an object fails with branch_body_invalid, while unparsable text such as
  // "{" fails with json_input_invalid.
  EXPECT_EQ(described(doctor, web), "error:branch_body_invalid");
  BranchAuthArgs put = args_of("e");
  put.body.body_json = "{";
  EXPECT_EQ(described(callback_endpoint_put, put), "error:json_input_invalid");
}

TEST(BranchAuth, ASetWithoutItsPreparedValueIsAnInternalFailure) {
  // No Prepared value is passed, so set and rotate have no plaintext to send.
  EXPECT_EQ(described(delivery_secret_set), "error:auth_delivery_secret_input_missing");
  EXPECT_EQ(described(credential_rotate), "error:auth_federation_credential_input_missing");
}

// The arguments of `branch auth <words>` as its runner reads them.
BranchAuthArgs line(const Words& words) {
  // A line that does not parse yields default arguments instead of failing here.
  auto leaf = testing::chosen_leaf({"branch", "auth"}, words);
  return leaf ? BranchAuthArgs::from(*leaf) : BranchAuthArgs{};
}

TEST(BranchAuth, LocalChecksRefuseEmptyKeysAndBadValues) {
  const ValueReader delivery = branch_auth_input::delivery_secret_plaintext;
  const ValueReader federation = branch_auth_input::federation_credential_plaintext;
  struct Case {
    Words words;
    ValueReader read_value;
    const char* code;
  };
  // The key check comes before the value check. The set row with key "" reports auth_key_required
  // even though no value option is given either.
  const Case table[] = {
      {{"application", "show", ""}, nullptr, "auth_key_required"},
      {{"application", "signup-role", "list", ""}, nullptr, "auth_key_required"},
      {{"capacity", ""}, nullptr, "auth_key_required"},
      {{"federation", "credential", "status", ""}, nullptr, "auth_key_required"},
      {{"delivery-secret", "bind", ""}, nullptr, "auth_key_required"},
      {{"federation", "callback-endpoint", "put", ""}, nullptr, "auth_key_required"},
      {{"federation", "credential", "unbind", ""}, nullptr, "auth_key_required"},
      {{"doctor", ""}, nullptr, "auth_key_required"},
      {{"delivery-secret", "set", ""}, delivery, "auth_key_required"},
      {{"delivery-secret", "set", "a b/c"}, delivery, "auth_delivery_secret_input_required"},
      {{"federation", "credential", "set", "c"}, federation, "auth_federation_credential_input_required"},
      {{"federation", "sealing-key", "repair", "--confirm", ""}, nullptr,
       "auth_federation_sealing_key_repair_confirmation_invalid"},
  };
  for (const auto& [words, read_value, code] : table) {
    // No row has standard-input text, so the set commands fail because neither value option is
    // given.
    auto checked = check_inputs(line(words), std::nullopt, read_value);
    ASSERT_FALSE(checked) << code;
    EXPECT_EQ(checked.error().code, code) << testing::joined(words);
  }
  // A read's empty key would name the collection: refused like a write's.
  EXPECT_TRUE(check_inputs(line({"application", "show", "website"}), std::nullopt));
  EXPECT_TRUE(check_inputs(line({"application", "list"}), std::nullopt));
  // The error's field detail names the empty key's field, matching key_field for credential bind.
  auto key = check_inputs(line({"federation", "credential", "bind", ""}), std::nullopt);
  EXPECT_EQ(key.error().detail("field")->as_string(), "connection_key");
}

// Dereferenced without a check; it assumes decode succeeds for every status and body used in this
// file.
passthrough::RawApiResponse answer(std::uint16_t status, std::string body) {
  return *passthrough::RawApiResponse::decode(status, std::move(body));
}

std::string application_answer(std::string_view word) {
  // word is spliced in raw. Quoted words supply string exit classes, while bare null or {} test
  // malformed ones.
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
  // The application doctor maps data.branch_auth_doctor.exit.class: ready 0, invalid_policy 2,
  // infrastructure_failure 4, missing_authority 5, stale_binding 6, even under a 409. A missing,
  // null or object class, or a case or spacing variant, is a remote error carrying the HTTP
  // status. The federation doctor maps ready_for_browser_test to 0, blocked to 6, a 404 error to 5
  // and a 403 to 3. The callback doctor reads only its own key, even on 500.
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
      // A failure is compared as "code status message" and always carries the remote exit kind.
      EXPECT_EQ(out.error().code + " " + std::to_string(out.error().status) + " " + out.error().message,
                c.expected)
          << c.body;
      EXPECT_EQ(out.error().exit_kind, ExitKind::kRemote);
      continue;
    }
    // A success is printed text whose exit kind is the verdict and whose output includes the HTTP
    // status.
    const auto& text = std::get<output::TextForm>(out->form);
    EXPECT_EQ(std::to_string(static_cast<int>(text.exit_kind)), c.expected) << c.body;
    EXPECT_NE(text.whole().find(R"("http_status":)" + std::to_string(c.status)), std::string::npos);
  }
  auto unknown = doctor_output(Doctor::kApplication, answer(200, application_answer("\" ready\"")));
  // The unknown class is reported unaltered, leading space included, in the exit_class detail.
  EXPECT_EQ(unknown.error().detail("exit_class")->as_string(), " ready");
}

}  // namespace
}  // namespace velmora::branch_auth::branch_auth_test
