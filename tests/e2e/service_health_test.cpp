/*
 * End-to-end runs of the service status, explain, doctor and logs commands against a fake
 * platform. The ServiceInspection fixture signs in with session s1 and answers three reads: the
 * service, the environment and the main branch core. It answers them from member strings that a
 * test may reassign between runs. It also reduces recorded requests to a method and an
 * instance-relative path. The tests check the order of the reads, how branch bindings are matched,
 * the guest command that doctor and logs submit and then poll, and the refusals that must come
 * before any command. They also check which platform answers are rejected and which are passed on.
 */
#include <gtest/gtest.h>

#include "support/fake_platform.hpp"
#include "support/invocation.hpp"
#include "support/session_home.hpp"
#include "support/words.hpp"

// Whole `tenancy instance services status | explain | doctor | logs` invocations against the
// fake platform: the three reads, the checks in their order and the guest command.
namespace velmora::service_health_test {
namespace {

using testing::Answer;
using testing::joined;
using testing::RecordedRequest;
using testing::Words;

constexpr const char* kSvc = "0190a0b0-0000-7000-8000-0000000000c1";
constexpr const char* kEnv = "0190a0b0-0000-7000-8000-0000000000e1";
constexpr const char* kInstance = "/api/orgs/acme/projects/p1/instances/i1";

std::string at_instance(const std::string& rest) { return std::string(kInstance) + "/" + rest; }

// extra is spliced in just before the record's closing braces, so a caller can add fields such as
// effective_status. With extra empty the record has none.
std::string service_answer(const std::string& environment_id, const std::string& extra = "") {
  return R"({"data":{"service":{"id":")" + std::string(kSvc) + R"(","environment_id":")" + environment_id +
         R"(","port":8080,"generation":3,"revision_id":"rv-3")" + extra + "}}}";
}

std::string environment_answer(const std::string& state) {
  return R"({"data":{"environment":{"id":")" + std::string(kEnv) + R"(","revision":6,"state":)" + state + "}}}";
}

// Three configuration objects reference the service. "b" matches its id, generation 3 and revision
// rv-3. "a" gives the id in upper case. "c" has generation 4. The expected bindings list b and c
// but not a, so a stored id in other case does not count as this service. c is listed with
// implementation_matches false.
constexpr const char* kBranchCore = R"({"data":{"head":"h-9","configuration_management":{"objects":{
  "b":{"declaration":{"implementation":{"service_id":"0190a0b0-0000-7000-8000-0000000000c1","generation":3,"revision_id":"rv-3"}},"declaration_key":"billing","owner":"sys"},
  "a":{"declaration":{"implementation":{"service_id":"0190A0B0-0000-7000-8000-0000000000C1"}}},
  "c":{"declaration":{"implementation":{"service_id":"0190a0b0-0000-7000-8000-0000000000c1","generation":4}}}}}}})";

class ServiceInspection : public testing::SessionHome {
 protected:
  // What the platform answers; a test changes them between invocations.
  std::string service = service_answer(kEnv, R"(,"effective_status":"attached")");
  std::string environment = environment_answer("\"running\"");
  // The final command state is failed even though exit_status is 0. The logs test expects
  // probe_succeeded false from it.
  std::string final_command = R"({"data":{"command":{"state":"failed","result":{"exit_status":0.0}}}})";

  void SetUp() override {
    // Every route is registered before any test body runs. Tests then only swap the strings or add
    // routes.
    sign_in_with_session({}, testing::Use::kRequired);
    answer(at_instance(std::string("services/") + kSvc), service);
    answer(at_instance(std::string("environments/") + kEnv), environment);
    platform.on("GET", at_instance("branches/main/core"), Answer::json(200, kBranchCore));
  }
  void answer(const std::string& path, const std::string& body) {
    // The lambda captures body by reference. Each request therefore reads the string's current
    // value, and reassigning a member changes the answer without registering the route again.
    // Callers pass the fixture's own members.
    platform.on("GET", path, [&body](const RecordedRequest&) { return Answer::json(200, body); });
  }
  testing::Run services(const Words& words) {
    // Every run names session s1 and the tenancy instance services command group. The test words
    // follow.
    Words line{"--session", "s1", "tenancy", "instance", "services"};
    line.insert(line.end(), words.begin(), words.end());
    return home.run(line);
  }
  // The requests after the session reads, as "METHOD path".
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& r : sent_after_session())
      out.push_back(r.method + " " + r.path.substr(std::string(kInstance).size() + 1));
    return out;
  }
};

