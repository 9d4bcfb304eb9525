/*
 * Drives complete `branch composition` command lines through a signed-in home against the fake
 * platform. It checks each subcommand's method, path, body and headers, that error answers pass
 * through with their exit class, and that local checks refuse bad input before any session lookup.
 * `plan` without `--no-wait` polls the status path, and its sleeps and notices are read from the
 * injected `home.sys`. Commands that change the composition drop the calling session's cached
 * grants. The helpers `plan_headers`, `planning` and `progress` build the expected header string,
 * status answer and notice.
 */
#include <gtest/gtest.h>

#include "core/state.hpp"
#include "support/fake_platform.hpp"
#include "support/invocation.hpp"
#include "support/session_home.hpp"
#include "support/words.hpp"

// Whole `branch composition` invocations against the fake platform: the sixteen requests, the
// bounded wait of `plan` on the injected clock, the local checks, and the session's cached
// Core grants dropped by the commands that change the composition.
namespace velmora::branch_composition_test {
namespace {

using testing::joined;

using testing::Answer;
using testing::kSessionPath;
using testing::RecordedRequest;
using Words = std::vector<std::string>;

// Base every expected Core path is appended to; `show` requests the base itself.
constexpr const char* kCore = "/api/orgs/acme/projects/p1/instances/i1/branches/main/core";
// A UUID-shaped operation id that passes the local id check, unlike "123", "nope", "op-1" or this
// id with a trailing space.
constexpr const char* kOp = "0192f3a4-5b6c-7d8e-9fa0-b1c2d3e4f5a6";

// "prefer" and the representation header as sent: "prefer=...;view=..." with "-" for absent.
std::string plan_headers(const RecordedRequest& r) {
  // For example, a `plan --no-wait` without `--view` yields "prefer=respond-async;view=-", and
  // every non-plan request yields "prefer=-;view=-".
  return "prefer=" + r.header("prefer").value_or("-") +
         ";view=" + r.header("x-velmora-plan-representation").value_or("-");
}

std::string planning(std::string_view status) {
  // For example, `planning("queued")` gives
  // `{"data":{"planning":{"operation_id":"<kOp>","status":"queued"}}}`. The polling tests answer
  // both the submit and the status reads with this shape.
  return R"({"data":{"planning":{"operation_id":")" + std::string(kOp) + R"(","status":")" +
         std::string(status) + R"("}}})";
}

// The notice of a new planning status.
std::string progress(std::string_view status) {
  // For example, `progress("queued")` gives "Planning <kOp>: queued. Reconnect with branch
  // composition planning-status <kOp>.".
  const std::string op = kOp;
  return "Planning " + op + ": " + std::string(status) +
         ". Reconnect with branch composition planning-status " + op + ".";
}

// Fixture that signs in before each test and can seed and read back the profile's cached Core
// grants.
class Composition : public testing::SessionHome {
 protected:
  void SetUp() override { sign_in_with_session(); }

  // Prepends `--session s1 branch composition`, so each command runs against the signed-in
  // session.
  testing::Run composition(Words words) {
    words.insert(words.begin(), {"--session", "s1", "branch", "composition"});
    return home.run(std::move(words));
  }

  // Grants cached for two sessions of the profile.
  void cache_grants() {
    // Writes grants a1 and a2 for session s1 and b1 for session s2 into profile "prod". Calling it
    // again restores any keys a previous command dropped. The ASSERTs end the test if the state
    // cannot be loaded or updated.
    auto store = state::StateStore::load(home.sys, std::nullopt);
    ASSERT_TRUE(store);
    auto ok = store->update([](state::StateFile& file) {
      auto& grants = file.profile_mut("prod").core_grants;
      grants["a1"] = json::Object{{"cli_session", "s1"}, {"token", "g1"}};
      grants["a2"] = json::Object{{"cli_session", "s1"}, {"token", "g2"}};
      grants["b1"] = json::Object{{"cli_session", "s2"}, {"token", "g3"}};
    });
    ASSERT_TRUE(ok);
  }

