/*
 * Tests the service binding helpers that read answers already parsed as JSON (registration, branch
 * head, core objects, environment). Each helper either returns a value or a CliError with a fixed
 * code. The tests also cover binding_document and reconnect_document, which build the request
 * document, and save, which writes it to disk. The checks run on parse_json values, so no session
 * is involved, and only the save tests touch the filesystem, each inside its own TempDir.
 * Documents are compared through json::write_compact, whose output puts keys in sorted order, as
 * the expected strings show.
 */
#include "tenancy/service_binding.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/json_text.hpp"
#include "support/temp_dir.hpp"

// The checks of the request files on answers already read, the documents they save, and the
// saving itself: a new file, written whole or not at all.
namespace velmora::service_binding::service_binding_test {
namespace {

using testing::parse_json;

// Fixed identifiers used as application, operation and executor ids; the tests treat them only as
// opaque strings.
constexpr const char* kApp = "0190a0b0-0000-7000-8000-0000000000a1";
constexpr const char* kOp = "0190a0b0-0000-7000-8000-0000000000a2";
constexpr const char* kExec = "0190a0b0-0000-7000-8000-0000000000a3";

// Reads the file as raw bytes, so the exact saved text can be compared, including whether it ends
// in a line feed.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string code_of(const CliError& e) { return e.code; }

// contract_fingerprint succeeds only for a string at operations.<name>.contract_fingerprint. A
// number, a missing member, an unknown name or a null registration all give
// service_contract_missing. head_branch_id needs identity.branch_id to be a string.
// check_branch_allowed looks for an exact string match in the array and skips non-strings such as
// 7, so "b-10" does not match "1", and a plain string in place of the array is refused.
TEST(ServiceBindingChecks, ContractHeadAndAllowedBranch) {
  auto reg = parse_json(R"({"operations":{"c":{"contract_fingerprint":"fp"},"n":{"contract_fingerprint":1},"e":{}}})");
  EXPECT_EQ(*contract_fingerprint(reg, "c"), "fp");
  for (const char* contract : {"n", "e", "missing"})
    EXPECT_EQ(code_of(contract_fingerprint(reg, contract).error()), "service_contract_missing");
  EXPECT_EQ(code_of(contract_fingerprint(json::Value(), "c").error()), "service_contract_missing");

  EXPECT_EQ(*head_branch_id(parse_json(R"({"identity":{"branch_id":"b-1"}})")), "b-1");
  for (const char* head : {"null", "{}", R"({"identity":{"branch_id":5}})"})
    EXPECT_EQ(code_of(head_branch_id(parse_json(head)).error()), "branch_head_invalid") << head;

  EXPECT_TRUE(check_branch_allowed(parse_json(R"({"allowed_branch_ids":[7,"b-1"]})"), "b-1").has_value());
  for (const char* r : {"{}", R"({"allowed_branch_ids":[]})", R"({"allowed_branch_ids":[1]})",
                        R"({"allowed_branch_ids":["b-10"]})", R"({"allowed_branch_ids":"b-1"})"})
    EXPECT_EQ(code_of(check_branch_allowed(parse_json(r), "1").error()), "service_branch_not_allowed") << r;
}

// observations keeps only objects whose address is "service/" followed by the key. It maps each
// object's name to its fingerprint, or to null when there is none, as "a" shows. Entries "c" (a
// different address) and "d" (no address) are skipped even though their owner differs.
TEST(ServiceBindingChecks, ObservationsOfTheServiceEntry) {
  auto core = [](std::string objects) {
    return parse_json(R"({"data":{"configuration_management":{"objects":)" + objects + "}}}");
  };
  const std::string app = kApp;
  auto ok = observations(core(R"({"b":{"address":"service/k","owner":")" + app +
                              R"(","fingerprint":"f2"},"a":{"address":"service/k","owner":")" + app +
                              R"("},"c":{"address":"service/other","owner":"x"},"d":{"owner":"x"}})"),
                         "k", kApp);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(json::write_compact(*ok), R"({"a":null,"b":"f2"})");

  // A matching entry whose owner is not the given application fails the whole call with
  // service_binding_owner_mismatch, even when another entry matches.
  auto mismatch = observations(core(R"({"a":{"address":"service/k","owner":")" + app +
                                    R"("},"b":{"address":"service/k","owner":"someone"}})"),
                               "k", kApp);
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error().code, "service_binding_owner_mismatch");

  // An objects member that is an empty object, an array or null, or a core answer with no data at
  // all, gives an empty map rather than an error.
  for (const char* none : {"{}", "[]", "null"})
    EXPECT_EQ(json::write_compact(*observations(core(none), "k", kApp)), "{}") << none;
  EXPECT_EQ(json::write_compact(*observations(parse_json("{}"), "k", kApp)), "{}");
}