TEST_F(ServiceInspection, StatusAndExplainSummariseTheServiceAndTheBranchBindings) {
  auto status = services({"status", kSvc});
  ASSERT_EQ(status.exit_code, 0) << status.text;
  const std::vector<std::string> reads{"GET services/0190a0b0-0000-7000-8000-0000000000c1",
                                       "GET environments/0190a0b0-0000-7000-8000-0000000000e1",
                                       "GET branches/main/core"};
  // status makes exactly these three GETs, in this order, and submits no command.
  EXPECT_EQ(sent(), reads);
  // A single attachment check comes from effective_status "attached". Its next_action says
  // attachment alone proves no readiness.
  EXPECT_EQ(json::write_compact(*status.find({"data", "checks"})),
            R"([{"next_action":"Run doctor and an actual governed invocation; attachment alone does not establish )"
            R"(application or worker readiness.","stage":"attachment","status":"attached"}])");
  EXPECT_EQ(json::write_compact(*status.find({"data", "selected_branch"})),
            R"({"bindings_for_this_service":[{"declaration":{"implementation":{"generation":3,"revision_id":"rv-3",)"
            R"("service_id":"0190a0b0-0000-7000-8000-0000000000c1"}},"declaration_key":"billing",)"
            R"("implementation_matches":true,"owner":"sys"},{"declaration":{"implementation":{"generation":4,)"
            R"("service_id":"0190a0b0-0000-7000-8000-0000000000c1"}},"declaration_key":null,)"
            R"("implementation_matches":false,"owner":null}],"branch":"main","head":"h-9"})");
  EXPECT_EQ(status.at({"data", "environment", "revision"}), "6");
  // status never probes the guest, so the data has no probe field.
  EXPECT_EQ(status.find({"data", "probe"}), nullptr);

  platform.clear_requests();
  // The upper-case id gives the same data and the same lower-case request paths, so the id is
  // normalised before use.
  auto explain = services({"explain", "0190A0B0-0000-7000-8000-0000000000C1"});
  EXPECT_EQ(json::write_compact(*explain.find({"data"})), json::write_compact(*status.find({"data"})));
  EXPECT_EQ(sent(), reads);
}

TEST_F(ServiceInspection, DoctorProbesTheRunningGuestAndWaitsForTheCommand) {
  const std::string commands = at_instance(std::string("environments/") + kEnv + "/commands");
  platform.on("POST", commands, Answer::json(202, R"({"data":{"command":{"id":"c 1","state":"queued"}}})"));
  // The command id "c 1" is escaped as c%201 in the poll path. The first poll says running and the
  // second says succeeded.
  platform.on_sequence("GET", commands + "/c%201",
                       {Answer::json(200, R"({"data":{"command":{"id":"c 1","state":"running"}}})"),
                        Answer::json(200, R"({"data":{"command":{"id":"c 1","state":"succeeded",)"
                                          R"("result":{"exit_status":0,"stdout":"readiness_http=200\n"}}}})")});
  auto r = services({"doctor", kSvc, "--health-path", "/ready"});
  ASSERT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(r.at({"data", "probe", "result", "stdout"}), "readiness_http=200\n");
  EXPECT_EQ(json::write_compact(*r.find({"data", "observation"})),
            R"({"attachment_current":true,"next_action":"Verify selected binding and perform a governed )"
            R"(invocation; recover its durable business receipt.","probe_succeeded":true})");
  EXPECT_NE(r.at({"data", "probe_scope"}), "<absent>");
  // Exactly one sleep occurs, between the running poll and the succeeded poll.
  EXPECT_EQ(home.sys.sleeps.size(), 1u);

  RecordedRequest submit;
  // The last POST recorded is the submitted guest command.
  for (const auto& sent : platform.requests())
    if (sent.method == "POST") submit = sent;
  auto body = json::parse(submit.body);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->find("operation")->as_string(), "exec");
  const json::Value& input = *body->find("input");
  EXPECT_EQ(json::write_compact(*input.find("argv")).substr(0, 24), R"(["python3","-c","import )");
  // The probe URL is built from the loopback address, the port 8080 from the service answer, and
  // the --health-path value.
  EXPECT_EQ(input.find("argv")->as_array()[3].as_string(), "http://127.0.0.1:8080/ready");
  EXPECT_EQ(input.find("timeout_ms")->number_text_ref(), "5000");
  EXPECT_EQ(input.find("max_output_bytes")->number_text_ref(), "65536");
  // expected_revision is 6, taken from the environment read, which ties the command to the
  // revision that was inspected.
  EXPECT_EQ(input.find("expected_revision")->number_text_ref(), "6");
  EXPECT_TRUE(input.find("request_id")->as_string().starts_with("0"));
}