  std::vector<std::string> cached_grant_keys() {
    // Parses the state file back as JSON and lists the key names under
    // `/profiles/prod/core_grants`. The list is empty when parsing fails or the pointer finds no
    // object.
    auto parsed = json::parse(home.state_text());
    EXPECT_TRUE(parsed);
    std::vector<std::string> keys;
    if (!parsed) return keys;
    const json::Value* grants = json::pointer(*parsed, "/profiles/prod/core_grants");
    if (grants && grants->is_object())
      for (auto [key, value] : grants->members()) keys.push_back(*key);
    return keys;
  }
};

// Bodies use "-" for none. bootstrap and cancel-plan send "{}" without `--body-json`. Only plan
// sends `prefer: respond-async`, and `--view` maps to the representation header.
TEST_F(Composition, EachSubCommandSendsItsRequest) {
  struct Case {
    Words words;
    const char* method;
    std::string path;
    const char* body;
    const char* headers;
  };
  const std::string c = kCore;
  const std::string op = kOp;
  const std::string plan_body = R"({"operation_id":")" + op + R"(","request":{"systems":[]}})";
  const Case cases[] = {
      {{"show"}, "GET", c, "-", "prefer=-;view=-"},
      {{"model"}, "GET", c + "/model", "-", "prefer=-;view=-"},
      {{"check-consumers", "--body-json", R"({"consumers":[1]})"}, "POST", c + "/check-consumers",
       R"({"consumers":[1]})", "prefer=-;view=-"},
      {{"foundation"}, "GET", c + "/foundation", "-", "prefer=-;view=-"},
      {{"upgrade-foundation", "--body-json", R"({"to":"f2"})"}, "POST", c + "/foundation/upgrade",
       R"({"to":"f2"})", "prefer=-;view=-"},
      {{"bootstrap"}, "POST", c + "/bootstrap", "{}", "prefer=-;view=-"},
      {{"resolve", "--body-json", R"({"selectors":[]})"}, "POST", c + "/resolve",
       R"({"selectors":[]})", "prefer=-;view=-"},
      {{"plan", "--no-wait", "--body-json", plan_body}, "POST", c + "/plan", plan_body.c_str(),
       "prefer=respond-async;view=-"},
      {{"plan", "--no-wait", "--view", "receipt-v1", "--body-json", plan_body}, "POST",
       c + "/plan", plan_body.c_str(), "prefer=respond-async;view=receipt-v1"},
      {{"planning-status", op}, "GET", c + "/planning/" + op, "-", "prefer=-;view=-"},
      {{"planning-status", op, "--view", "receipt-v1"}, "GET", c + "/planning/" + op, "-",
       "prefer=-;view=receipt-v1"},
      {{"planning-capacity"}, "GET", c + "/planning", "-", "prefer=-;view=-"},
      {{"cancel-plan", op}, "POST", c + "/planning/" + op + "/cancel", "{}", "prefer=-;view=-"},
      {{"apply", op, "--body-json", R"({"confirm":true})"}, "POST",
       c + "/operations/" + op + "/apply", R"({"confirm":true})", "prefer=-;view=-"},
      {{"status", op}, "GET", c + "/operations/" + op, "-", "prefer=-;view=-"},
      {{"detail", op}, "GET", c + "/operations/" + op + "/detail", "-", "prefer=-;view=-"},
      {{"review", op, "--body-json", R"({"page":2})"}, "POST", c + "/operations/" + op + "/review",
       R"({"page":2})", "prefer=-;view=-"},
      {{"abandon", op, "--body-json", "{}"}, "POST", c + "/operations/" + op + "/abandon", "{}",
       "prefer=-;view=-"},
      // An id typed in another form travels as typed.
      {{"status", "{" + op + "}"}, "GET", c + "/operations/%7B" + op + "%7D", "-", "prefer=-;view=-"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(joined(k.words));
    platform.clear_requests();
    // Each case gets one 200 answer carrying a planning status. For plan this appears to settle at
    // once because of `--no-wait`, not because of the status value.
    platform.on_once(k.method, k.path, Answer::json(200, R"({"data":{"planning":{"status":"queued"}}})"));
    auto r = composition(k.words);
    EXPECT_EQ(r.exit_code, 0) << r.text;
    // Every subcommand prints the answer with `meta.http_status` added, whatever its shape.
    EXPECT_EQ(r.text, "{\"data\":{\"planning\":{\"status\":\"queued\"}},\"meta\":{\"http_status\":200}}\n");

    auto sent = sent_after_session();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, k.method);
    EXPECT_EQ(sent[0].path, k.path);
    EXPECT_EQ(sent[0].query, "");
    EXPECT_EQ(sent[0].compact_body(), k.body);
    EXPECT_EQ(plan_headers(sent[0]), k.headers);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-secret");
    // The command id is "branch.composition." followed by the first word, for example
    // "branch.composition.planning-status".
    EXPECT_EQ(sent[0].header("x-velmora-client-command-id"), "branch.composition." + k.words[0]);
  }
  // Neither `plan --no-wait` nor `planning-status` polls, so no sleep or notice was recorded.
  EXPECT_TRUE(home.sys.sleeps.empty());
  EXPECT_TRUE(home.sys.notices.empty());
  EXPECT_TRUE(platform.unexpected().empty());
}

