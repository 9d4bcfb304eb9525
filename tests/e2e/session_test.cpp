/*
 * End-to-end checks of the session commands list, create, show and close, and of how --session
 * resolves into a runtime's target. The Sessions fixture signs in once per test. It can run the
 * whole CLI, or load only a runtime from parsed words so the cli_session resolve functions can be
 * called directly. branch_session and space_session build the platform's session records for a
 * branch target and for a space. The tests check query and body encoding, when an answer about the
 * run's own session is validated, which grants a close drops, that sign-in comes before name
 * checks, and which commands ask the platform to resolve the session.
 */
#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "cli/args.hpp"
#include "app/runtime_load.hpp"
#include "net/cli_session.hpp"
#include "support/platform_home.hpp"

namespace velmora::session_test {
namespace {

using testing::Answer;

constexpr const char* kSpace = "0190a0b0-1111-7000-8000-00000000abcd";

// extra becomes a sibling of cli_session under data and defaults to null. The target carries both
// keys and ids.
std::string branch_session(std::string_view extra = "") {
  return R"({"data":{"cli_session":{"session_key":"s1","target":{"org_key":"o","project_key":"p",)"
         R"("instance_key":"i","branch_key":"main","org_id":"org-1","instance_id":"inst-1",)"
         R"("branch_id":"br-1"}},"extra":)" +
         std::string(extra.empty() ? "null" : extra) + "}}";
}

// The space id fills both space_id and branch_id. The record has no session_key and no branch
// keys.
std::string space_session(std::string_view space) {
  return R"({"data":{"cli_session":{"target":{"space_id":")" + std::string(space) +
         R"(","org_id":"org-1","instance_id":"inst-1","branch_id":")" + std::string(space) +
         R"("}}}})";
}

class Sessions : public testing::PlatformHome {
 protected:
  // Each test starts with a stored credential from sign_in.
  Sessions() { sign_in(); }

  // A runtime of `velmora --base-url <fake platform> <words...>`, loaded as an invocation would.
  runtime::Runtime load(std::vector<std::string> words) {
    // The program name and the fake platform's base URL are prepended, the same as a real command
    // line would carry them.
    words.insert(words.begin(), {"velmora", "--base-url", platform.base_url()});
    auto cli = command_table::parse_cli(words);
    EXPECT_TRUE(cli.has_value());
    // The fixed request id req-1 and options taken from the fake system's environment match how an
    // invocation loads its runtime.
    auto rt = runtime_load::load(*cli, "req-1", runtime::RuntimeOptions::from_env(home.sys), home.sys);
    EXPECT_TRUE(rt.has_value());
    return std::move(*rt);
  }
};

// ----- the session commands -----

TEST_F(Sessions, ListPassesTheDataThroughWithTheOptionalFilter) {
  platform.on("GET", "/api/cli/sessions", Answer::json(200, R"({"data":{"sessions":[]},"meta":{"x":1}})"));
  auto bare = run({"session"});
  ASSERT_EQ(bare.exit_code, 0) << bare.text;
  EXPECT_EQ(bare.at({"data"}), R"({"sessions":[]})");
  EXPECT_EQ(bare.at({"meta", "client", "command_id"}), "session");
  EXPECT_EQ(bare.at({"meta", "http_status"}), "200");
  // The space in the filter is form-encoded as a plus sign in the query.
  auto filtered = run({"session", "list", "--status", "open now"});
  EXPECT_EQ(filtered.at({"meta", "client", "command_id"}), "session.list");

  auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].query, "");
  EXPECT_EQ(requests[1].query, "status=open+now");
  EXPECT_EQ(requests[1].header("authorization"), "Bearer tok-secret");
}