TEST_F(ServiceInspection, LogsOfAFollowedTailAndAFailedProbe) {
  const std::string commands = at_instance(std::string("environments/") + kEnv + "/commands");
  platform.on("POST", commands, Answer::json(202, R"({"data":{"command":{"id":"c1"}}})"));
  answer(commands + "/c1", final_command);
  auto r = services({"logs", kSvc, "--path", "/var/log/app.log", "--follow", "--seconds", "30", "--lines", "7"});
  ASSERT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(r.at({"data", "observation", "probe_succeeded"}), "false");
  // In this run the submit is the third request from the end.
  auto body = json::parse(platform.requests()[platform.requests().size() - 3].body);
  ASSERT_TRUE(body.has_value()) << platform.requests()[platform.requests().size() - 3].target;
  const json::Value& input = *body->find("input");
  // With --seconds 30 the timeout is 32000 ms, which is 2000 ms more than the follow window.
  EXPECT_EQ(input.find("timeout_ms")->number_text_ref(), "32000");
  const auto& argv = input.find("argv")->as_array();
  // The seven argv entries put the subcommand, seconds, lines and path at indices 3 to 6, after
  // the interpreter prefix.
  ASSERT_EQ(argv.size(), 7u);
  EXPECT_EQ(argv[3].as_string(), "service-logs");
  EXPECT_EQ(argv[4].as_string(), "30");
  EXPECT_EQ(argv[5].as_string(), "7");
  EXPECT_EQ(argv[6].as_string(), "/var/log/app.log");

  // A final read without the command record.
  final_command = R"({"data":{}})";
  // When the final read has no command record, probe becomes null and the observation still
  // reports a failed probe.
  auto bare = services({"logs", kSvc, "--path", "/var/log/app.log"});
  EXPECT_EQ(bare.at({"data", "probe"}), "null");
  EXPECT_EQ(bare.at({"data", "observation", "probe_succeeded"}), "false");
}