// A 404 answer is printed with its error and status, and exits 6.
TEST_F(Composition, ErrorAnswersPassThroughWithTheirExitClass) {
  platform.on("GET", std::string(kCore) + "/model",
              Answer::json(404, R"({"error":{"code":"not_found","message":"no"}})"));
  auto r = composition({"model"});
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_EQ(r.at({"error", "code"}), "not_found");
  EXPECT_EQ(r.at({"meta", "http_status"}), "404");
}

// Order matters: the operation id is checked first, then the body's presence, then that it is an
// object. A plan body whose `operation_id` is missing or not a string gets the "stable ... in the
// request" message, while a non-UUID string gets the plain one.
TEST_F(Composition, LocalChecksComeBeforeAnyRequest) {
  const std::string op = kOp;
  struct Case {
    Words words;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {{"status", "123"}, "operation_id_invalid", "Provide the Core operation UUID"},
      {{"detail", op + " "}, "operation_id_invalid", "Provide the Core operation UUID"},
      {{"cancel-plan", ""}, "operation_id_invalid", "Provide the Core operation UUID"},
      {{"planning-status", "nope"}, "operation_id_invalid", "Provide the Core operation UUID"},
      // The id is checked before the body.
      {{"apply", "123"}, "operation_id_invalid", "Provide the Core operation UUID"},
      {{"apply", op}, "body_required", "A JSON request is required"},
      {{"review", op, "--body-json", "[]"}, "body_invalid", "The request must be a JSON object"},
      {{"check-consumers"}, "body_required", "A JSON request is required"},
      {{"resolve", "--body-json", "1"}, "body_invalid", "The request must be a JSON object"},
      {{"plan"}, "body_required", "A JSON request is required"},
      {{"plan", "--body-json", "{}"}, "operation_id_invalid",
       "Provide the stable Core operation UUID in the request"},
      {{"plan", "--body-json", R"({"operation_id":7})"}, "operation_id_invalid",
       "Provide the stable Core operation UUID in the request"},
      {{"plan", "--body-json", R"({"operation_id":"op-1"})"}, "operation_id_invalid",
       "Provide the Core operation UUID"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(joined(k.words));
    // A session that does not exist: nothing may be asked of the platform.
    Words words = {"--session", "missing", "branch", "composition"};
    words.insert(words.end(), k.words.begin(), k.words.end());
    auto r = home.run(words);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.at({"error", "code"}), k.code);
    EXPECT_EQ(r.at({"error", "message"}), k.message);
    // Local refusals report status "400" inside the error even though nothing was sent.
    EXPECT_EQ(r.at({"error", "status"}), "400");
  }
  EXPECT_TRUE(platform.requests().empty());

  // Past the local checks, the session is required.
  auto r = home.run({"branch", "composition", "status", op});
  // A valid command without `--session` gets past the local checks and stops at the session
  // requirement, still before any request.
  EXPECT_EQ(r.at({"error", "code"}), "cli_session_required");
  EXPECT_TRUE(platform.requests().empty());
}