// In the expected document the request's values sit under configuration.services.<key>. The
// registration's id, instance_id, revision_id and the string generation "7" go into implementation
// next to the fingerprint. The head is copied into expected_head, and fixed members such as scope
// kind "patch", fork_policy "disabled" and ownership "manage" are also written.
TEST(ServiceBindingDocument, ExactForm) {
  service_registry_args::BindingRequest r{"0190a0b0-0000-7000-8000-0000000000c1", "billing", "orders", "pay",
                                 "charge", kExec, kApp, kOp, 60'000, "req.json"};
  auto reg = parse_json(R"({"id":"svc","instance_id":"i-1","revision_id":"r-1","generation":"7"})");
  json::Value doc = binding_document(r, reg, "fp", parse_json(R"({"identity":{"branch_id":"b"}})"),
                                     json::Value::object());
  const std::string app = kApp, op = kOp, exec = kExec;
  EXPECT_EQ(json::write_compact(doc),
            R"({"application_id":")" + app + R"(","composition":{"systems":{}},)"
            R"("configuration":{"services":{"billing":{"contract_key":"pay","enabled":true,)"
            R"("executor":{"kind":"principal","principal":{"id":")" + exec +
                R"(","kind":"existing","realm":"instance"}},"fork_policy":"disabled",)"
            R"("implementation":{"contract_fingerprint":"fp","generation":"7","instance_id":"i-1",)"
            R"("kind":"instance_service","revision_id":"r-1","service_id":"svc"},)"
            R"("operation_key":"charge","ownership":"manage","system":"orders","timeout_ms":60000}}},)"
            R"("configuration_observations":{},"expected_head":{"identity":{"branch_id":"b"}},)"
            R"("operation_id":")" + op + R"(","scope":{"kind":"patch"}})");
  // Members missing from the registration are written as null.
  json::Value sparse = binding_document(r, json::Value(), "fp", json::Value(), json::Value::object());
  // The pointer reaching generation shows the member is written as null rather than left out.
  EXPECT_TRUE(json::pointer(sparse, "/configuration/services/billing/implementation/generation")->is_null());
}

