/*
 * Runs whole sign-in, status, revocation, login and registration invocations against a fake
 * platform, through the `PlatformHome` fixture, whose injected clock, environment, notices and
 * spawns let a test observe waits, prompts and browser launches without real time passing. Browser
 * sign-in starts an authorization, then posts the claim token to the claim path, pausing for the
 * platform's interval while the answer is 202, until a final answer ends the wait. Tests read the
 * resulting state back with `state()` and compare `state_text()` snapshots to show that failures
 * leave it untouched.
 */
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "support/child_process.hpp"
#include "support/platform_home.hpp"

namespace velmora::auth_test {
namespace {

using namespace std::chrono_literals;
using testing::Answer;

// Where browser sign-in starts; every test that signs in answers here with `start_answer`.
constexpr const char* kStartPath = "/api/cli-auth/authorizations";
// The authorization id "az/1?x" travels as one escaped path segment.
constexpr const char* kClaimPath = "/api/cli-auth/authorizations/az%2F1%3Fx/claim";
// A successful claim. The credential carries a token, but the summaries printed by status leave
// the token out, as the first test checks.
constexpr const char* kClaimed =
    R"({"data":{"credential":{"credential_id":"cred-9","principal_id":"pr-9",)"
    R"J("label":"Velmora CLI (prod)","token_type":"bearer","token":"tok-new"}}})J";

// The URL goes through json::quote, so a control character given by a test reaches the CLI as a
// JSON escape. The interval is pasted in raw, so it must be written as a JSON number.
std::string start_answer(std::string_view url = "https://app.example/verify?code=AB",
                         std::string_view interval = "3") {
  return R"({"data":{"cli_authorization":{"authorization_id":"az/1?x","claim_token":"claim-secret",)"
         R"("verification_url":)" +
         json::quote(url) + R"(,"poll_interval_seconds":)" + std::string(interval) + "}}}";
}

// Expects text that parses; it is used on request bodies the CLI wrote.
json::Value parse(std::string_view text) { return *json::parse(text); }

class SignIn : public testing::PlatformHome {
 protected:
  // Adds the claim token, the claimed token, the test password and the login token to the
  // fixture's list of strings that must not leak.
  SignIn() {
    secrets.insert(secrets.end(), {"claim-secret", "tok-new", "pw-secret", "tok-login"});
  }

  // Passes when the profile is absent or has no credential, since a failed first sign-in may leave
  // either.
  void expect_no_credential() {
    const auto file = state();
    const auto* p = file.profile("prod");
    EXPECT_TRUE(!p || !p->credential);
  }
};

// ----- browser sign-in -----

TEST_F(SignIn, BrowserSignInClaimsAtTheGivenPaceAndStoresTheCredential) {
  platform.on("POST", kStartPath, Answer::json(201, start_answer()));
  // Two 202 answers, one empty and one holding an empty object, both mean the claim is still
  // pending; the third claim succeeds.
  platform.on_sequence("POST", kClaimPath,
                       {Answer::empty(202), Answer::json(202, "{}"), Answer::json(200, kClaimed)});

  // Status on a profile without a credential signs in first. The result embeds that sign-in's
  // bootstrap summary and reports substate verified.
  auto r = run({"auth", "status"});
  ASSERT_EQ(r.exit_code, 0) << r.text;
  // The browser block records that no launch was attempted, with reason "disabled", and the
  // credential summary has no token.
  const std::string summary =
      R"({"authorization_id":"az/1?x","browser":{"attempted":false,"opened":false,"reason":"disabled"},)"
      R"J("credential":{"credential_id":"cred-9","label":"Velmora CLI (prod)","principal_id":"pr-9",)J"
      R"("token_type":"bearer"},"verification_url":"https://app.example/verify?code=AB"})";
  EXPECT_EQ(r.at({"data", "auth"}),
            R"({"base_url":")" + platform.base_url() + R"(","bootstrap":)" + summary +
                R"J(,"credential":{"credential_id":"cred-9","label":"Velmora CLI (prod)",)J"
                R"("principal_id":"pr-9","token_type":"bearer"},"profile":"prod","session":null,)"
                R"("status":"active","substate":"verified"})");

  // Two pauses of the platform's 3 s, on the injected clock; the address shown, nothing opened.
  EXPECT_EQ(home.sys.sleeps, (std::vector<std::chrono::nanoseconds>{3s, 3s}));
  // Since nothing was launched, the address reaches the user only as this notice.
  EXPECT_EQ(home.sys.notices,
            std::vector<std::string>{"Open this URL to authorize Velmora CLI: https://app.example/verify?code=AB"});
  EXPECT_TRUE(home.sys.spawns.empty());

  auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 4u);
  // Nothing in the sign-in flow sends a bearer token, and the target names any request that did.
  for (const auto& req : requests) EXPECT_FALSE(req.header("authorization")) << req.target;
  json::Value start = parse(requests[0].body);
  EXPECT_EQ(start.find("label")->as_string(), "Velmora CLI (prod)");
  // The client block was taken before the request went out.
  EXPECT_EQ(json::write_compact(*start.find("client")->find("request_sequence")), "0");
  // The header carries the advanced count, one past the value the body recorded.
  EXPECT_EQ(requests[0].header("x-velmora-client-request-sequence"), "1");
  // Each of the three claims sends only the claim token.
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(requests[i].body, R"({"claim_token":"claim-secret"})");