// The bare group prints its page with no session and sends nothing.
TEST_F(Composition, BareGroupPrintsItsHelpPage) {
  auto r = home.run({"branch", "composition"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.text.find("composition"), std::string::npos);
  EXPECT_TRUE(r.doc.is_null());  // a page, not an envelope
  EXPECT_TRUE(platform.requests().empty());
}

// Notices appear only when the status changes. The submit answer "queued" gives the first notice,
// the repeated "queued" adds none, "planning" adds the second, and "succeeded" ends the wait with
// no notice. One 1-second sleep comes before each of the three GETs.
TEST_F(Composition, PlanWaitsUntilPreparationEnds) {
  const std::string status_path = std::string(kCore) + "/planning/" + kOp;
  platform.on("POST", std::string(kCore) + "/plan", Answer::json(202, planning("queued")));
  platform.on_sequence("GET", status_path,
                       {Answer::json(200, planning("queued")), Answer::json(200, planning("planning")),
                        Answer::json(200, planning("succeeded"))});

  // The view requested here is carried on the submit and on every status read, as the header loop
  // below checks.
  auto r = composition({"plan", "--view", "receipt-v1", "--body-json",
                        R"({"operation_id":")" + std::string(kOp) + R"("})"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.at({"data", "planning", "status"}), "succeeded");
  EXPECT_EQ(r.at({"meta", "http_status"}), "200");

  EXPECT_EQ(home.sys.notices, (std::vector<std::string>{progress("queued"), progress("planning")}));
  EXPECT_EQ(home.sys.sleeps, (std::vector<std::chrono::nanoseconds>(3, std::chrono::seconds(1))));

  auto sent = sent_after_session();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(platform.count("POST", std::string(kCore) + "/plan"), 1u);  // never re-submitted
  for (const auto& s : sent) EXPECT_EQ(plan_headers(s), "prefer=respond-async;view=receipt-v1");
  for (std::size_t i = 1; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].method, "GET");
    EXPECT_EQ(sent[i].path, status_path);
    EXPECT_EQ(sent[i].body, "");
  }
}

// When the status never settles, the wait stops after 900 polls of one second each. The last
// status answer is then printed with its own exit class, and the operation is never re-submitted.
TEST_F(Composition, PlanWaitIsBoundedAt900Seconds) {
  const std::string status_path = std::string(kCore) + "/planning/" + kOp;
  platform.on("POST", std::string(kCore) + "/plan", Answer::json(202, planning("planning")));
  platform.on("GET", status_path, Answer::json(202, planning("recovering")));

  auto r = composition({"plan", "--body-json", R"({"operation_id":")" + std::string(kOp) + R"("})"});
  // The last status answer, with its own exit class.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.at({"data", "planning", "status"}), "recovering");
  EXPECT_EQ(r.at({"meta", "http_status"}), "202");

  // The order is: the notice for the submit's "planning", one notice for "recovering" on the first
  // poll (later identical statuses add none), then the closing notice.
  EXPECT_EQ(home.sys.notices,
            (std::vector<std::string>{
                progress("planning"), progress("recovering"),
                "The durable operation is still running; no replacement was submitted. Inspect " +
                    std::string(kOp) + " with planning-status."}));
  EXPECT_EQ(home.sys.sleeps.size(), 900u);
  EXPECT_EQ(platform.count("GET", status_path), 900u);
  EXPECT_EQ(platform.count("POST", std::string(kCore) + "/plan"), 1u);
  for (const auto& s : sent_after_session()) EXPECT_EQ(plan_headers(s), "prefer=respond-async;view=-");
}