TEST_F(ServiceInspection, AStoppedEnvironmentRunsNothingButPathsAreCheckedFirst) {
  // Any state other than the string "running" counts as not running, including null and a number.
  // Only the three reads are sent and no command is posted.
  for (const char* state : {"\"stopped\"", "null", "1"}) {
    environment = environment_answer(state);
    platform.clear_requests();
    auto r = services({"doctor", kSvc});
    EXPECT_EQ(r.exit_code, 0) << state;
    EXPECT_EQ(json::write_compact(*r.find({"data", "probe"})),
              R"({"next_action":"Start the environment explicitly, then inspect readiness and reconnect.",)"
              R"("reason":"environment_not_running","status":"not_started"})");
    EXPECT_EQ(r.find({"data", "observation"}), nullptr);
    // Exactly three requests: the three reads, with no POST.
    EXPECT_EQ(sent().size(), 3u);
  }
  struct Case {
    Words words;
    const char* code;
  };
  const Case refused[] = {
      {{"logs", kSvc, "--path", "/var/log/../etc/shadow"}, "service_log_path_invalid"},
      {{"logs", kSvc, "--path", "/etc/passwd"}, "service_log_path_invalid"},
      {{"doctor", kSvc, "--health-path", "//elsewhere"}, "service_health_path_invalid"},
  };
  // Each bad path is refused with exit code 2 after the three reads but before any command is
  // posted. The paths are a traversal, a file outside /var/log and a health path starting with two
  // slashes.
  for (const auto& c : refused) {
    platform.clear_requests();
    auto r = services(c.words);
    EXPECT_EQ(r.at({"error", "code"}), c.code) << joined(c.words);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(sent().size(), 3u) << joined(c.words);
  }
  EXPECT_EQ(services({"logs", kSvc, "--path", "/var/log/x", "--lines", "1001"}).exit_code, 2);
  EXPECT_EQ(services({"logs", kSvc, "--path", "/var/log/x", "--seconds", "31"}).exit_code, 2);
  EXPECT_EQ(services({"doctor", "not-a-uuid"}).exit_code, 2);
}

TEST_F(ServiceInspection, ThePlatformsIdentitiesAreCheckedNotTrusted) {
  // An environment id that is no UUID stays one path segment and is refused before the
  // guest command.
  service = service_answer("../e 1");
  // The bad id is escaped into a single segment, "..%2Fe%201", so it cannot climb the path. Even
  // with a running answer, it is refused as no UUID before the guest command.
  platform.on("GET", at_instance("environments/..%2Fe%201"), Answer::json(200, environment_answer("\"running\"")));
  auto r = services({"doctor", kSvc});
  EXPECT_EQ(r.at({"error", "code"}), "environment_identity_invalid");
  EXPECT_EQ(r.at({"error", "message"}), "Expected an environment UUID");

  struct Case {
    std::string service;
    std::string environment;
    const char* code;
    const char* message;
  };
  // The cases are a missing record, a non-string environment_id, a negative port and a revision
  // given as a string. Each maps to its own code and message.
  const Case cases[] = {
      {R"({"data":{}})", environment_answer("\"running\""), "service_response_invalid", "Missing service record"},
      {R"({"data":{"service":{"environment_id":7}}})", environment_answer("\"running\""), "service_response_invalid",
       "Missing environment identity"},
      {service_answer(kEnv), R"({"data":{}})", "environment_response_invalid", "Missing environment record"},
      {R"({"data":{"service":{"environment_id":")" + std::string(kEnv) + R"(","port":-1}}})",
       environment_answer("\"running\""), "service_response_invalid", "Missing service port"},
      {service_answer(kEnv), R"({"data":{"environment":{"state":"running","revision":"6"}}})",
       "environment_response_invalid", "Missing revision"},
  };
  for (const auto& c : cases) {
    service = c.service;
    environment = c.environment;
    auto failed = services({"doctor", kSvc});
    EXPECT_EQ(failed.at({"error", "code"}), c.code) << c.message;
    EXPECT_EQ(failed.at({"error", "message"}), c.message);
  }
  // A refused read passes the platform's answer on.
  platform.on("GET", at_instance(std::string("services/") + "0190a0b0-0000-7000-8000-0000000000c2"),
              Answer::json(404, R"({"error":{"code":"nope"}})"));
  // A 404 on the service read is reported as environment_request_failed. The platform's body is
  // kept under details.response and the exit code is 6. No run in this test ever posts a command.
  auto missing = services({"status", "0190a0b0-0000-7000-8000-0000000000c2"});
  EXPECT_EQ(missing.at({"error", "code"}), "environment_request_failed");
  EXPECT_EQ(missing.at({"error", "details", "response", "error", "code"}), "nope");
  EXPECT_EQ(missing.exit_code, 6);
  for (const auto& sent : platform.requests()) EXPECT_NE(sent.method, "POST");
}

}  // namespace
}  // namespace velmora::service_health_test