  auto file = state();
  const auto& credential = *file.profile("prod")->credential;
  EXPECT_EQ(credential.token.expose(), "tok-new");
  EXPECT_EQ(credential.credential_id, "cred-9");
  EXPECT_EQ(credential.label, "Velmora CLI (prod)");
  // This is the injected clock's value six seconds past the start value seen in
  // StatusChecksTheStoredCredential, because the two 3 s pauses advanced it. No check has run yet,
  // so last_validated_at stays empty.
  EXPECT_EQ(credential.stored_at, "2025-01-02T03:04:11Z");
  EXPECT_FALSE(credential.last_validated_at);

  // The next status checks the new credential and stamps the check.
  platform.on("GET", "/api/me", Answer::json(200, R"({"data":{"principal":{"id":"pr-9"}}})"));
  // `auth` alone behaves as status, and meta names "auth" as the command id.
  auto again = run({"auth"});
  EXPECT_EQ(again.at({"data", "auth", "substate"}), "verified");
  EXPECT_EQ(again.at({"meta", "client", "command_id"}), "auth");
  EXPECT_EQ(platform.requests().back().header("authorization"), "Bearer tok-new");
  EXPECT_EQ(state().profile("prod")->credential->last_validated_at, "2025-01-02T03:04:11Z");
}

TEST_F(SignIn, ConfirmationPendingForTheWholeWaitFailsWithoutRealWaiting) {
  // An interval of 60 paired with a claim path that answers 202 forever.
  platform.on("POST", kStartPath, Answer::json(201, start_answer("https://app.example/v", "60")));
  platform.on("POST", kClaimPath, Answer::empty(202));

  auto r = run({"auth", "status"});
  // A wait that never gets past pending exits 4. It reports the 202 status, with the authorization
  // id and the URL in the details.
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.at({"error", "code"}), "auth_authorization_pending");
  EXPECT_EQ(r.at({"error", "status"}), "202");
  EXPECT_EQ(r.at({"error", "details"}),
            R"({"authorization_id":"az/1?x","verification_url":"https://app.example/v"})");
  // 60 s is bounded to 10 s; claims at 0, 10, ..., 600 s; the one at 600 s ends the wait.
  EXPECT_EQ(platform.count("POST", kClaimPath), 61u);
  EXPECT_EQ(home.sys.sleeps.size(), 60u);
  EXPECT_EQ(home.sys.sleeps.front(), 10s);
  expect_no_credential();
}

TEST_F(SignIn, RefusedOrExpiredAuthorizationsEndTheSignIn) {
  struct Case {
    int status;
    const char* body;
    const char* code;
    int exit_code;
  };
  // A 403 denial exits 4 like other authentication refusals, a 410 expiry exits 6, and a 200 whose
  // credential has an empty token is an invalid response. Each case follows one pending 202.
  const Case cases[] = {
      {403, R"({"error":{"code":"cli_authorization_denied","message":"The sign-in was denied"}})",
       "cli_authorization_denied", 4},
      {410, R"({"error":{"code":"cli_authorization_expired","message":"The sign-in expired"}})",
       "cli_authorization_expired", 6},
      {200, R"({"data":{"credential":{"credential_id":"c","principal_id":"p","token":""}}})",
       "auth_response_invalid", 6},
  };
  platform.on("POST", kStartPath, Answer::json(201, start_answer()));
  for (const auto& c : cases) {
    platform.on_sequence("POST", kClaimPath, {Answer::empty(202), Answer::json(c.status, c.body)});
    // No words at all triggers a sign-in, as NoCommandSignsInOnceThenPrintsTheStatus also shows.
    auto r = run({});
    EXPECT_EQ(r.at({"error", "code"}), c.code);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.code;
    expect_no_credential();
  }
}

TEST_F(SignIn, StartFailures) {
  // Nothing listens on port 1 of the loopback host.
  auto unreachable = home.run({"--base-url", "http://127.0.0.1:1", "auth", "status"});
  // The transport failure is wrapped: its own code moves under source_code, and the command exits
  // 5.
  EXPECT_EQ(unreachable.at({"error", "code"}), "auth_authorization_start_failed");
  EXPECT_EQ(unreachable.at({"error", "message"}), "CLI authorization could not be started");
  EXPECT_EQ(unreachable.at({"error", "details", "source_code"}), "http_request_failed");
  EXPECT_EQ(unreachable.exit_code, 5);

  // Here cli_authorization is a string rather than an object. The invalid field is reported as
  // authorization_id, and no address is shown.
  platform.on("POST", kStartPath, Answer::json(200, R"({"data":{"cli_authorization":"x"}})"));
  auto invalid = run({"auth", "status"});
  EXPECT_EQ(invalid.at({"error", "code"}), "auth_response_invalid");
  EXPECT_EQ(invalid.at({"error", "details", "field"}), "authorization_id");
  EXPECT_TRUE(home.sys.notices.empty());
}

TEST_F(SignIn, AnUnreachablePlatformIsNamedWhateverTheCommandWrapsItIn) {
  // Nothing listens on port 1 of the loopback host. Commands that wrap the transport's failure
  // in an error of their own keep its code, message and status as "source_*" details and its
  // reason, which names the address tried, as the commands that pass it through do.
  const std::vector<std::string> unreachable{"--base-url", "http://127.0.0.1:1"};
  struct Case {
    bool signed_in;
    std::vector<std::string> words;
    const char* code;
  };
  // Unsigned cases fail while starting sign-in or logging in. Signed-in cases register, check
  // status or revoke, and status and revoke report the transport's code directly. Every case
  // expects status 502 and exit 5.
  const Case cases[] = {
      {false, {"auth", "status"}, "auth_authorization_start_failed"},
      {false, {"auth", "login", "--email", "a@example.com", "--password", "pw-secret"}, "auth_login_failed"},
      {true,
       {"auth", "register", "--email", "b@example.com", "--username", "bea", "--display-name", "Bea",
        "--password", "pw-secret"},
       "auth_register_failed"},
      {true, {"auth", "status"}, "http_request_failed"},
      {true, {"auth", "revoke"}, "http_request_failed"},
  };
  for (const auto& c : cases) {
    // sign_in stores a credential for "prod" with the token "tok-secret", which the check at the
    // end of the loop looks for in the output.
    if (c.signed_in) sign_in();
    std::vector<std::string> words = unreachable;
    words.insert(words.end(), c.words.begin(), c.words.end());
    auto r = home.run(words);
    SCOPED_TRACE(r.text);
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.at({"error", "code"}), c.code);
    EXPECT_EQ(r.at({"error", "status"}), "502");
    const std::string reason = r.at({"error", "details", "reason"});
    EXPECT_NE(reason.find("127.0.0.1"), std::string::npos);
    if (std::string_view(c.code) != "http_request_failed") {
      EXPECT_EQ(r.at({"error", "details", "source_code"}), "http_request_failed");
      EXPECT_EQ(r.at({"error", "details", "source_message"}), "Velmora API request failed");
    }
    for (const char* secret : {"pw-secret", "tok-secret"}) EXPECT_EQ(r.text.find(secret), std::string::npos);
  }
  // The credential stays when it could not be revoked.
  EXPECT_TRUE(state().profile("prod")->credential);
  // No case got as far as showing a sign-in address.
  EXPECT_TRUE(home.sys.notices.empty());
}

