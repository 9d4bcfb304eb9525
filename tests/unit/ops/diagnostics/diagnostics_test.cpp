/*
 * Tests the ops diagnostics command line up to the point of sending. Each line is parsed into its
 * sub-command's matches and built into a PlatformRequest through diagnostics::build. The request
 * is then summarised as one line: method, path, query and body, or the error. The selected target
 * is a callable, so tests can pose a branch target, an instance target or a missing session. The
 * ProfileArm fixture writes expected-head files into a temporary directory.
 */
#include "ops/diagnostics/diagnostics.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "support/command_line.hpp"
#include "support/temp_dir.hpp"
#include "support/words.hpp"

// The `ops diagnostics` command line and the requests built from it, before anything is sent.
namespace velmora::diagnostics::diagnostics_test {
namespace {

using testing::joined;
using testing::Words;

// The branch target gives branch-level paths, and the branchless instance target is the one
// profiling refuses below.
const state::SessionTargetState kBranchTarget{"O1", "P1", "I1", std::string("B1")};
const state::SessionTargetState kInstanceTarget{"O1", "P1", "I1", std::nullopt};

// The matches of the sub-command of a parsed `ops diagnostics ...` line, or the usage error.
Result<args::Matches> parse(const Words& words) {
  auto cli = testing::parse_line({"ops", "diagnostics"}, words);
  if (!cli) return fail(std::move(cli.error()));
  // Only the leaf sub-command's matches are returned, so build can pick its builder by the leaf's
  // name.
  return cli->command->leaf();
}

using Builder = Result<PlatformRequest> (*)(const args::Matches&, const input::StdinText&, const SelectedTarget&);

template <class Args, auto Build>
Result<PlatformRequest> built(const args::Matches& m, const input::StdinText& stdin_text,
                              const SelectedTarget& target) {
  // Args::from turns the matches into typed options, and the Build template argument picks the
  // request function, so every table entry shares the Builder signature.
  return diagnostics::build<Args, Build>(Args::from(m), stdin_text, target);
}

// The request of a parsed sub-command, built the way its runner builds it.
Result<PlatformRequest> build(const args::Matches& m, const input::StdinText& stdin_text,
                              const SelectedTarget& target) {
  using namespace diagnostics_args;
  static const std::map<std::string, Builder, std::less<>> kBuilders = {
      {"request", built<DiagnosticsRequestArgs, request_lookup>},
      {"timeline", built<DiagnosticsQueryArgs, timeline_request>},
      {"errors", built<DiagnosticsQueryArgs, errors_request>},
      {"event", built<DiagnosticsEventArgs, event_request>},
      {"attempt", built<DiagnosticsAttemptArgs, attempt_request>},
      {"profile", built<DiagnosticsAttemptArgs, profile_request>},
      {"profile-arm", built<DiagnosticsProfileArmArgs, profile_arm_request>},
      {"profile-session", built<DiagnosticsProfileSessionArgs, profile_session_request>},
      {"profile-cancel", built<DiagnosticsProfileSessionArgs, profile_cancel_request>},
      {"profile-execute", built<DiagnosticsProfileExecuteArgs, profile_execute_request>},
  };
  // at throws for a name missing from the table, so each sub-command reached here needs an entry.
  return kBuilders.at(m.name())(m, stdin_text, target);
}

SelectedTarget target_of(const state::SessionTargetState& target) {
  // The target is captured by value, so every lookup returns the same state.
  return [target]() -> Result<state::SessionTargetState> { return target; };
}

SelectedTarget no_session() {
  return []() -> Result<state::SessionTargetState> {
    // Building against this target shows which requests ask for the session before checking
    // anything else.
    return fail(CliError("cli_session_required", "A CLI session is required", 400, ExitKind::kUsage));
  };
}

// "METHOD path?query body", or "error <code> <field>" / "error <code>: <message>".
std::string outcome(const Words& words, const state::SessionTargetState& target = kBranchTarget,
                    const input::StdinText& stdin_text = std::nullopt) {
  auto args = parse(words);
  // The usage error must carry a kind detail, since it is dereferenced without a check.
  if (!args) return "usage " + args.error().detail("kind")->as_string();
  auto request = build(*args, stdin_text, target_of(target));
  if (!request) {
    const json::Value* field = request.error().detail("field");
    // Errors with a field detail show the field, e.g. "error diagnostics_limit_invalid limit"; all
    // others show their message.
    return "error " + request.error().code +
           (field ? " " + field->as_string() : ": " + request.error().message);
  }
  std::string out = std::string(http::method_name(request->method)) + " " + request->path;
  // The query and the body are written compactly, and the body keeps its number text, as with 1.0
  // below.
  if (request->query) out.append(" ?").append(json::write_compact(*request->query));
  if (request->body) out.append(" ").append(request->body->compact());
  return out;
}

TEST(DiagnosticsArgs, TheParserCollectsAndRefusesOnlyWhatTheTreeSays) {
  struct Case {
    Words words;
    const char* expected;
  };
  // Missing positionals, repeated single-value options, negative or too-large limits, unknown or
  // differently cased formats and modes, a non-numeric expiry and a valued flag are all refused by
  // the parser, before any request is built.
  const Case cases[] = {
      {{"request"}, "usage"},
      {{"request", "R", "--limit", "5"}, "usage"},
      {{"request", "R", "--status", "S"}, "usage"},
      {{"request", "R", "--format", "TEXT"}, "usage"},
      {{"request", "R", "--format", "xml"}, "usage"},
      {{"event", "E", "--org", "a", "--org", "b"}, "usage"},
      {{"errors", "--severity", "A", "--severity", "B"}, "usage"},
      {{"timeline", "--limit", "-1"}, "usage"},
      {{"timeline", "--limit=-1"}, "usage"},
      {{"timeline", "--limit", "4294967296"}, "usage"},
      {{"profile-arm"}, "usage"},
      {{"profile-arm", "--mode", "Enhanced"}, "usage"},
      {{"profile-arm", "--mode", "deep", "--expires-in", "x"}, "usage"},
      {{"profile-arm", "--mode", "deep", "--capture-input=yes"}, "usage"},
      {{"profile-session"}, "usage"},
      {{"help"}, "usage"},
      {{"timeline", "--branch", "main"}, "GET /api/orgs/O1/projects/P1/instances/I1/branches/main/diagnostics/timeline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    std::string got = outcome(c.words);
    // A refused line shows as "usage" and the parser's kind of refusal.
    if (std::string_view(c.expected) == "usage")
      EXPECT_TRUE(got.starts_with("usage ")) << got;
    else
      EXPECT_EQ(got, c.expected);
  }
  // Values the parser accepts go to the builder unchecked by it: an expiry of 0, the default input
  // limit of 262144 bytes, no input capture, and a non-numeric request sequence. A sequence
  // reaches the query as a string, as the "7" case shows.
  auto request = parse({"request", "R", "--format=text"});
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(diagnostics_args::DiagnosticsRequestArgs::from(*request).format, "text");
  auto arm = parse({"profile-arm", "--mode", "deep", "--expires-in", "0"});
  ASSERT_TRUE(arm.has_value());
  const auto a = diagnostics_args::DiagnosticsProfileArmArgs::from(*arm);
  EXPECT_EQ(a.expires_in_seconds, 0u);
  EXPECT_EQ(a.input_byte_limit, 262144u);
  EXPECT_FALSE(a.capture_input);
  auto sequence = parse({"errors", "--client-request-sequence", "seven"});
  ASSERT_TRUE(sequence.has_value());
  EXPECT_EQ(outcome({"errors", "--client-request-sequence", "7"}),
            "GET /api/orgs/O1/projects/P1/instances/I1/branches/B1/diagnostics/errors ?{\"client_request_sequence\":\"7\"}");
}

TEST(DiagnosticsRequests, PathsAndFilterQueries) {
  const std::string branch = "/api/orgs/O1/projects/P1/instances/I1/branches/B1/diagnostics";
  struct Case {
    Words words;
    std::string expected;
  };
  // Limits from 1 to 500 are accepted, and ids are trimmed then escaped per segment. The paired
  // cases show a fixed check order: the limit and from before channel, and org before the event
  // id. An endpoint with the session uses its branch, and a scope that skips the project is
  // refused.
  const Case cases[] = {
      {{"timeline"}, "GET " + branch + "/timeline"},
      {{"errors", "--limit", "500"}, "GET " + branch + "/errors ?{\"limit\":500}"},
      {{"errors", "--limit", "1"}, "GET " + branch + "/errors ?{\"limit\":1}"},
      {{"errors", "--limit", "0"}, "error diagnostics_limit_invalid limit"},
      {{"errors", "--limit", "501"}, "error diagnostics_limit_invalid limit"},
      {{"timeline", "--diagnostics-request", " R ", "--from", "T1", "--to", "T2"},
       "GET " + branch + "/timeline ?{\"from\":\"T1\",\"request_id\":\"R\",\"to\":\"T2\"}"},
      {{"timeline", "--channel", " "}, "error diagnostics_argument_invalid channel"},
      {{"timeline", "--channel", " ", "--from", ""}, "error diagnostics_argument_invalid from"},
      {{"timeline", "--channel", "", "--limit", "0"}, "error diagnostics_limit_invalid limit"},
      {{"event", "E", "--status", "S"}, "GET " + branch + "/events/E ?{\"status\":\"S\"}"},
      {{"event", "  "}, "error diagnostics_argument_invalid event_id"},
      {{"event", "  ", "--org", " "}, "error diagnostics_argument_invalid org"},
      {{"attempt", "A"}, "GET " + branch + "/attempts/A"},
      {{"profile", "A"}, "GET " + branch + "/profiles/A"},
      {{"profile", "\t"}, "error diagnostics_argument_invalid attempt_id"},
      {{"request", " R/1 "}, "GET " + branch + "/requests/R%2F1"},
      {{"request", " "}, "error diagnostics_argument_invalid request_id"},
      {{"request", "R", "--org", "o", "--project", "p", "--instance", "i", "--endpoint", "e p"},
       "GET /api/orgs/o/projects/p/instances/i/endpoints/e%20p/diagnostics/requests/R"},
      {{"request", "R", "--endpoint", "E"},
       "GET /api/orgs/O1/projects/P1/instances/I1/branches/B1/endpoints/E/diagnostics/requests/R"},
      {{"errors", "--org", "O2", "--instance", "I"}, "error diagnostics_scope_invalid project"},
      {{"profile-session", "S"}, "GET " + branch + "/profile-sessions/S"},
      {{"profile-cancel", "S"}, "DELETE " + branch + "/profile-sessions/S"},
      {{"profile-cancel", " "}, "error diagnostics_argument_invalid session_id"},
      {{"profile-session", "S", "--branch", "B1", "--endpoint", "E"},
       "error diagnostics_profile_scope_invalid: Diagnostics profiling requires a branch scope"},
      {{"profile-execute", "S", "--body-json", "{\"a\":1.0}"},
       "POST " + branch + "/profile-sessions/S/execute {\"input\":{\"a\":1.0}}"},
      {{"profile-execute", "S", "--body-json", "[]"},
       "error diagnostics_profile_input_invalid: Diagnostics profile input must be a JSON object"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.words), c.expected) << joined(c.words);

  // Profiling needs a branch: an instance target without one is refused, but only after the
  // input of profile-execute was looked at.
  for (const Words& words : {Words{"profile-session", "S"}, Words{"profile-cancel", "S"},
                             Words{"profile-execute", "S", "--body-json", "{}"}, Words{"profile-arm", "--mode", "deep"}})
    EXPECT_EQ(outcome(words, kInstanceTarget),
              "error diagnostics_profile_scope_invalid: Diagnostics profiling requires a branch scope")
        << joined(words);
  EXPECT_EQ(outcome({"profile-execute", "S"}, kInstanceTarget),
            "error diagnostics_profile_input_required: Diagnostics profile input is required");
  // --body-stdin takes the text passed as StdinText and wraps it under input, just as --body-json
  // does.
  EXPECT_EQ(outcome({"profile-execute", "S", "--body-stdin"}, kBranchTarget, std::string(R"({"x":[1]})")),
            "POST " + branch + "/profile-sessions/S/execute {\"input\":{\"x\":[1]}}");
}

TEST(DiagnosticsRequests, WithoutASessionOnlyACompleteChainOfOptionsWorks) {
  auto args = parse({"timeline", "--org", "o"});
  ASSERT_TRUE(args.has_value());
  // no_session fails every target lookup, so success shows that a complete --org chain never asks
  // for the session.
  auto request = build(*args, std::nullopt, no_session());
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->path, "/api/orgs/o/diagnostics/timeline");
  // The session's error comes before a blank id.
  args = parse({"event", " "});
  ASSERT_TRUE(args.has_value());
  request = build(*args, std::nullopt, no_session());
  ASSERT_FALSE(request.has_value());
  EXPECT_EQ(request.error().code, "cli_session_required");
}

class ProfileArm : public ::testing::Test {
 protected:
  // head_file writes head.json in this directory each time, so each call overwrites the previous
  // text at the same path.
  test_support::TempDir dir;