TEST_F(Sessions, CreateForABranchTarget) {
  // The three create runs below consume these answers in order.
  platform.on_sequence("POST", "/api/cli/sessions",
                       {Answer::json(201, R"({"data":{"anything":true}})"),
                        Answer::json(201, R"({"data":{"cli_session":{}}})"),
                        Answer::json(201, branch_session())});
  const std::vector<std::string> create{"session", "create", "s1", "--org", "o", "--project", "p",
                                        "--instance", "i", "--branch", "main"};
  // Another name than the run's session: the answer is handed back unread.
  auto other = run(create);
  // Without --session the answer is returned as-is, even though it holds no cli_session.
  EXPECT_EQ(other.exit_code, 0) << other.text;
  EXPECT_EQ(other.at({"data"}), R"({"anything":true})");
  // The body puts the session name and the target keys from the options in sorted key order.
  EXPECT_EQ(platform.requests()[0].body,
            R"({"session_key":"s1","target":{"branch_key":"main","instance_key":"i","org_key":"o",)"
            R"("project_key":"p"}})");

  // The run's own session: the answer must describe it.
  std::vector<std::string> own{"--session", "s1"};
  own.insert(own.end(), create.begin(), create.end());
  own.insert(own.end(), {"--purpose", ""});
  // With --session naming the same session, the empty cli_session is rejected on its target field
  // with exit code 6. The empty --purpose is still sent as "".
  auto invalid = run(own);
  EXPECT_EQ(invalid.at({"error", "code"}), "cli_session_response_invalid");
  EXPECT_EQ(invalid.at({"error", "details", "field"}), "target");
  EXPECT_EQ(invalid.exit_code, 6);
  EXPECT_TRUE(platform.requests()[1].body.starts_with(R"({"purpose":"","session_key":"s1",)"));
  auto good = run(own);
  EXPECT_EQ(good.exit_code, 0) << good.text;

  // Names are judged before anything is sent.
  platform.clear_requests();
  auto bad_org = run({"session", "create", "s1", "--org", "a b", "--project", "p", "--instance", "i",
                      "--branch", "main"});
  EXPECT_EQ(bad_org.at({"error", "code"}), "org_invalid");
  // A bad org or session name is refused with exit code 2 before any request.
  auto bad_name = run({"session", "create", "s 1", "--space", kSpace});
  EXPECT_EQ(bad_name.at({"error", "code"}), "session_invalid");
  EXPECT_EQ(bad_name.exit_code, 2);
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(Sessions, CreateForASpace) {
  const std::string path = std::string("/api/v2/spaces/") + kSpace + "/cli-sessions";
  platform.on_sequence("POST", path,
                       {Answer::json(201, space_session(kSpace)),
                        Answer::json(201, space_session("0190a0b0-2222-7000-8000-00000000abcd")),
                        Answer::json(201, branch_session())});
  // The upper-case argument still reaches the lower-case route and comes back lower-case, so the
  // space id is normalised before it is used.
  std::string upper = kSpace;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  auto r = run({"session", "create", "s1", "--space", upper, "--purpose", "demo"});
  ASSERT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(r.at({"data", "cli_session", "target", "space_id"}), kSpace);
  EXPECT_EQ(platform.requests()[0].body, R"({"purpose":"demo","session_key":"s1"})");

  // An answer about another target fails, whatever the name.
  for (int i = 0; i < 2; ++i) {
    // The two remaining answers name another space and a branch target. Both are rejected with no
    // --session given, because a space create always checks the answer's target.
    auto other = run({"session", "create", "s1", "--space", kSpace});
    EXPECT_EQ(other.at({"error", "code"}), "cli_session_response_invalid");
    EXPECT_EQ(other.at({"error", "message"}),
              "CLI session response names another target than the space asked for");
    EXPECT_EQ(other.at({"error", "details"}), "<absent>");
  }

  platform.clear_requests();
  // Refused forms include a UUID with no hyphens, the all-zero UUID, a leading space and braces.
  // Each gets space_invalid with the usage line, and none reaches the platform.
  for (const std::string& space : std::vector<std::string>{"0190a0b011117000800000000000abcd", "00000000-0000-0000-0000-000000000000",
                            std::string(" ").append(kSpace), std::string("{").append(kSpace).append("}")}) {
    auto invalid = run({"session", "create", "s1", "--space", space});
    EXPECT_EQ(invalid.at({"error", "code"}), "space_invalid") << space;
    EXPECT_EQ(invalid.at({"error", "details", "usage"}), "velmora session create <name> --space <uuid>");
    EXPECT_EQ(invalid.exit_code, 2);
  }
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(Sessions, ShowChecksOnlyTheRunsOwnSession) {
  // The slash and @ in the name are percent-escaped into a single path segment.
  platform.on("GET", "/api/cli/sessions/a%2Fb%40c", Answer::json(200, R"({"data":{"odd":1}})"));
  auto other = run({"session", "show", "a/b@c"});
  EXPECT_EQ(other.exit_code, 0) << other.text;
  EXPECT_EQ(other.at({"data"}), R"({"odd":1})");

  // Once the name is the run's own session, the answer must hold cli_session, so this one fails on
  // that field.
  auto own = run({"--session", "a/b@c", "session", "show", "a/b@c"});
  EXPECT_EQ(own.at({"error", "code"}), "cli_session_response_invalid");
  EXPECT_EQ(own.at({"error", "details", "field"}), "cli_session");
}

TEST_F(Sessions, CloseDropsOnlyThatSessionsGrants) {
  // g1 is bound to s1, g2 to s2, and g3 to no session.
  seed_grants("prod", {{"g1", "s1"}, {"g2", "s2"}, {"g3", std::nullopt}});
  platform.on_sequence("POST", "/api/cli/sessions/s1/close",
                       {Answer::json(404, R"({"error":{"code":"cli_session_not_found","message":"No such session"}})"),
                        Answer::json(200, R"({"data":{"closed":true}})")});
  auto refused = run({"session", "close", "s1"});
  EXPECT_EQ(refused.at({"error", "code"}), "cli_session_not_found");
  // A refused close keeps every grant.
  EXPECT_EQ(grant_keys(), (std::vector<std::string>{"g1", "g2", "g3"}));

  auto closed = run({"session", "close", "s1"});
  ASSERT_EQ(closed.exit_code, 0) << closed.text;
  EXPECT_EQ(closed.at({"data"}), R"({"closed":true})");
  EXPECT_EQ(platform.requests().back().body, "{}");
  // A successful close sends an empty JSON body and drops only g1, the grant bound to s1.
  EXPECT_EQ(grant_keys(), (std::vector<std::string>{"g2", "g3"}));
}

TEST_F(Sessions, SessionCommandsMakeSureOfACredentialFirst) {
  platform.on("POST", "/api/cli-auth/authorizations",
              Answer::json(201, R"({"data":{"cli_authorization":{"authorization_id":"a1",)"
                                R"("claim_token":"claim-secret","verification_url":"https://x.example/v"}}})"));
  platform.on("POST", "/api/cli-auth/authorizations/a1/claim",
              Answer::json(200, R"({"data":{"credential":{"credential_id":"c","principal_id":"p",)"
                                R"("token":"tok-new"}}})"));
  // The claim token and the new token join the fixture's secrets list.
  secrets.insert(secrets.end(), {"claim-secret", "tok-new"});
  // The sign-in runs before the name is judged.
  auto r = run({"--profile", "new", "session", "show", "bad name"});
  EXPECT_EQ(r.at({"error", "code"}), "session_invalid");
  EXPECT_EQ(platform.count("POST", "/api/cli-auth/authorizations/a1/claim"), 1u);
  EXPECT_EQ(home.sys.notices.size(), 1u);
}

// ----- resolving "--session" -----

TEST_F(Sessions, WithoutASessionNameNothingResolves) {
  runtime::Runtime rt = load({"ops", "usage"});
  // With no --session, the strict resolve fails as a usage error. The _if_present variant
  // succeeds, and no request is sent.
  auto required = cli_session::resolve_cli_session_target(rt);
  ASSERT_FALSE(required.has_value());
  EXPECT_EQ(required.error().code, "cli_session_required");
  EXPECT_EQ(required.error().exit_kind, ExitKind::kUsage);
  EXPECT_EQ(json::write_compact(*required.error().detail("usage")), R"("pass --session <session-key>")");
  EXPECT_TRUE(cli_session::resolve_cli_session_target_if_present(rt).has_value());
  EXPECT_EQ(rt.selected_target().error().code, "cli_session_required");
  // The optional accessors succeed but hold empty values.
  EXPECT_FALSE(*rt.optional_selected_target());
  EXPECT_FALSE(*rt.optional_selected_scope());
  EXPECT_FALSE(rt.selected_space());
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(Sessions, ANamedSessionIsUnusableUntilResolved) {
  platform.on("GET", "/api/cli/sessions/s1", Answer::json(200, branch_session()));
  runtime::Runtime rt = load({"--session", "s1", "ops", "usage"});
  // Before resolution, reading the target is an internal error, because callers are expected to
  // resolve first.
  auto unresolved = rt.selected_target();
  EXPECT_EQ(unresolved.error().code, "cli_session_unresolved");
  EXPECT_EQ(unresolved.error().exit_kind, ExitKind::kInternal);
  EXPECT_EQ(rt.optional_selected_scope().error().code, "cli_session_unresolved");
  EXPECT_FALSE(rt.selected_space());

  // Every resolution asks again.
  ASSERT_TRUE(cli_session::resolve_cli_session_target(rt).has_value());
  ASSERT_TRUE(cli_session::resolve_cli_session_target(rt).has_value());
  // Each resolve sends its own GET, so two calls make two requests and nothing is cached.
  EXPECT_EQ(platform.count("GET", "/api/cli/sessions/s1"), 2u);
  EXPECT_EQ(*rt.selected_target(), (state::SessionTargetState{"o", "p", "i", "main"}));
  auto scope = **rt.optional_selected_scope();
  // Scope element 0 is the org id from the answer, and element 2 is the branch id.
  EXPECT_EQ(std::get<0>(scope), "org-1");
  EXPECT_EQ(std::get<2>(scope), "br-1");
  EXPECT_EQ(platform.requests()[0].header("authorization"), "Bearer tok-secret");
}

TEST_F(Sessions, ASpaceSessionHasNoBranchTarget) {
  std::string upper = kSpace;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The answer's space id is in upper case, and selected_space returns it in lower case.
  platform.on("GET", "/api/cli/sessions/sp", Answer::json(200, space_session(upper)));
  runtime::Runtime rt = load({"--session", "sp", "ops", "usage"});
  ASSERT_TRUE(cli_session::resolve_cli_session_target(rt).has_value());
  auto refused = rt.selected_target();
  // A space session resolves, but asking it for a branch target fails with status 400. Its scope
  // is still available.
  EXPECT_EQ(refused.error().code, "space_session_unsupported");
  EXPECT_EQ(refused.error().status, 400);
  EXPECT_EQ(rt.selected_space(), kSpace);
  EXPECT_TRUE(rt.optional_selected_scope().has_value());
}

TEST_F(Sessions, OpsUsageResolvesTheSessionBeforeItsPage) {
  platform.on_sequence("GET", "/api/cli/sessions/s1",
                       {Answer::json(200, branch_session()),
                        Answer::json(404, R"({"error":{"code":"cli_session_not_found","message":"Gone"}})")});
  // ops usage resolves the session first. The second run's 404 stops usage resources with the
  // platform's code.
  auto page = run({"--session", "s1", "ops", "usage"});
  EXPECT_EQ(page.exit_code, 0);
  EXPECT_TRUE(page.text.starts_with("# velmora ops usage")) << page.text.substr(0, 80);
  auto failed = run({"--session", "s1", "ops", "usage", "resources"});
  EXPECT_EQ(failed.at({"error", "code"}), "cli_session_not_found");
  EXPECT_EQ(platform.count("GET", "/api/cli/sessions/s1"), 2u);

  // Only usage and diagnostics resolve: the others never ask.
  platform.clear_requests();
  // The ops overview and machine list never resolve "gone", so no session GET is recorded.
  EXPECT_TRUE(run({"--session", "gone", "ops"}).text.starts_with("# velmora ops"));
  platform.on("GET", "/api/platform/machines", Answer::json(200, R"({"data":{"machines":[]}})"));
  EXPECT_EQ(run({"--session", "gone", "ops", "machine", "list"}).exit_code, 0);
  EXPECT_EQ(platform.count("GET", "/api/cli/sessions/gone"), 0u);
}

}  // namespace
}  // namespace velmora::session_test