TEST_F(SignIn, TheAddressIsAlwaysShownAndOpenedOnlyWhenSafe) {
  struct Case {
    std::optional<std::string> no_browser;
    std::string url;
    bool opened;
    std::string browser;
    std::string notice;
  };
  const Case cases[] = {
      {std::nullopt, "https://app.example/v", true, R"({"attempted":true,"opened":true})",
       "Waiting for browser confirmation: https://app.example/v"},
      {"true", "http://127.0.0.1:9/v", true, R"({"attempted":true,"opened":true})",
       "Waiting for browser confirmation: http://127.0.0.1:9/v"},
      {"0", "http://app.example/v", false,
       R"({"attempted":false,"opened":false,"reason":"unsafe_url"})",
       "Open this URL to authorize Velmora CLI: http://app.example/v"},
      // Control characters from the platform cannot reach the terminal.
      {std::nullopt, "https://app.example/\x1b[2Jv", false,
       R"({"attempted":false,"opened":false,"reason":"unsafe_url"})",
       "Open this URL to authorize Velmora CLI: https://app.example/\\u{1b}[2Jv"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A profile of its own per case, so each one signs in.
    const std::string profile = std::string("p").append(std::to_string(++n));
    home.sys.notices.clear();
    home.sys.spawns.clear();
    // The variable is set or cleared in each case, so no value carries over into the next one.
    if (c.no_browser) home.sys.env_vars["VELMORA_CLI_NO_BROWSER"] = *c.no_browser;
    else home.sys.env_vars.erase("VELMORA_CLI_NO_BROWSER");
    // One-shot answers per case, so each sign-in gets its own URL.
    platform.on_sequence("POST", kStartPath, {Answer::json(201, start_answer(c.url))});
    platform.on_sequence("POST", kClaimPath, {Answer::json(200, kClaimed)});

    // --profile alone runs the default status with a sign-in, and the result appears under
    // data.status.
    auto r = run({"--profile", profile});
    ASSERT_EQ(r.exit_code, 0) << r.text;
    EXPECT_EQ(r.at({"data", "status", "bootstrap", "browser"}), c.browser) << c.url;
    EXPECT_EQ(home.sys.notices, std::vector<std::string>{c.notice});
    ASSERT_EQ(home.sys.spawns.size(), c.opened ? 1u : 0u) << c.url;
    // The address is passed as the last argument of the spawned command.
    if (c.opened) { EXPECT_EQ(home.sys.spawns[0].back(), c.url); }
  }
}

TEST_F(SignIn, NoCommandSignsInOnceThenPrintsTheStatus) {
  platform.on("POST", kStartPath, Answer::json(201, start_answer()));
  platform.on("POST", kClaimPath, Answer::json(200, kClaimed));
  auto r = run({});
  ASSERT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(r.at({"data", "status", "auth"}), "active");
  EXPECT_EQ(r.at({"data", "status", "bootstrap", "authorization_id"}), "az/1?x");

  // Signed in now: the next invocation neither signs in nor talks to the platform.
  platform.clear_requests();
  auto again = run({});
  // The bootstrap is null when no sign-in happened during the run.
  EXPECT_EQ(again.at({"data", "status", "bootstrap"}), "null");
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(SignIn, TheProcessPromptsOnStandardErrorOnly) {
  platform.on("POST", kStartPath, Answer::json(201, start_answer()));
  platform.on("POST", kClaimPath, Answer::json(200, kClaimed));
  // Runs the real executable with its state directory and HOME taken from the test home, and with
  // VELMORA_CLI_NO_BROWSER set to "1".
  testing::ChildOptions options;
  options.args = {"--base-url", platform.base_url()};
  options.env = {{"VELMORA_CLI_STATE_DIR", home.state_dir().string()},
                 {"HOME", home.sys.env_vars["HOME"]},
                 {"VELMORA_CLI_NO_BROWSER", "1"}};
  auto child = testing::run_velmora(options);
  EXPECT_EQ(child.exit_code, 0) << child.stdout_text;
  // Standard error holds exactly the prompt line, while standard output holds the JSON result.
  EXPECT_EQ(child.stderr_text,
            "Open this URL to authorize Velmora CLI: https://app.example/verify?code=AB\n");
  EXPECT_EQ(json::parse(child.stdout_text)->find("data")->find("status")->find("auth")->as_string(),
            "active");
  for (const auto& secret : secrets) {
    EXPECT_EQ(child.stdout_text.find(secret), std::string::npos);
    EXPECT_EQ(child.stderr_text.find(secret), std::string::npos);
  }
}

TEST_F(SignIn, ASecondCredentialCheckInOneInvocationFindsTheNewCredential) {
  platform.on("POST", kStartPath, Answer::json(201, start_answer()));
  platform.on("POST", kClaimPath, Answer::json(200, kClaimed));
  // The session resolves to a target; fetching it is the request that carries the new token.
  platform.on("GET", "/api/cli/sessions/s1",
              Answer::json(200, R"({"data":{"cli_session":{"target":{"org_key":"o","project_key":"p",)"
                                R"("instance_key":"i","branch_key":"main","org_id":"1","instance_id":"2",)"
                                R"("branch_id":"3"}}}})"));
  // Resolution signs in; the diagnostics group then finds the credential stored.
  auto r = run({"--session", "s1", "ops", "diagnostics"});
  // The diagnostics group itself is not implemented, but reaching it with a single start request
  // shows that the second check found the stored credential instead of starting another sign-in.
  EXPECT_EQ(r.at({"error", "code"}), "command_not_implemented");
  EXPECT_EQ(r.at({"error", "details", "command"}), "diagnostics");
  EXPECT_EQ(platform.count("POST", kStartPath), 1u);
  EXPECT_EQ(platform.requests().back().header("authorization"), "Bearer tok-new");
}

// ----- status -----

TEST_F(SignIn, StatusChecksTheStoredCredential) {
  sign_in();
  // Status sends the stored token to /api/me and prints the principal and credential it returns,
  // with human_user null when the answer has none.
  platform.on("GET", "/api/me",
              Answer::json(200, R"({"data":{"principal":{"id":"pr-1"},"credential":{"id":"c-1"}}})"));
  auto r = run({"auth", "status"});
  ASSERT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(r.at({"data", "auth"}),
            R"({"base_url":")" + platform.base_url() + R"(","credential":{"id":"c-1"},)"
            R"("human_user":null,"principal":{"id":"pr-1"},"profile":"prod","session":null,)"
            R"("status":"active","substate":"verified"})");
  EXPECT_EQ(platform.only_request().header("authorization"), "Bearer tok-secret");
  // A successful check stamps last_validated_at with the injected clock's unadvanced value.
  EXPECT_EQ(state().profile("prod")->credential->last_validated_at, "2025-01-02T03:04:05Z");
}

TEST_F(SignIn, StatusReportsARefusedTokenAndKeepsIt) {
  // Both 401 and 403 count as a refused token. The command still exits 0, reports
  // not_active/expired with the platform's error and status, and keeps the state text unchanged.
  for (int status : {401, 403}) {
    sign_in();
    const std::string before = home.state_text();
    platform.on_sequence(
        "GET", "/api/me",
        {Answer::json(status, R"({"error":{"code":"token_revoked","message":"Token revoked"}})")});
    auto r = run({"--session", "s1", "auth", "status"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.at({"data", "auth"}),
              R"({"base_url":")" + platform.base_url() +
                  R"(","error":{"code":"token_revoked","message":"Token revoked","status":)" +
                  std::to_string(status) +
                  R"(},"profile":"prod","session":"s1","status":"not_active","substate":"expired"})");
    EXPECT_EQ(r.at({"meta", "http_status"}), std::to_string(status));
    EXPECT_EQ(home.state_text(), before);
  }
}

TEST_F(SignIn, StatusFailuresLeaveTheCredentialUnchecked) {
  sign_in();
  const std::string before = home.state_text();
  // A 500 fails the command itself with exit 6, unlike the 401 and 403 refusals, which are
  // reported as a status.
  platform.on("GET", "/api/me", Answer::json(500, R"({"error":{"code":"boom","message":"Boom"}})"));
  auto failed = run({"auth", "status"});
  EXPECT_EQ(failed.at({"error", "code"}), "boom");
  EXPECT_EQ(failed.exit_code, 6);
  EXPECT_EQ(home.state_text(), before);

  // A token that cannot be a header value is refused before anything is sent.
  platform.clear_requests();
  // A token ending in a control character cannot be a header value, so its refusal is reported
  // inside the status as a 401, and the command exits 0.
  sign_in("prod", "tok-secret\x01");
  auto refused = run({"auth", "status"});
  EXPECT_EQ(refused.exit_code, 0);
  EXPECT_EQ(refused.at({"data", "auth", "error"}),
            R"({"code":"bearer_token_invalid","message":"Stored CLI token is invalid","status":401})");
  EXPECT_TRUE(platform.requests().empty());
}

// ----- revocation -----

TEST_F(SignIn, RevokeWithoutACredentialSendsNothing) {
  auto r = run({"auth", "revoke"});
  // With no credential, revoke reports revoked false and substate logged_out.
  EXPECT_EQ(r.at({"data"}),
            R"({"auth":{"profile":"prod","revoked":false,"status":"not_active","substate":"logged_out"}})");
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(SignIn, RevokeRemovesTheCredentialAndItsGrantsOnlyWhenTheTokenIsDone) {
  struct Case {
    Answer revoke;
    std::optional<Answer> logout;
    bool removed;
    std::string result;  // "auth"."remote" or "remote_error", or the error code
  };
  const Answer refused401 = Answer::json(401, R"({"error":{"code":"token_unknown","message":"Unknown"}})");
  const Answer refused403 = Answer::json(403, R"({"error":{"code":"forbidden","message":"No"}})");
  const Answer failed = Answer::json(500, R"({"error":{"code":"boom","message":"Boom"}})");
  // A 200 from revoke removes everything. A 401 falls back to /api/logout, whose result is shown.
  // A 403 at both steps still removes the credential and shows the error as remote_error. A 500 at
  // either step keeps the credential and grants and exits 6.
  const Case cases[] = {
      {Answer::json(200, R"({"data":{"revoked":true}})"), std::nullopt, true, R"({"revoked":true})"},
      {refused401, Answer::json(200, R"({"data":{"logged_out":true}})"), true, R"({"logged_out":true})"},
      {refused403, refused403, true, R"({"code":"forbidden","message":"No","status":403})"},
      {failed, std::nullopt, false, "boom"},
      {refused401, failed, false, "boom"},
  };
  for (const auto& c : cases) {
    sign_in();
    // Two grants, one tied to session s1 and one to no session; a removal takes both.
    seed_grants("prod", {{"g1", "s1"}, {"g2", std::nullopt}});
    platform.clear_requests();
    platform.on_sequence("POST", "/api/cli-auth/revoke", {c.revoke});
    if (c.logout) platform.on_sequence("POST", "/api/logout", {*c.logout});

    auto r = run({"auth", "revoke"});
    for (const auto& req : platform.requests()) {
      EXPECT_EQ(req.header("authorization"), "Bearer tok-secret");
      EXPECT_EQ(req.body, "{}");
    }
    EXPECT_EQ(platform.count("POST", "/api/logout"), c.logout ? 1u : 0u);
    const auto file = state();
    const auto* p = file.profile("prod");
    if (c.removed) {
      EXPECT_EQ(r.exit_code, 0) << r.text;
      EXPECT_EQ(r.at({"data", "auth", "revoked"}), "true");
      // The result sits under remote_error only when a logout ran and answered 400 or above;
      // otherwise it sits under remote.
      EXPECT_EQ(r.at({"data", "auth", c.logout && c.logout->status >= 400 ? "remote_error" : "remote"}),
                c.result);
      EXPECT_FALSE(p->credential);
      EXPECT_TRUE(grant_keys().empty());
    } else {
      EXPECT_EQ(r.at({"error", "code"}), c.result);
      EXPECT_EQ(r.exit_code, 6);
      EXPECT_TRUE(p->credential);
      EXPECT_EQ(grant_keys(), (std::vector<std::string>{"g1", "g2"}));
    }
  }
}

TEST_F(SignIn, RevokeDropsATokenThatCannotBeSent) {
  // A newline makes the token unsendable, so revoke drops the credential locally and records the
  // refusal as remote_error without sending a request.
  sign_in("prod", "tok-secret\n");
  auto r = run({"auth", "revoke"});
  EXPECT_EQ(r.at({"data", "auth", "remote_error"}),
            R"({"code":"bearer_token_invalid","message":"Stored CLI token is invalid","status":401})");
  EXPECT_FALSE(state().profile("prod")->credential);
  EXPECT_TRUE(platform.requests().empty());
}

// ----- password login and registration -----

TEST_F(SignIn, PasswordLoginStoresTheSessionAsTheCredential) {
  // Profile "ops" starts signed in with one grant, which the login clears.
  sign_in("ops");
  seed_grants("ops", {{"g1", std::nullopt}});
  platform.on("POST", "/api/login",
              Answer::json(200, R"({"data":{"principal":{"id":"pr-7","name":"Ada"},)"
                                R"("session":{"session_id":"","id":"sess-7","session_token":"tok-login"}}})"));
  auto r = run({"--profile", "ops", "auth", "login", "--email", "ada@example.com", "--password", "pw-secret"});
  ASSERT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(r.at({"data", "auth"}),
            R"({"base_url":")" + platform.base_url() +
                R"J(","credential":{"credential_id":"sess-7","label":"Velmora CLI password login (ops)",)J"
                R"("principal_id":"pr-7","token_type":"bearer"},"human_user":null,)"
                R"("principal":{"id":"pr-7","name":"Ada"},"profile":"ops","session":null,)"
                R"("status":"active","substate":"logged_in"})");
  EXPECT_EQ(r.at({"meta", "http_status"}), "200");

  auto req = platform.only_request();
  // The login asks for a bearer transport and goes out without an authorization header.
  EXPECT_EQ(req.body, R"({"email":"ada@example.com","password":"pw-secret","transport":"bearer"})");
  EXPECT_FALSE(req.header("authorization"));
  auto file = state();
  const auto& credential = *file.profile("ops")->credential;
  EXPECT_EQ(credential.token.expose(), "tok-login");
  EXPECT_EQ(credential.credential_id, "sess-7");
  EXPECT_EQ(credential.label, "Velmora CLI password login (ops)");
  EXPECT_TRUE(grant_keys("ops").empty());
  // The password is never stored.
  EXPECT_EQ(home.state_text().find("pw-secret"), std::string::npos);
}

TEST_F(SignIn, FailedLoginsChangeNothing) {
  sign_in();
  const std::string before = home.state_text();
  // First a 401, then a 200 whose session lacks session_token; neither run changes the state text.
  platform.on_sequence(
      "POST", "/api/login",
      {Answer::json(401, R"({"error":{"code":"invalid_credentials","message":"Wrong password"}})"),
       Answer::json(200, R"({"data":{"principal":{"id":"p"},"session":{"id":"s"}}})")});
  const std::vector<std::string> login{"auth", "login", "--email", "a@example.com", "--password", "pw-secret"};

  auto refused = run(login);
  EXPECT_EQ(refused.at({"error", "code"}), "invalid_credentials");
  // A wrong password exits 4, the same class as other authentication refusals.
  EXPECT_EQ(refused.exit_code, 4);
  auto invalid = run(login);
  EXPECT_EQ(invalid.at({"error", "code"}), "auth_login_response_invalid");
  EXPECT_EQ(invalid.at({"error", "details", "field"}), "session_token");
  EXPECT_EQ(home.state_text(), before);

  std::vector<std::string> unreachable{"--base-url", "http://127.0.0.1:1"};
  unreachable.insert(unreachable.end(), login.begin(), login.end());
  auto failed = home.run(unreachable);
  EXPECT_EQ(failed.at({"error", "code"}), "auth_login_failed");
  EXPECT_EQ(failed.at({"error", "details", "source_code"}), "http_request_failed");
  EXPECT_EQ(failed.exit_code, 5);
  EXPECT_EQ(failed.text.find("pw-secret"), std::string::npos);

  // Without --password the command is refused as a usage error with exit 2.
  auto usage = run({"auth", "login", "--email", "a@example.com"});
  EXPECT_EQ(usage.at({"error", "code"}), "cli_usage_invalid");
  EXPECT_EQ(usage.exit_code, 2);
}

TEST_F(SignIn, RegistrationNeedsASignedInOperatorAndStoresNothing) {
  const std::vector<std::string> words{"auth", "register", "--email", "b@example.com", "--username",
                                       "bea", "--display-name", "Bea", "--password", "pw-secret"};
  // Registration requires a stored credential; without one it fails with auth_required, exit 4,
  // before any request, prompt or browser sign-in.
  auto unsigned_in = run(words);
  EXPECT_EQ(unsigned_in.at({"error", "code"}), "auth_required");
  EXPECT_EQ(unsigned_in.exit_code, 4);
  EXPECT_TRUE(platform.requests().empty());
  EXPECT_TRUE(home.sys.notices.empty());

  sign_in();
  const std::string before = home.state_text();
  platform.on("POST", "/api/register",
              Answer::json(201, R"({"data":{"principal":{"id":"pr-b"},"account_context":{"org":"bea"}}})"));
  auto r = run(words);
  ASSERT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(r.at({"data"}),
            R"({"account":{"account_context":{"org":"bea"},"human_user":null,"principal":{"id":"pr-b"},)"
            R"("status":"created"}})");
  auto req = platform.only_request();
  EXPECT_EQ(req.header("authorization"), "Bearer tok-secret");
  // The personal org key is taken from the username and the transport is "none", and the unchanged
  // state text confirms that nothing from the answer is stored.
  EXPECT_EQ(req.body,
            R"({"display_name":"Bea","email":"b@example.com","password":"pw-secret",)"
            R"("personal_org_key":"bea","transport":"none","username":"bea","username_discoverable":true})");
  EXPECT_EQ(home.state_text(), before);
}

}  // namespace
}  // namespace velmora::auth_test