  std::string head_file(const std::string& text) {
    auto path = dir / "head.json";
    // The temporary stream is flushed and closed at the end of this statement, before the path is
    // returned.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
};

TEST_F(ProfileArm, PlainAndNativeBodies) {
  const std::string path = "POST /api/orgs/O1/projects/P1/instances/I1/branches/B1/diagnostics/profile-sessions ";
  // The plain body lists every field, nulls included, with the defaults of 600 seconds and 262144
  // bytes. The native body below leaves out capture_input, input_byte_limit and source_attempt_id
  // and carries the head file's object with its number text intact.
  EXPECT_EQ(outcome({"profile-arm", "--mode", "deep"}),
            path +
                R"({"capture_input":false,"expected_head":null,"expires_in_seconds":600,"input_byte_limit":262144,)"
                R"("mode":"deep","operation_key":null,"principal_id":null,"source_attempt_id":null})");
  EXPECT_EQ(outcome({"profile-arm", "--mode", "deep", "--operation-key", " k ", "--source-attempt-id", "a",
                     "--capture-input", "--expires-in", "0", "--input-byte-limit", "7"}),
            path +
                R"({"capture_input":true,"expected_head":null,"expires_in_seconds":0,"input_byte_limit":7,)"
                R"("mode":"deep","operation_key":"k","principal_id":null,"source_attempt_id":"a"})");
  const std::string head = head_file(R"({"revision":12,"n":1.50})");
  EXPECT_EQ(outcome({"profile-arm", "--mode", "enhanced", "--principal-id", " p ", "--expected-head-file", head}),
            path + R"({"expected_head":{"n":1.50,"revision":12},"expires_in_seconds":600,"mode":"enhanced",)"
                   R"("operation_key":null,"principal_id":"p"})");
}

TEST_F(ProfileArm, TheNativeRuleAndTheTextsBeforeIt) {
  const std::string head = head_file("{}");
  const std::string refused = "error diagnostics_profile_invalid: Native enhanced capture requires both "
                              "--principal-id and --expected-head-file, mode enhanced, and no input capture or "
                              "replay source";
  // Each line either lacks one requirement of the native rule or adds an option the rule forbids.
  for (const Words& words : {
           Words{"--mode", "enhanced", "--principal-id", "p"},
           Words{"--mode", "enhanced", "--expected-head-file", head},
           Words{"--mode", "deep", "--principal-id", "p", "--expected-head-file", head},
           Words{"--mode", "enhanced", "--principal-id", "p", "--expected-head-file", head, "--capture-input"},
           Words{"--mode", "enhanced", "--principal-id", "p", "--expected-head-file", head, "--source-attempt-id", "a"},
       }) {
    Words line{"profile-arm"};
    line.insert(line.end(), words.begin(), words.end());
    EXPECT_EQ(outcome(line), refused) << joined(line);
  }
  // The rule comes before the scope level; blank texts come before the file and the rule.
  EXPECT_EQ(outcome({"profile-arm", "--mode", "deep", "--principal-id", "p"}, kInstanceTarget), refused);
  // A blank principal_id is reported after a blank operation_key or source_attempt_id.
  EXPECT_EQ(outcome({"profile-arm", "--mode", "deep", "--principal-id", " ", "--operation-key", " "}),
            "error diagnostics_argument_invalid operation_key");
  EXPECT_EQ(outcome({"profile-arm", "--mode", "deep", "--principal-id", " ", "--source-attempt-id", ""}),
            "error diagnostics_argument_invalid source_attempt_id");
}

TEST_F(ProfileArm, TheExpectedHeadFileIsASmallJsonObject) {
  auto arm = [&](const std::string& file) {
    return outcome({"profile-arm", "--mode", "enhanced", "--principal-id", "p", "--expected-head-file", file});
  };
  const std::string head_error = "error diagnostics_head_invalid: ";
  // The file is exactly 65536 bytes, 8 bytes of JSON around 65528 x's. That is accepted, and one
  // byte more is refused.
  std::string exact = R"({"k":")" + std::string(65536 - 8, 'x') + "\"}";
  ASSERT_EQ(exact.size(), 65536u);
  EXPECT_TRUE(arm(head_file(exact)).starts_with("POST ")) << arm(head_file(exact)).substr(0, 80);
  EXPECT_EQ(arm(head_file(exact + " ")), head_error + "Expected-head file must be readable and no larger than 64 KiB");
  // A missing file gets the same message as an oversized one, while bad encoding, a directory and
  // an unreadable file get the cannot-read message.
  EXPECT_EQ(arm((dir / "missing.json").string()),
            head_error + "Expected-head file must be readable and no larger than 64 KiB");
  EXPECT_EQ(arm(head_file("\xff\xfe{}")), head_error + "Cannot read the expected-head JSON file");
  EXPECT_EQ(arm(dir.path().string()), head_error + "Cannot read the expected-head JSON file");
  EXPECT_EQ(arm(head_file("[1]")), head_error + "Expected-head file must contain the exact observed head object");
  EXPECT_EQ(arm(head_file("{")), head_error + "Expected-head file must contain JSON");
  // Root can read a file with no permissions, so the locked-file case runs only for other users.
  if (::geteuid() != 0) {
    const std::string locked = head_file("{}");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    EXPECT_EQ(arm(locked), head_error + "Cannot read the expected-head JSON file");
  }
}

TEST(DiagnosticsPaths, EveryScopeFormAndTheProfileRule) {
  using diagnostics_scope::Branch;
  using diagnostics_scope::Endpoint;
  using diagnostics_scope::Instance;
  // With a branch, an endpoint scope puts the branches segment before endpoints, and each id is
  // escaped as its own segment.
  const DiagnosticsScope endpoint{Endpoint{"o", "p", "i", "e", std::string("b")}};
  EXPECT_EQ(lookup_path(endpoint, "requests", "r/1"),
            "/api/orgs/o/projects/p/instances/i/branches/b/endpoints/e/diagnostics/requests/r%2F1");
  EXPECT_EQ(query_path(DiagnosticsScope{diagnostics_scope::Org{"a b"}}, "errors"), "/api/orgs/a%20b/diagnostics/errors");
  EXPECT_EQ(*profile_session_path(DiagnosticsScope{Branch{"o", "p", "i", "b"}}, "s", "execute"),
            "/api/orgs/o/projects/p/instances/i/branches/b/diagnostics/profile-sessions/s/execute");
  // Only a branch scope has profile-session paths; endpoint, instance and project scopes are
  // refused even with no session id or action.
  for (const DiagnosticsScope& scope : {endpoint, DiagnosticsScope{Instance{"o", "p", "i"}},
                                        DiagnosticsScope{diagnostics_scope::Project{"o", "p"}}})
    EXPECT_EQ(profile_session_path(scope, std::nullopt, std::nullopt).error().code,
              "diagnostics_profile_scope_invalid");
}

}  // namespace
}  // namespace velmora::diagnostics::diagnostics_test
