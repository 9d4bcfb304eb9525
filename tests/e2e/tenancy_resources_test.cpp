/*
 * Runs whole `tenancy instance` command lines for storage, environments, services and namespaces
 * against the fake platform. The session it signs in with has org and instance keys containing '@'
 * and ':', so kInstance holds their escaped forms. The `instance` helper puts the session and
 * group in front of the words. Tests check the paths, queries and bodies recorded after the
 * session lookup, and how each group prints answers: storage byte for byte, environments compacted
 * and sorted, services and namespaces with meta. The helper can also run signed out to show which
 * refusals happen locally. Commands waited on with --wait are polled, with sleeps recorded by the
 * test system, up to a fixed bound.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/fake_platform.hpp"
#include "support/invocation.hpp"
#include "support/session_home.hpp"
#include "support/words.hpp"

// Whole invocations of the instance resource groups (storage, environments, services,
// namespaces) against the fake platform: where each request goes, what is printed, and what
// is refused before anything is sent.
namespace velmora::tenancy_resources_test {
namespace {

using testing::Answer;
using testing::joined;
using testing::kSessionPath;
using testing::RecordedRequest;
using Words = std::vector<std::string>;

// The instance owner path with the session's keys escaped: '@' as %40 and ':' as %3A.
constexpr const char* kInstance = "/api/orgs/acme%40corp/projects/p1/instances/i%3A1";
// Ids in lower-case form; where a command is given an upper-case spelling, the request must carry
// these.
constexpr const char* kEnv = "0190a0b0-0000-7000-8000-0000000000e1";
constexpr const char* kOp = "0190a0b0-0000-7000-8000-0000000000a3";
constexpr const char* kSvc = "0190a0b0-0000-7000-8000-0000000000c1";
constexpr const char* kApp = "0190a0b0-0000-7000-8000-0000000000a1";


// Joins a path below the instance: at_instance("services") gives kInstance + "/services".
std::string at_instance(const std::string& rest) { return std::string(kInstance) + "/" + rest; }

// Reads the file in binary mode so its exact bytes, line feeds included, can be compared.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fixture signed in with a branch session on instance "i:1"; the branch plays no part in these
// paths.
class TenancyResources : public testing::SessionHome {
 protected:
  // A branch session on instance "i:1" (the branch never counts for these groups).
  void SetUp() override { sign_in_with_session({.org_key = "acme@corp", .instance_key = "i:1"}); }

  // `velmora --session s1 tenancy instance <words...>`.
  testing::Run instance(const Words& words, bool with_session = true) {
    // With the session, the words follow `--session s1 tenancy instance`. Without it the command
    // runs signed out, which the local-refusal test uses to show which checks need no session.
    Words line = with_session ? Words{"--session", "s1", "tenancy", "instance"}
                              : Words{"tenancy", "instance"};
    line.insert(line.end(), words.begin(), words.end());
    return home.run(line);
  }
};

// ----- groups given alone, local refusals -----

TEST_F(TenancyResources, BareGroupsPrintTheirPagesAndLocalChecksSendNothing) {
  // Each group given alone prints a non-empty help page rather than JSON and exits 0 with no
  // session.
  for (const char* group : {"storage", "environments", "services", "namespaces"}) {
    SCOPED_TRACE(group);
    auto r = instance({group}, false);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.doc.is_null()) << r.text;  // a help page, not a JSON document
    EXPECT_FALSE(r.text.empty());
  }
  struct Case {
    Words words;
    const char* code;
    int exit_code;
  };
  // Body problems (missing, or an array instead of an object) are caught before the session, while
  // reads stop at the missing session. A malformed operation id, or an exec whose argv is not set
  // off by `--`, is a usage error. All of these exit 2.
  const Case cases[] = {
      {{"storage", "refresh"}, "body_required", 2},
      {{"environments", "create", "--body-json", "[]"}, "body_invalid", 2},
      {{"services", "create"}, "body_required", 2},
      {{"namespaces", "create", "--body-json", "[]"}, "body_invalid", 2},
      {{"storage", "show"}, "cli_session_required", 2},
      {{"environments", "list"}, "cli_session_required", 2},
      {{"namespaces", "list"}, "cli_session_required", 2},
      {{"storage", "operation", "abc"}, "cli_usage_invalid", 2},
      {{"environments", "exec", kEnv, "--operation-id", kOp, "--expected-revision", "1", "uname"},
       "cli_usage_invalid", 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(joined(k.words));
    auto r = instance(k.words, false);
    EXPECT_EQ(r.exit_code, k.exit_code);
    EXPECT_EQ(r.at({"error", "code"}), k.code);
  }
  // Nothing in the loop reached the platform, not even a session lookup.
  EXPECT_TRUE(platform.requests().empty());
}

// ----- storage -----

TEST_F(TenancyResources, StorageAnswersArePrintedByteForByte) {
  // Leading and trailing spaces, unsorted keys and a long decimal show that storage answers are
  // printed exactly as received.
  const std::string body = " [ {\"z\":1, \"a\":12345678901234567890.10} ] ";
  platform.on("GET", at_instance("database/storage/operations/0190a0b0-0000-7000-8000-0000000000e1"),
              Answer::json(200, body));
  // The upper-case operation id is sent lower-cased, matching the registered path.
  auto r = instance({"storage", "operation", "0190A0B0-0000-7000-8000-0000000000E1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.text, body);  // no meta, no reordering, no line feed

  // The answer's own line feed is kept and none is added.
  platform.on("POST", at_instance("database/storage/refresh"), Answer::json(202, "{\"ok\":true}\n"));
  auto refreshed = instance({"storage", "refresh", "--body-json", R"({"request_id":"r-1"})"});
  EXPECT_EQ(refreshed.text, "{\"ok\":true}\n");
  auto sent = sent_after_session();
  ASSERT_EQ(sent.size(), 2u);
  // The refresh is the second request after the session; its body is sent exactly as passed.
  EXPECT_EQ(sent[1].body, R"({"request_id":"r-1"})");
}

// The handler answers with whatever `status` holds when the request arrives, so one registration
// serves both rounds. Both 409 and 403 become the same storage error with exit 6, the status as
// text and the answer under details.response.
TEST_F(TenancyResources, StorageRefusalsAreRemoteErrorsWhateverTheStatus) {
  int status = 0;
  platform.on("GET", at_instance("database/storage"), [&status](const RecordedRequest&) {
    return Answer::json(status, R"({"error":{"code":"x"}})");
  });
  for (int answered : {409, 403}) {
    SCOPED_TRACE(answered);
    status = answered;
    auto r = instance({"storage", "show"});
    EXPECT_EQ(r.exit_code, 6);
    EXPECT_EQ(r.at({"error", "code"}), "database_storage_request_failed");
    EXPECT_EQ(r.at({"error", "message"}), "Database storage request rejected");
    EXPECT_EQ(r.at({"error", "status"}), std::to_string(status));
    EXPECT_EQ(r.at({"error", "details", "response"}), R"({"error":{"code":"x"}})");
  }
}

// ----- environments -----

TEST_F(TenancyResources, EnvironmentAnswersAreCompactSortedWithoutALineFeed) {
  // Environment answers are re-serialised: spaces dropped and keys sorted, with number text such
  // as 1.50 kept and no line feed added.
  platform.on("GET", at_instance("environments"),
              Answer::json(200, R"({ "meta": {"n": 1}, "data": {"b": 1.50, "a": 123456789012345678901234567890} })"));
  auto r = instance({"environments", "list"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.text, R"({"data":{"a":123456789012345678901234567890,"b":1.50},"meta":{"n":1}})");

  // A 409 becomes environment_request_failed with exit 6, and the platform's answer is nested
  // under details.response so its own fields stay reachable.
  platform.on("PUT", at_instance(std::string("environments/") + kEnv + "/access-policy"),
              Answer::json(409, R"({"error":{"code":"revision_conflict"}})"));
  auto refused = instance({"environments", "set-access", kEnv, "--body-json", "{}"});
  EXPECT_EQ(refused.exit_code, 6);
  EXPECT_EQ(refused.at({"error", "code"}), "environment_request_failed");
  EXPECT_EQ(refused.at({"error", "status"}), "409");
  EXPECT_EQ(refused.at({"error", "details", "response", "error", "code"}), "revision_conflict");
}

// The boundary is 400: an answer of 399 is printed as success with exit 0, while 400, 401 and 403
// become errors carrying the status and the answer.
TEST_F(TenancyResources, EnvironmentStatusesFrom400AreErrorsWithTheAnswer) {
  int status = 0;
  platform.on("GET", at_instance("environments/access-defaults"), [&status](const RecordedRequest&) {
    return Answer::json(status, R"({"data":{"x":1}})");
  });
  const std::pair<int, int> cases[] = {{399, 0}, {400, 6}, {401, 6}, {403, 6}};
  for (auto [answered, exit_code] : cases) {
    SCOPED_TRACE(answered);
    status = answered;
    auto r = instance({"environments", "access-defaults"});
    EXPECT_EQ(r.exit_code, exit_code);
    if (exit_code == 0) {
      EXPECT_EQ(r.text, R"({"data":{"x":1}})");
      continue;
    }
    EXPECT_EQ(r.at({"error", "code"}), "environment_request_failed");
    EXPECT_EQ(r.at({"error", "status"}), std::to_string(answered));
    EXPECT_EQ(r.at({"error", "details", "response", "data", "x"}), "1");
  }
}

// The command id "c/1?x" is escaped as c%2F1%3Fx in the status path. The third read reaches the
// "failed" state, which is still printed with exit 0 as the command's result. The session is
// fetched before every request: 1 + 1 + 2 × 3 = 8 requests with the session at even indices, and
// two sleeps between the three reads.
TEST_F(TenancyResources, AWaitedCommandFetchesTheSessionBeforeEveryRequest) {
  const std::string commands = at_instance(std::string("environments/") + kEnv + "/commands");
  platform.on("POST", commands, Answer::json(202, R"({"data":{"command":{"id":"c/1?x","state":"queued"}}})"));
  platform.on_sequence("GET", commands + "/c%2F1%3Fx",
                       {Answer::json(200, R"({"data":{"command":{"state":"queued"}}})"),
                        Answer::json(200, R"({"data":{"command":{"state":"running"}}})"),
                        Answer::json(200, R"({"data":{"command":{"state":"failed","exit":2}}})")});
  auto r = instance({"environments", "start", kEnv, "--operation-id", kOp, "--expected-revision",
                     "4", "--wait"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.text, R"({"data":{"command":{"exit":2,"state":"failed"}}})");
  // Session, submission, then session and status three times.
  auto all = platform.requests();
  ASSERT_EQ(all.size(), 8u);
  for (std::size_t i = 0; i < all.size(); i += 2) EXPECT_EQ(all[i].path, kSessionPath) << i;
  EXPECT_EQ(all[1].compact_body(),
            std::string(R"({"input":{"expected_revision":4,"request_id":")") + kOp +
                R"("},"operation":"start"})");
  EXPECT_EQ(home.sys.sleeps.size(), 2u);
}

// A command that stays "running" is read 600 times with 600 sleeps, then reported as pending with
// exit 2, and the command is never submitted again.
TEST_F(TenancyResources, AWaitThatNeverEndsGivesUpAfterTheBound) {
  const std::string commands = at_instance(std::string("environments/") + kEnv + "/commands");
  platform.on("POST", commands, Answer::json(202, R"({"data":{"command":{"id":"c-1"}}})"));
  platform.on("GET", commands + "/c-1", Answer::json(200, R"({"data":{"command":{"state":"running"}}})"));
  auto r = instance({"environments", "exec", kEnv, "--operation-id", kOp, "--expected-revision",
                     "1", "--wait", "--", "sleep", "-h"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.at({"error", "code"}), "environment_command_pending");
  EXPECT_EQ(r.at({"error", "message"}),
            "Command c-1 remains pending; inspect it with environments command. Do not submit a "
            "replacement.");
  EXPECT_EQ(platform.count("GET", commands + "/c-1"), 600u);
  // 601 session lookups: one before the submission and one before each of the 600 status reads.
  EXPECT_EQ(platform.count("GET", kSessionPath), 601u);
  EXPECT_EQ(platform.count("POST", commands), 1u);
  EXPECT_EQ(home.sys.sleeps.size(), 600u);
}

// The log is cleared and each answer registered with on_once, so each case sees only its own
// request. --operation-id travels as request_id, --without-saving becomes discard_unsaved, and
// exec adds max_output_bytes 65536 when no limit is given.
TEST_F(TenancyResources, EachEnvironmentCommandSendsItsOwnRequest) {
  const std::string env = std::string("environments/") + kEnv;
  const std::string op = kOp;
  struct Case {
    Words words;
    const char* method;
    std::string path;
    std::string query;
    std::string body;
  };
  const Case cases[] = {
      {{"access", kEnv, "--principal", kOp}, "GET", at_instance(env + "/access-policy"),
       "principal_id=" + op, "-"},
      {{"stop", kEnv, "--operation-id", kOp, "--expected-revision", "2", "--without-saving"}, "POST",
       at_instance(env + "/commands"), "",
       R"({"input":{"discard_unsaved":true,"expected_revision":2,"request_id":")" + op +
           R"("},"operation":"stop"})"},
      {{"sync", kEnv, "--operation-id", kOp, "--expected-revision", "3"}, "POST",
       at_instance(env + "/commands"), "",
       R"({"input":{"expected_revision":3,"request_id":")" + op + R"("},"operation":"sync"})"},
      {{"exec", kEnv, "--operation-id", kOp, "--expected-revision", "1", "--timeout-ms", "5", "--",
        "ls"},
       "POST", at_instance(env + "/commands"), "",
       R"({"input":{"argv":["ls"],"expected_revision":1,"max_output_bytes":65536,"request_id":")" +
           op + R"(","timeout_ms":5},"operation":"exec"})"},
      {{"set-os-updates", kEnv, "--mode", "automatic", "--operation-id", kOp, "--expected-revision",
        "6"},
       "POST", at_instance(env + "/manage"), "",
       R"({"input":{"expected_revision":6,"os_updates":"automatic","request_id":")" + op +
           R"("},"operation":"os_updates"})"},
      {{"install-os-updates", kEnv, "--operation-id", kOp}, "POST", at_instance(env + "/os-updates"),
       "", R"({"request_id":")" + op + R"("})"},
      {{"cancel", kEnv, kOp}, "POST", at_instance(env + "/jobs/" + op + "/cancel"), "", "{}"},
      {{"command", kEnv, kOp}, "GET", at_instance(env + "/commands/" + op), "", "-"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(joined(k.words));
    platform.clear_requests();
    platform.on_once(k.method, k.path, Answer::json(200, R"({"data":{"ok":true}})"));
    Words line{"environments"};
    line.insert(line.end(), k.words.begin(), k.words.end());
    auto r = instance(line);
    EXPECT_EQ(r.exit_code, 0) << r.text;
    // A successful environment answer is printed compacted, with no meta and no line feed.
    EXPECT_EQ(r.text, R"({"data":{"ok":true}})");
    auto sent = sent_after_session();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, k.method);
    EXPECT_EQ(sent[0].path, k.path);
    EXPECT_EQ(sent[0].query, k.query);
    EXPECT_EQ(sent[0].compact_body(), k.body);
  }
}

// ----- services and namespaces -----

TEST_F(TenancyResources, ServiceAndNamespaceRequestsGoBelowTheInstance) {
  const std::string svc = std::string("services/") + kSvc;
  struct Case {
    Words words;
    const char* method;
    std::string path;
    const char* body;
  };
  // Every case gets a 404. Services and namespaces pass the body through with meta and a line feed
  // and exit 6, unlike environments. resume-activation sends an empty object body, and disable
  // sends DELETE with no body.
  const Case cases[] = {
      {{"services", "list"}, "GET", at_instance("services"), "-"},
      {{"services", "show", "0190A0B0-0000-7000-8000-0000000000C1"}, "GET", at_instance(svc), "-"},
      {{"services", "update-policy", kSvc, "--body-json", "{}"}, "PATCH", at_instance(svc + "/policy"), "{}"},
      {{"services", "reconnect", kSvc, "--body-json", R"({"request_id":"r"})"}, "POST",
       at_instance(svc + "/reconnect"), R"({"request_id":"r"})"},
      {{"namespaces", "resume-activation"}, "POST", at_instance("namespaces/activation/resume"), "{}"},
      {{"namespaces", "disable", kSvc}, "DELETE", at_instance(std::string("namespaces/") + kSvc), "-"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(joined(k.words));
    platform.clear_requests();
    platform.on(k.method, k.path, Answer::json(404, R"({"error":{"code":"nope"}})"));
    auto r = instance(k.words);
    // Passed through with the status in "meta".
    EXPECT_EQ(r.exit_code, 6);
    EXPECT_EQ(r.text, "{\"error\":{\"code\":\"nope\"},\"meta\":{\"http_status\":404}}\n");
    auto sent = sent_after_session();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, k.method);
    EXPECT_EQ(sent[0].query, "");
    EXPECT_EQ(sent[0].compact_body(), k.body);
  }
}

// binding-request reads the service and the branch head, builds the request, writes it to
// --request-file and prints it unapplied. The file ends at its closing brace and parses to the
// same request. The upper-case operation id appears lower-cased, "cfg" is observed by its
// fingerprint and expected_head takes the head's seq.
TEST_F(TenancyResources, BindingRequestSavesANewFileFromTheLiveState) {
  const std::string app = kApp;
  platform.on("GET", at_instance(std::string("services/") + kSvc),
              Answer::json(200, R"({"data":{"service":{"id":"svc","generation":3,"instance_id":"i-1",)"
                                R"("revision_id":"r-9","allowed_branch_ids":["b-1"],)"
                                R"("operations":{"pay":{"contract_fingerprint":"fp"}}}}})"));
  platform.on("GET", at_instance("branches/main/core"),
              Answer::json(200, R"({"data":{"head":{"identity":{"branch_id":"b-1"},"seq":5},)"
                                R"("configuration_management":{"objects":{"cfg":{"address":"service/billing",)"
                                R"("owner":")" + app + R"(","fingerprint":"f1"}}}}})"));
  const auto file = home.dir / "binding.json";
  Words words = {"services", "binding-request", kSvc, "--key", "billing", "--system", "orders",
                 "--contract", "pay", "--operation", "charge", "--executor", kApp,
                 "--application-id", kApp, "--operation-id", "0190A0B0-0000-7000-8000-0000000000A3",
                 "--request-file", file.string()};
  auto r = instance(words);
  ASSERT_EQ(r.exit_code, 0) << r.text;
  const std::string text = read_file(file);
  EXPECT_EQ(text.back(), '}');
  auto saved = json::parse(text);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*r.find({"data", "request"}), *saved);
  EXPECT_EQ(r.at({"data", "applied"}), "false");
  EXPECT_EQ(r.at({"data", "request_file"}), file.string());
  EXPECT_EQ(r.at({"data", "request", "operation_id"}), kOp);
  EXPECT_EQ(r.at({"data", "request", "configuration_observations", "cfg"}), "f1");
  EXPECT_EQ(r.at({"data", "request", "expected_head", "seq"}), "5");
  // timeout_ms is 60000 although no option sets it.
  EXPECT_EQ(r.at({"data", "request", "configuration", "services", "billing", "timeout_ms"}), "60000");

  // The same path again: refused after the reads, the saved file untouched.
  auto again = instance(words);
  EXPECT_EQ(again.exit_code, 3);
  EXPECT_EQ(again.at({"error", "code"}), "service_request_file_failed");
  EXPECT_EQ(read_file(file), text);
}

// A contract key missing from the service's operations, and one whose contract_fingerprint is a
// number, are both refused as missing with exit 2. Only the session and the service are requested,
// and no file is created.
TEST_F(TenancyResources, BindingRequestChecksTheContractBeforeReadingTheBranch) {
  platform.on("GET", at_instance(std::string("services/") + kSvc),
              Answer::json(200, R"({"data":{"service":{"operations":{"pay":{"contract_fingerprint":7}}}}})"));
  const auto file = home.dir / "binding.json";
  for (const char* contract : {"other", "pay"}) {
    SCOPED_TRACE(contract);
    auto r = instance({"services", "binding-request", kSvc, "--key", "k", "--system", "s",
                       "--contract", contract, "--operation", "o", "--executor", kApp,
                       "--application-id", kApp, "--operation-id", kOp, "--request-file",
                       file.string()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.at({"error", "code"}), "service_contract_missing");
    EXPECT_EQ(r.at({"error", "message"}), "Registration does not implement this contract key");
  }
  for (const auto& r : platform.requests())
    EXPECT_TRUE(r.path == kSessionPath || r.path == at_instance(std::string("services/") + kSvc)) << r.path;
  EXPECT_FALSE(std::filesystem::exists(file));
}

// environment_id "e/1" is read at e%2F1. The file is indented by two spaces with its keys sorted
// and no final line feed. It maps the service's generations into expected_generation and
// expected_attachment_generation, and its runtime and environment generation into runtime_id and
// environment_generation.
TEST_F(TenancyResources, ReconnectRequestReadsTheEnvironmentByAnEscapedId) {
  platform.on("GET", at_instance(std::string("services/") + kSvc),
              Answer::json(200, R"({"data":{"service":{"environment_id":"e/1","current_runtime_id":"rt",)"
                                R"("current_environment_generation":4,"generation":2,"attachment_generation":1}}})"));
  std::string state = "running";
  platform.on("GET", at_instance("environments/e%2F1"), [&state](const RecordedRequest&) {
    return Answer::json(200, R"({"data":{"environment":{"state":")" + state + R"(","generation":4}}})");
  });
  const auto file = home.dir / "reconnect.json";
  auto r = instance({"services", "reconnect-request", kSvc, "--operation-id", kOp, "--request-file",
                     file.string()});
  ASSERT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(read_file(file),
            std::string("{\n  \"environment_generation\": 4,\n  \"expected_attachment_generation\": 1,\n"
                        "  \"expected_generation\": 2,\n  \"request_id\": \"") +
                kOp + "\",\n  \"runtime_id\": \"rt\"\n}");

  // A stopped environment: refused, and nothing is written.
  state = "stopped";
  // A stopped environment is refused with environment_not_running, and the new path is never
  // created.
  const auto other = home.dir / "other.json";
  auto stopped = instance({"services", "reconnect-request", kSvc, "--operation-id", kOp,
                           "--request-file", other.string()});
  EXPECT_EQ(stopped.at({"error", "code"}), "environment_not_running");
  EXPECT_FALSE(std::filesystem::exists(other));
}

}  // namespace
}  // namespace velmora::tenancy_resources_test
