/*
 * Runs whole ops diagnostics invocations against the fake platform with session s1, whose target
 * supplies the branch scope most sub-commands address. The fixture helper prefixes each argument
 * list with the session and command words and asserts the stored token never shows in output.
 * Tests check the one request each sub-command sends (method, escaped path, sorted query, body,
 * bearer and command id header) and the JSON passed through with sorted keys and an added
 * meta.http_status. They also check the text report given only for a successful request lookup,
 * local refusals that send nothing, and profile input read from standard input.
 */
#include <gtest/gtest.h>

#include "support/fake_platform.hpp"
#include "support/invocation.hpp"
#include "support/session_home.hpp"
#include "support/words.hpp"

// Whole `ops diagnostics` invocations against the fake platform: the scope taken from the
// session, the one request sent, the answer passed through or rendered as the text report.
namespace velmora::ops_diagnostics_test {
namespace {

using testing::Answer;
using testing::joined;
using testing::Words;

// The branch the session resolves to; the paths of branch-scoped sub-commands are built on it.
constexpr const char* kBranch = "/api/orgs/acme/projects/p1/instances/i1/branches/main/diagnostics";

class OpsDiagnostics : public testing::SessionHome {
 protected:
  // Signs in with session s1; tests then use sent_after_session() to look only at what followed
  // the session lookup.
  void SetUp() override { sign_in_with_session({}, testing::Use::kRequired); }
  // `velmora --session s1 ops diagnostics <words...>`.
  testing::Run diagnostics(const Words& words) {
    Words line{"--session", "s1", "ops", "diagnostics"};
    line.insert(line.end(), words.begin(), words.end());
    auto r = home.run(line);
    // The credential token must never be echoed into output, on success or on failure.
    EXPECT_EQ(r.text.find("tok-secret"), std::string::npos);
    return r;
  }
};

TEST_F(OpsDiagnostics, EachSubCommandSendsOneRequest) {
  struct Case {
    Words words;
    const char* method;
    std::string path;
    const char* query;
    const char* body;
    const char* command_id;
  };
  // '-' is what compact_body gives in the cases that send no body. Query parameters come out
  // sorted by name, a space in a value becomes '+', a colon becomes %3A, and a '/' inside a path
  // segment becomes %2F; --org moves attempt to an org-scoped path and --endpoint moves request
  // under that endpoint.
  const Case cases[] = {
      {{"timeline"}, "GET", std::string(kBranch) + "/timeline", "", "-", "ops.diagnostics.timeline"},
      {{"errors", "--limit", "500", "--diagnostics-request", "r 1", "--client-kind", "cli"}, "GET",
       std::string(kBranch) + "/errors", "client_kind=cli&limit=500&request_id=r+1", "-", "ops.diagnostics.errors"},
      {{"event", "e/1", "--from", "2026-01-01T00:00:00Z"}, "GET", std::string(kBranch) + "/events/e%2F1",
       "from=2026-01-01T00%3A00%3A00Z", "-", "ops.diagnostics.event"},
      {{"attempt", "a1", "--org", "other"}, "GET", "/api/orgs/other/diagnostics/attempts/a1", "", "-",
       "ops.diagnostics.attempt"},
      {{"profile", "a1"}, "GET", std::string(kBranch) + "/profiles/a1", "", "-", "ops.diagnostics.profile"},
      {{"profile-arm", "--mode", "deep", "--operation-key", "orders/place"}, "POST",
       std::string(kBranch) + "/profile-sessions", "",
       R"({"capture_input":false,"expected_head":null,"expires_in_seconds":600,"input_byte_limit":262144,)"
       R"("mode":"deep","operation_key":"orders/place","principal_id":null,"source_attempt_id":null})",
       "ops.diagnostics.profile_arm"},
      {{"profile-session", "s-1"}, "GET", std::string(kBranch) + "/profile-sessions/s-1", "", "-",
       "ops.diagnostics.profile_session"},
      {{"profile-cancel", "s-1"}, "DELETE", std::string(kBranch) + "/profile-sessions/s-1", "", "-",
       "ops.diagnostics.profile_cancel"},
      {{"profile-execute", "s-1", "--body-json", R"({"n":1.0})"}, "POST",
       std::string(kBranch) + "/profile-sessions/s-1/execute", "", R"({"input":{"n":1.0}})",
       "ops.diagnostics.profile_execute"},
      {{"request", "r-1", "--endpoint", "api"}, "GET",
       "/api/orgs/acme/projects/p1/instances/i1/branches/main/endpoints/api/diagnostics/requests/r-1", "", "-",
       "ops.diagnostics.request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    platform.clear_requests();
    // The answer lists z before a, and the printed text below lists a before z, so the output is
    // rewritten with sorted keys and gains meta.http_status.
    platform.on(c.method, c.path, Answer::json(200, R"({"data":{"z":1,"a":[]}})"));
    auto r = diagnostics(c.words);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.text, "{\"data\":{\"a\":[],\"z\":1},\"meta\":{\"http_status\":200}}\n");
    auto sent = sent_after_session();
    // Exactly one request besides the session lookup for every sub-command.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.method);
    EXPECT_EQ(sent[0].query, c.query);
    EXPECT_EQ(sent[0].compact_body(), c.body);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-secret");
    EXPECT_EQ(sent[0].header("x-velmora-client-command-id"), c.command_id);
  }
}

TEST_F(OpsDiagnostics, TheTextReportOnlyForASuccessfulLookup) {
  const std::string path = std::string(kBranch) + "/requests/r-1";
  // Four answers consumed in order by the four invocations below that reach the platform; the
  // fifth is refused before sending.
  platform.on_sequence(
      "GET", path,
      {Answer::json(200, R"({"data":{"diagnostics":{"metadata":{"backend":"recent_memory"},"rows":[]}}})"),
       Answer::json(404, R"({"error":{"code":"diagnostics_not_found"}})"),
       Answer::json(200, R"({"data":{"diagnostics":{"rows":[]}}})"),
       Answer::json(403, R"({"error":{"code":"forbidden"}})")});
  // A 200 carrying backend metadata and no rows renders as the report; its Backend line is
  // data.diagnostics.metadata.backend.
  auto text = diagnostics({"request", "r-1", "--format", "text"});
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_EQ(text.text,
            "Request diagnostics\n"
            "Backend: recent_memory\n"
            "Coverage warning: process-local evidence can disappear on restart or eviction.\n"
            "No retained evidence was returned. This does not prove the request did not run or commit.\n"
            "\n"
            "Missing details mean unavailable evidence, not a passed check. This command never replays work or "
            "changes grants. Use --format json for complete structured evidence.\n");
  auto missing = diagnostics({"request", "r-1", "--format", "text"});
  // A 404 stays JSON with exit 6 even though the text report was asked for.
  EXPECT_EQ(missing.exit_code, 6);
  EXPECT_EQ(missing.text, "{\"error\":{\"code\":\"diagnostics_not_found\"},\"meta\":{\"http_status\":404}}\n");
  auto json_form = diagnostics({"request", "r-1"});
  EXPECT_EQ(json_form.exit_code, 0);
  EXPECT_EQ(json_form.at({"meta", "http_status"}), "200");
  // The --format=text spelling is accepted too: this run reaches the 403 answer and ends with exit
  // 4.
  EXPECT_EQ(diagnostics({"request", "r-1", "--format=text"}).exit_code, 4);
  // The global text output stays refused: the report is the sub-command's own choice.
  auto refused = diagnostics({"request", "r-1", "--output", "text"});
  EXPECT_EQ(refused.at({"error", "code"}), "output_format_unsupported");
}

TEST_F(OpsDiagnostics, NothingIsSentBeforeTheLocalChecksPass) {
  struct Case {
    Words words;
    const char* code;
    int exit_code;
  };
  // Each case fails locally; JSON that does not parse exits with 3 where the other refusals use 2.
  const Case cases[] = {
      {{"request", " "}, "diagnostics_argument_invalid", 2},
      {{"errors", "--limit", "0"}, "diagnostics_limit_invalid", 2},
      {{"timeline", "--org", "o2", "--instance", "i"}, "diagnostics_scope_invalid", 2},
      {{"profile-session", "s", "--endpoint", "e"}, "diagnostics_profile_scope_invalid", 2},
      {{"profile-execute", "s"}, "diagnostics_profile_input_required", 2},
      {{"profile-execute", "s", "--body-json", "{"}, "json_input_invalid", 3},
      {{"profile-arm", "--mode", "enhanced", "--principal-id", "p"}, "diagnostics_profile_invalid", 2},
      {{"request", "r", "--limit", "5"}, "cli_usage_invalid", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    auto r = diagnostics(c.words);
    EXPECT_EQ(r.at({"error", "code"}), c.code);
    EXPECT_EQ(r.exit_code, c.exit_code);
  }
  // Checked once after all cases: none of the refusals reached the platform.
  EXPECT_TRUE(sent_after_session().empty());
}

TEST_F(OpsDiagnostics, TheSessionComesFirstAndTheBareGroupIsNotImplemented) {
  // Without a session, a scope that needs one fails before the blank id is looked at.
  auto no_session = home.run({"ops", "diagnostics", "event", " "});
  EXPECT_EQ(no_session.at({"error", "code"}), "cli_session_required");
  // A session that cannot be read ends the command before its arguments are judged.
  platform.on("GET", "/api/cli/sessions/gone", Answer::json(404, R"({"error":{"code":"not_found"}})"));
  // The gone session answers 404, so the command stops on that failure before judging the blank
  // request id.
  auto gone = home.run({"--session", "gone", "ops", "diagnostics", "request", " "});
  EXPECT_NE(gone.exit_code, 0);
  EXPECT_NE(gone.at({"error", "code"}), "diagnostics_argument_invalid");
  auto bare = diagnostics({});
  // Exit 69 sets the unimplemented bare group apart from the usage refusals at exit 2.
  EXPECT_EQ(bare.exit_code, 69);
  EXPECT_EQ(bare.at({"error", "code"}), "command_not_implemented");
  EXPECT_EQ(bare.at({"error", "details", "command"}), "diagnostics");
  EXPECT_EQ(bare.at({"meta", "client", "command_id"}), "ops.diagnostics");
  // Across the whole test only session lookups were sent: no diagnostics request left the CLI.
  for (const auto& sent : platform.requests()) EXPECT_TRUE(sent.path.starts_with("/api/cli/sessions/")) << sent.path;
}

TEST_F(OpsDiagnostics, ProfileInputFromStandardInput) {
  // --body-stdin reads this text once and sends it wrapped under input; the 202 answer still exits
  // 0.
  home.sys.stdin_text = R"({"rows":[1,2]})";
  const std::string path = std::string(kBranch) + "/profile-sessions/s-1/execute";
  platform.on("POST", path, Answer::json(202, R"({"data":{"state":"running"}})"));
  auto r = diagnostics({"profile-execute", "s-1", "--body-stdin"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(home.sys.stdin_reads, 1);
  auto sent = sent_after_session();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].compact_body(), R"({"input":{"rows":[1,2]}})");
}

}  // namespace
}  // namespace velmora::ops_diagnostics_test