// A submit answer with no planning status is printed at once: here a 409 gives exit 6 with no
// sleep, notice or poll.
TEST_F(Composition, PlanAnswerWithoutStatusIsPrintedAtOnce) {
  platform.on("POST", std::string(kCore) + "/plan",
              Answer::json(409, R"({"error":{"code":"operation_conflict","message":"taken"}})"));
  auto r = composition({"plan", "--body-json", R"({"operation_id":")" + std::string(kOp) + R"("})"});
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_EQ(r.at({"error", "code"}), "operation_conflict");
  EXPECT_EQ(r.at({"meta", "http_status"}), "409");
  EXPECT_TRUE(home.sys.sleeps.empty());
  EXPECT_TRUE(home.sys.notices.empty());
  EXPECT_EQ(sent_after_session().size(), 1u);
}

// With `--no-wait` the queued submit answer is final, and no notice is printed even for its
// status.
TEST_F(Composition, NoWaitPrintsTheQueuedAnswer) {
  platform.on("POST", std::string(kCore) + "/plan", Answer::json(202, planning("queued")));
  auto r = composition(
      {"plan", "--no-wait", "--body-json", R"({"operation_id":")" + std::string(kOp) + R"("})"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.at({"data", "planning", "status"}), "queued");
  EXPECT_TRUE(home.sys.notices.empty());
  EXPECT_EQ(sent_after_session().size(), 1u);
}

// apply, bootstrap and upgrade-foundation drop the grants cached for s1 (a1, a2) and keep s2's b1.
// This happens whether the platform answers 409, 200 or 403.
TEST_F(Composition, ChangesOfTheCompositionDropTheSessionsGrants) {
  const std::string c = kCore;
  const std::string op = kOp;
  platform.on("POST", c + "/operations/" + op + "/apply",
              Answer::json(409, R"({"error":{"code":"plan_stale","message":"stale"}})"));
  platform.on("POST", c + "/bootstrap", Answer::json(200, R"({"data":{}})"));
  platform.on("POST", c + "/foundation/upgrade", Answer::json(403, R"({"error":{"code":"denied","message":"no"}})"));
  // Answers `show`, which requests the Core base path itself.
  platform.on("GET", c, Answer::json(200, R"({"data":{}})"));
  platform.on("POST", c + "/resolve", Answer::json(200, R"({"data":{}})"));

  // Reads and other requests leave the cache alone.
  cache_grants();
  EXPECT_EQ(composition({"show"}).exit_code, 0);
  EXPECT_EQ(composition({"resolve", "--body-json", "{}"}).exit_code, 0);
  EXPECT_EQ(cached_grant_keys(), (std::vector<std::string>{"a1", "a2", "b1"}));

  const Words changes[] = {{"apply", op, "--body-json", "{}"},
                           {"bootstrap"},
                           {"upgrade-foundation", "--body-json", "{}"}};
  for (const auto& words : changes) {
    SCOPED_TRACE(joined(words));
    cache_grants();
    composition(words);  // the platform's refusal does not matter
    EXPECT_EQ(cached_grant_keys(), (std::vector<std::string>{"b1"}));
  }

  // A refused local check drops nothing.
  cache_grants();
  // An invalid operation id stops the command before anything is sent, so no grant is touched.
  EXPECT_EQ(composition({"apply", "nope", "--body-json", "{}"}).exit_code, 2);
  EXPECT_EQ(cached_grant_keys(), (std::vector<std::string>{"a1", "a2", "b1"}));
}

}  // namespace
}  // namespace velmora::branch_composition_test