// reconnect_document requires the registration's current_runtime_id to be a string and the
// environment state to be exactly "running", case included; otherwise it returns
// environment_not_running. The string "7" against the number 7 counts as
// environment_observation_stale, so the generations must match in type as well as value. Missing
// generations are written as null.
TEST(ServiceBindingReconnect, EnvironmentMustRunTheCurrentGeneration) {
  service_registry_args::ReconnectRequest r{"id", kOp, "f"};
  struct Case {
    const char* registration;
    const char* environment;
    const char* outcome;  // compact document or error code
  };
  // full and both_missing are kept as std::string so the c_str() pointers stored in the table stay
  // valid for the whole loop.
  const std::string op = kOp;
  const std::string full = R"({"environment_generation":3,"expected_attachment_generation":2,)"
                           R"("expected_generation":1,"request_id":")" + op + R"(","runtime_id":"rt"})";
  const std::string both_missing = R"({"environment_generation":null,"expected_attachment_generation":null,)"
                                   R"("expected_generation":null,"request_id":")" + op + R"(","runtime_id":"rt"})";
  const Case cases[] = {
      {R"({"current_runtime_id":"rt","current_environment_generation":3,"generation":1,"attachment_generation":2})",
       R"({"state":"running","generation":3})", full.c_str()},
      {R"({"current_runtime_id":"rt"})", R"({"state":"running"})", both_missing.c_str()},
      {R"({"current_runtime_id":"rt"})", R"({"state":"stopped"})", "environment_not_running"},
      {R"({"current_runtime_id":"rt"})", R"({"state":"Running"})", "environment_not_running"},
      {R"({"current_runtime_id":null})", R"({"state":"running"})", "environment_not_running"},
      {R"({})", R"({"state":"running"})", "environment_not_running"},
      {R"({"current_runtime_id":"rt","current_environment_generation":"7"})",
       R"({"state":"running","generation":7})", "environment_observation_stale"},
  };
  for (const auto& k : cases) {
    // Labels each failure with the registration and environment text, since the expected outcome
    // alone does not identify the row.
    SCOPED_TRACE(std::string(k.registration) + " " + k.environment);
    auto doc = reconnect_document(r, parse_json(k.registration), parse_json(k.environment));
    EXPECT_EQ(doc ? json::write_compact(*doc) : doc.error().code, k.outcome);
  }
  // environment_id_of needs a non-empty string; an absent member, "" or a number gives
  // service_response_invalid.
  EXPECT_EQ(*environment_id_of(parse_json(R"({"environment_id":"e-1"})")), "e-1");
  for (const char* bad : {"{}", R"({"environment_id":""})", R"({"environment_id":5})"})
    EXPECT_EQ(code_of(environment_id_of(parse_json(bad)).error()), "service_response_invalid")
        << bad;
}

// save writes the document with two-space indentation and sorted keys, and no line feed after the
// last brace. It returns a summary with applied false, the next action, the request and the file
// path. The saved text parses back to the same request.
TEST(ServiceBindingSave, WritesANewFileWholeWithoutAFinalLineFeed) {
  test_support::TempDir dir;
  auto path = dir / "request.json";
  auto doc = parse_json(R"({"b":{"c":[]},"a":1})");
  auto out = save(path, doc);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  const std::string text = read_file(path);
  EXPECT_EQ(text, "{\n  \"a\": 1,\n  \"b\": {\n    \"c\": []\n  }\n}");
  EXPECT_EQ(parse_json(text), *out->find("request"));
  EXPECT_EQ(json::write_compact(*out),
            std::string(R"({"applied":false,"next_action":")") + kNextAction +
                R"(","request":{"a":1,"b":{"c":[]}},"request_file":")" + path.string() + "\"}");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The umask can only be read by setting it, so it is set to 0 and then put back at once. The
  // file's permission bits must equal 0666 with the umask bits removed, for example 0644 under
  // umask 022.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // Nothing but the file itself is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// An existing path is refused with an input error, and its content "keep" is unchanged. A path
// whose parent directory does not exist gets the same message prefix, and that directory is not
// created.
TEST(ServiceBindingSave, RefusesAnExistingPathAndLeavesNothingBehind) {
  test_support::TempDir dir;
  auto path = dir / "request.json";
  { std::ofstream(path) << "keep"; }
  auto out = save(path, json::Value::object());
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().code, "service_request_file_failed");
  EXPECT_EQ(out.error().exit_kind, ExitKind::kInput);
  EXPECT_TRUE(out.error().message.starts_with("Request output must be a new file: ")) << out.error().message;
  EXPECT_EQ(read_file(path), "keep");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  auto missing_dir = save(dir / "no" / "such.json", json::Value::object());
  ASSERT_FALSE(missing_dir.has_value());
  EXPECT_TRUE(missing_dir.error().message.starts_with("Request output must be a new file: "));
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

}  // namespace
}  // namespace velmora::service_binding::service_binding_test
