/*
 * Tests for the environments group: parsing, what each sub-command sends, and how long waiting on
 * a submitted command lasts. plan_of repeats the runner's dispatch. Words in the route table
 * become plain requests through route_request. access and the two os-updates words build requests
 * from their own arguments. stop, exec and every other word become a Submission for the command
 * queue, whose body wraps the input under an operation name. wait_for_command polls through an
 * injected FakeSystem that records each sleep and advances its monotonic clock.
 */
#include "tenancy/environments.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "cli/argparse.hpp"
#include "support/fake_system.hpp"
#include "support/words.hpp"
#include "unit/tenancy/instance_group.hpp"

// The environments command line, what each sub-command sends, and the bounded wait of a
// submitted command on the injected clock.
namespace velmora::environments::environments_test {
namespace {

using testing::joined;
using testing::Words;

// Fixed UUIDs for an environment (in both cases), a job and an operation; the uppercase form is
// used to show lowercasing in paths and queries.
constexpr const char* kEnv = "0190a0b0-0000-7000-8000-0000000000e1";
constexpr const char* kEnvUpper = "0190A0B0-0000-7000-8000-0000000000E1";
constexpr const char* kJob = "0190a0b0-0000-7000-8000-0000000000f2";
constexpr const char* kOp = "0190a0b0-0000-7000-8000-0000000000a3";

const testing::InstanceGroup& group() {
  static const testing::InstanceGroup g(environments_args::command());
  return g;
}

std::expected<argparse::Matches, argparse::ParseError> parse(const Words& words) {
  return group().parse(words);
}

using Planned = std::variant<platform_request::PlatformRequest, Submission>;

// What a parsed line sends, built from its sub-command's own matches as its runner builds it.
Result<Planned> plan_of(const Words& words, const input::StdinText& stdin_text = std::nullopt) {
  using namespace environments_args;
  auto m = parse(words);
  EXPECT_TRUE(m.has_value()) << joined(words);
  // A refused parse is already flagged by the EXPECT above; it is also turned into an error so the
  // caller's assertions fail cleanly instead of dereferencing nothing.
  if (!m) return fail(CliError("line_refused", joined(words), 400, ExitKind::kUsage));
  const argparse::Matches& leaf = testing::InstanceGroup::leaf_of(*m);
  const std::string& word = leaf.name();
  // Route-table words are tried first, so the named words below only apply to sub-commands outside
  // the table.
  if (resource_group::find(kRoutes, word)) {
    auto r = testing::InstanceGroup::route_request(kRoutes, *m, stdin_text);
    if (!r) return fail(std::move(r.error()));
    return Planned(std::move(*r));
  }
  if (word == "access") return Planned(access_request(AccessArgs::from(leaf)));
  if (word == "set-os-updates") return Planned(os_updates_mode_request(OsUpdatesModeArgs::from(leaf)));
  if (word == "install-os-updates")
    return Planned(os_updates_install_request(OsUpdatesInstallArgs::from(leaf)));
  if (word == "stop") return Planned(stop_submission(StopArgs::from(leaf)));
  if (word == "exec") return Planned(exec_submission(ExecArgs::from(leaf)));
  // Every remaining word, such as start or sync, is sent under its own name as the operation.
  return Planned(submission(word, Lifecycle::from(leaf)));
}

// Unlike storage, environment ids keep their hyphens.
TEST(EnvironmentArgs, CommandIdsKeepHyphensAndBareGroupIsHelp) {
  const std::pair<Words, const char*> table[] = {
      {{}, "tenancy.instance.environments.help"},
      {{"list"}, "tenancy.instance.environments.list"},
      {{"access-defaults"}, "tenancy.instance.environments.access-defaults"},
      {{"set-access", kEnv, "--body-stdin"}, "tenancy.instance.environments.set-access"},
      {{"set-os-updates", kEnv, "--mode", "manual", "--operation-id", kOp, "--expected-revision", "1"},
       "tenancy.instance.environments.set-os-updates"},
  };
  for (const auto& [words, id] : table) {
    auto m = parse(words);
    ASSERT_TRUE(m.has_value()) << joined(words);
    EXPECT_EQ(testing::InstanceGroup::id_of(*m), id);
  }
  auto stdin_line = parse({"run", kEnv, "--body-stdin"});
  ASSERT_TRUE(stdin_line.has_value());
  // A --body-stdin line is reported as needing stdin, so the caller knows to read it before
  // planning.
  EXPECT_TRUE(argparse::requests_stdin(*stdin_line->subcommand()));
}

// Refused: a non-UUID or missing id, a non-UUID principal, a mode in the wrong case, lifecycle
// lines without --expected-revision or with a negative one, exec lines with no argv or argv not in
// the accepted form, job without its job id, and a body flag on show.
TEST(EnvironmentArgs, RefusedLines) {
  const Words refused[] = {
      {"show", "not-a-uuid"},
      {"show"},
      {"access", kEnv, "--principal", "p"},
      {"set-os-updates", kEnv, "--mode", "Manual", "--operation-id", kOp, "--expected-revision", "1"},
      {"start", kEnv, "--operation-id", kOp},
      {"start", kEnv, "--operation-id", kOp, "--expected-revision", "-1"},
      {"exec", kEnv, "--operation-id", kOp, "--expected-revision", "1"},
      {"exec", kEnv, "--operation-id", kOp, "--expected-revision", "1", "uname"},
      {"exec", kEnv, "uname", "--", "-a", "--operation-id", kOp, "--expected-revision", "1"},
      {"job", kEnv},
      {"show", kEnv, "--body-stdin"},
  };
  for (const auto& words : refused) EXPECT_FALSE(parse(words).has_value()) << joined(words);
}

struct PlanCase {
  Words words;
  const char* method;
  std::string path;
  // Query and body are compared in compact form.
  const char* body;   // compact, or "-" for none
  const char* query;  // compact, or "-" for none
};

// Queries are plain JSON values while bodies are json::Body, hence the two overloads.
std::string compact_or_dash(const std::optional<json::Value>& v) {
  return v ? json::write_compact(*v) : "-";
}

std::string compact_or_dash(const std::optional<json::Body>& v) { return v ? v->compact() : "-"; }

TEST(EnvironmentPlan, PlainRequests) {
  const std::string e = std::string("environments/") + kEnv;
  const std::string j = e + "/jobs/" + kJob;
  // The cases cover several rules. create keeps an integer beyond 64 bits exactly. An uppercase
  // environment or principal id is lowercased in the path and query. cancel sends "{}" with no
  // body flag. set-os-updates posts to /manage with its fields wrapped under operation
  // "os_updates". install-os-updates sends the operation id as request_id.
  const PlanCase cases[] = {
      {{"list"}, "GET", "environments", "-", "-"},
      {{"create", "--body-json", R"({"name":"n","big":123456789012345678901234567890})"}, "POST",
       "environments", R"({"big":123456789012345678901234567890,"name":"n"})", "-"},
      {{"show", kEnvUpper}, "GET", e, "-", "-"},
      {{"access", kEnv}, "GET", e + "/access-policy", "-", "-"},
      {{"access", kEnv, "--principal", kEnvUpper}, "GET", e + "/access-policy", "-",
       R"({"principal_id":"0190a0b0-0000-7000-8000-0000000000e1"})"},
      {{"set-access", kEnv, "--body-json", "{}"}, "PUT", e + "/access-policy", "{}", "-"},
      {{"access-defaults"}, "GET", "environments/access-defaults", "-", "-"},
      {{"set-access-defaults", "--body-json", R"({"a":1})"}, "PUT", "environments/access-defaults",
       R"({"a":1})", "-"},
      {{"command", kEnv, kJob}, "GET", e + "/commands/" + kJob, "-", "-"},
      {{"jobs", kEnv}, "GET", e + "/jobs", "-", "-"},
      {{"run", kEnv, "--body-json", R"({"argv":["ls"]})"}, "POST", e + "/jobs", R"({"argv":["ls"]})", "-"},
      {{"job", kEnv, kJob}, "GET", j, "-", "-"},
      {{"cancel", kEnv, kJob}, "POST", j + "/cancel", "{}", "-"},
      {{"input", kEnv, kJob, "--body-json", R"({"eof":true})"}, "POST", j + "/input", R"({"eof":true})", "-"},
      {{"os-updates", kEnv}, "GET", e + "/os-updates", "-", "-"},
      {{"set-os-updates", kEnv, "--mode", "manual", "--operation-id", kOp, "--expected-revision", "9"},
       "POST", e + "/manage",
       R"({"input":{"expected_revision":9,"os_updates":"manual","request_id":"0190a0b0-0000-7000-8000-0000000000a3"},"operation":"os_updates"})",
       "-"},
      {{"install-os-updates", kEnv, "--operation-id", kOp}, "POST", e + "/os-updates",
       R"({"request_id":"0190a0b0-0000-7000-8000-0000000000a3"})", "-"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(joined(k.words));
    auto planned = plan_of(k.words);
    ASSERT_TRUE(planned.has_value()) << planned.error().code;
    const auto* r = std::get_if<platform_request::PlatformRequest>(&*planned);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(http::method_name(r->method), k.method);
    EXPECT_EQ(r->path, k.path);
    EXPECT_EQ(compact_or_dash(r->body), k.body);
    EXPECT_EQ(compact_or_dash(r->query), k.query);
  }
}

TEST(EnvironmentPlan, LifecycleCommandsGoToTheQueue) {
  struct Case {
    Words words;
    const char* body;
    bool wait;
  };
  // Lifecycle words become queue submissions; wait is set only by --wait. --without-saving becomes
  // discard_unsaved, the largest 64-bit revision is accepted, and exec takes argv after "--" with
  // defaults of 65536 output bytes and a 10000 ms timeout.
  const Case cases[] = {
      {{"start", kEnv, "--operation-id", kOp, "--expected-revision", "7"},
       R"({"input":{"expected_revision":7,)" "\"request_id\":\"0190a0b0-0000-7000-8000-0000000000a3\"},\"operation\":\"start\"}", false},
      {{"stop", kEnv, "--operation-id", kOp, "--expected-revision", "7", "--without-saving", "--wait"},
       R"({"input":{"discard_unsaved":true,"expected_revision":7,)" "\"request_id\":\"0190a0b0-0000-7000-8000-0000000000a3\"},\"operation\":\"stop\"}", true},
      {{"sync", kEnv, "--operation-id", kOp, "--expected-revision", "18446744073709551615"},
       R"({"input":{"expected_revision":18446744073709551615,)" "\"request_id\":\"0190a0b0-0000-7000-8000-0000000000a3\"},\"operation\":\"sync\"}", false},
      {{"exec", kEnv, "--operation-id", kOp, "--expected-revision", "1", "--", "uname", "-a"},
       R"({"input":{"argv":["uname","-a"],"expected_revision":1,"max_output_bytes":65536,)"
       "\"request_id\":\"0190a0b0-0000-7000-8000-0000000000a3\",\"timeout_ms\":10000},\"operation\":\"exec\"}", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(joined(k.words));
    auto planned = plan_of(k.words);
    ASSERT_TRUE(planned.has_value());
    const auto* s = std::get_if<Submission>(&*planned);
    ASSERT_NE(s, nullptr);
    // The environment id is kept as typed in the submission.
    EXPECT_EQ(s->environment_id, kEnv);
    EXPECT_EQ(s->wait, k.wait);
    EXPECT_EQ(json::write_compact(s->body()), k.body);
  }
}

// Bodies fail locally before anything is sent, stdin text included: "[1]" read from stdin is
// refused as not an object.
TEST(EnvironmentPlan, BodiesAreCheckedLocally) {
  struct Case {
    Words words;
    input::StdinText stdin_text;
    const char* code;
  };
  const Case cases[] = {
      {{"create"}, std::nullopt, "body_required"},
      {{"create", "--body-json", "[]"}, std::nullopt, "body_invalid"},
      {{"create", "--body-json", "{"}, std::nullopt, "json_input_invalid"},
      {{"run", kEnv, "--body-stdin"}, std::string("[1]"), "body_invalid"},
      {{"input", kEnv, kJob}, std::nullopt, "body_required"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(joined(k.words));
    auto planned = plan_of(k.words, k.stdin_text);
    ASSERT_FALSE(planned.has_value());
    EXPECT_EQ(planned.error().code, k.code);
  }
  auto from_stdin = plan_of({"run", kEnv, "--body-stdin"}, std::string(R"({"x":1})"));
  ASSERT_TRUE(from_stdin.has_value());
  EXPECT_EQ(std::get<platform_request::PlatformRequest>(*from_stdin).body->compact(), R"({"x":1})");
}

// Fields: environment, operation, input, operation id, revision, wait. body() overwrites
// request_id and expected_revision in the input with the arguments and keeps every other key.
TEST(EnvironmentSubmission, ArgumentsReplaceWhatTheInputHeld) {
  Submission s{kEnv, "exec",
               json::Value(json::Object{{"request_id", "old"}, {"expected_revision", "x"}, {"k", 1}}),
               kOp, 3, false};
  EXPECT_EQ(json::write_compact(s.body()),
            std::string(R"({"input":{"expected_revision":3,"k":1,"request_id":")") + kOp +
                R"("},"operation":"exec"})");
}

// Dereferences the parse directly, so it is only given well-formed test text.
json::Value answer(std::string_view text) { return *json::parse(text); }

// The id must be a non-empty string at data.command.id; a missing, numeric or empty id is a 400
// response error.
TEST(EnvironmentSubmission, CommandIdentity) {
  EXPECT_EQ(*submitted_command_id(answer(R"({"data":{"command":{"id":"c-1"}}})")), "c-1");
  for (const char* bad : {R"({})", R"({"data":{"command":{"id":7}}})", R"({"data":{"command":{"id":""}}})"}) {
    auto id = submitted_command_id(answer(bad));
    ASSERT_FALSE(id.has_value()) << bad;
    EXPECT_EQ(id.error().code, "environment_response_invalid");
    EXPECT_EQ(id.error().message, "Missing submitted command identity");
    EXPECT_EQ(id.error().status, 400);
  }
}

// The state is spliced in as a raw JSON token, so tests can send non-string states.
std::string state_answer(std::string_view state) {
  return std::string(R"({"data":{"command":{"state":)") + std::string(state) + "}}}";
}

// Any state outside the pending set ends the wait after one ask and no sleep, including null, a
// number and "RUNNING", so matching is case-sensitive. An answer with no data ends it too.
TEST(EnvironmentWait, EndsAtTheFirstStateThatIsNotPending) {
  const char* ending[] = {R"("succeeded")", R"("failed")", "null", "7", R"("RUNNING")"};
  for (const char* state : ending) {
    SCOPED_TRACE(state);
    testing::FakeSystem sys;
    int asked = 0;
    auto result = wait_for_command(sys, "c-1", [&]() -> Result<json::Value> {
      ++asked;
      return answer(state_answer(state));
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(sys.sleeps.empty());
  }
  testing::FakeSystem sys;
  int asked = 0;
  auto no_data = wait_for_command(sys, "c-1", [&]() -> Result<json::Value> {
    ++asked;
    return answer("{}");
  });
  ASSERT_TRUE(no_data.has_value());
  EXPECT_EQ(asked, 1);
}

// requested, queued, running and pending count as pending: four pending answers give four 500 ms
// sleeps, and the fifth answer ends the wait.
TEST(EnvironmentWait, PendingStatesPauseHalfASecondEach) {
  testing::FakeSystem sys;
  const char* states[] = {R"("requested")", R"("queued")", R"("running")", R"("pending")",
                          R"("succeeded")"};
  std::size_t asked = 0;
  auto result = wait_for_command(sys, "c-1", [&]() -> Result<json::Value> {
    return answer(state_answer(states[asked++]));
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(asked, 5u);
  ASSERT_EQ(sys.sleeps.size(), 4u);
  for (auto d : sys.sleeps) EXPECT_EQ(d, std::chrono::milliseconds(500));
}

// A sleep follows every pending answer, the last one included, so 600 answers advance the fake
// clock by 600 × 500 ms = 300 s before the usage error naming the command.
TEST(EnvironmentWait, GivesUpAfterSixHundredPendingAnswers) {
  testing::FakeSystem sys;
  std::uint32_t asked = 0;
  auto result = wait_for_command(sys, "c-9", [&]() -> Result<json::Value> {
    ++asked;
    return answer(state_answer(R"("running")"));
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(asked, 600u);
  EXPECT_EQ(sys.sleeps.size(), 600u);
  EXPECT_EQ(sys.monotonic_now().time_since_epoch(), std::chrono::seconds(300));
  EXPECT_EQ(result.error().code, "environment_command_pending");
  EXPECT_EQ(result.error().message,
            "Command c-9 remains pending; inspect it with environments command. Do not submit a "
            "replacement.");
  EXPECT_EQ(result.error().status, 400);
  EXPECT_EQ(result.error().exit_kind, ExitKind::kUsage);
}

// An error from a poll is returned unchanged and ends the wait; only the sleep after the first
// queued answer happened.
TEST(EnvironmentWait, AStatusErrorEndsTheWaitAtOnce) {
  testing::FakeSystem sys;
  int asked = 0;
  auto result = wait_for_command(sys, "c-1", [&]() -> Result<json::Value> {
    if (++asked == 2) return fail(CliError("environment_request_failed", "x", 404, ExitKind::kRemote));
    return answer(state_answer(R"("queued")"));
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().status, 404);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(sys.sleeps.size(), 1u);
}

}  // namespace
}  // namespace velmora::environments::environments_test
