/*
 * End-to-end runs of the `branch` command group against a fake platform. Each invocation goes
 * through `home.run`, and the test then checks three things: the requests the fake recorded
 * (method, path, query, compact body, headers), the printed JSON with its exit code, and whether
 * local checks refused the invocation before any request went out. The `BranchCommands` fixture
 * signs in a session whose keys make up `kCollection`, so each `branch(...)` call looks up session
 * s1 first. Tests that need a different session answer build their own `FakePlatform` and `Home`.
 * The `BranchSystems` tests use `CoreHome` to reach the disclosure interaction instead.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/core_platform.hpp"
#include "support/fake_platform.hpp"
#include "support/invocation.hpp"
#include "support/session_home.hpp"
#include "support/words.hpp"

// Whole `branch` invocations against the fake platform: what is sent, what is printed, and
// what is refused before anything is sent.
namespace velmora::branch_test {
namespace {

using testing::joined;

using testing::Answer;
using testing::FakePlatform;
using testing::Home;
using testing::kSessionPath;
using testing::RecordedRequest;
using Words = std::vector<std::string>;

// Branch collection of the session target that SetUp signs in with. The '@' of the org key and the
// ':' of the instance key appear percent-encoded here, so every expected path also checks that the
// CLI encodes those keys in the URL.
constexpr const char* kCollection = "/api/orgs/acme%40corp/projects/p1/instances/i%3A1/branches";

// Session lookup body with the fixture's org and instance keys and a chosen branch key. It is for
// tests that serve the lookup from their own FakePlatform rather than the fixture's.
std::string session_answer(const std::string& branch_key) {
  return testing::session_answer({.org_key = "acme@corp", .instance_key = "i:1", .branch_key = branch_key});
}

// `prefix` followed by `words`.
Words line(Words prefix, const Words& words) {
  // `prefix` is taken by value so callers can pass a brace list and get the extended copy back.
  // For example, line({"branch"}, {"show", "main"}) gives branch show main.
  prefix.insert(prefix.end(), words.begin(), words.end());
  return prefix;
}

class BranchCommands : public testing::SessionHome {
 protected:
  // The org and instance keys here must match kCollection, or every expected path in the request
  // table would miss the route.
  void SetUp() override {
    sign_in_with_session({.org_key = "acme@corp", .instance_key = "i:1"});
  }

  // `velmora --session s1 branch <words...>`.
  testing::Run branch(const Words& words) { return home.run(line({"--session", "s1", "branch"}, words)); }

};

// One row per invocation. "-" is what the bodiless GET and DELETE rows expect from compact_body,
// while "{}" is an empty object that is still sent. The rows also pin several merge rules. A
// positional key overrides `branch_key` from --body-json, and a flag like --reason overrides the
// same field from the body. An explicit null from the body is kept. Repeated --branch flags become
// an array in the given order. Query keys come out sorted, and "a b&c" is encoded as a+b%26c.
TEST_F(BranchCommands, LifecycleAndActionRequests) {
  struct Case {
    Words words;
    const char* method;
    std::string path;
    const char* query;
    const char* body;
  };
  const std::string c = kCollection;
  const Case cases[] = {
      {{"list"}, "GET", c, "", "-"},
      {{"list", "--limit", "0", "--cursor", "abc"}, "GET", c, "cursor=abc&limit=0", "-"},
      {{"list", "--cursor", "a b&c"}, "GET", c, "cursor=a+b%26c", "-"},
      {{"show", " main "}, "GET", c + "/main", "", "-"},
      {{"delete", "preview"}, "DELETE", c + "/preview", "", "-"},
      {{"create", "preview", "--source", "main", "--display-name", "Draft", "--mode", "routeable"},
       "POST", c, "",
       R"({"branch_key":"preview","display_name":"Draft","mode":"routeable","source_branch_key":"main"})"},
      {{"create", "preview", "--body-json", R"({"branch_key":"other","extra":1})"}, "POST", c, "",
       R"({"branch_key":"preview","extra":1})"},
      {{"create", "x", "--native-gateway-access", "false", "--gateway-access", "off",
        "--exec-access", "off", "--idempotency-key", "k-1"},
       "POST", c, "",
       R"({"branch_key":"x","exec_access":"off","gateway_access":"off","idempotency_key":"k-1",)"
       R"("native_gateway_access":false})"},
      {{"update", "preview"}, "PATCH", c + "/preview", "", "{}"},
      {{"update", "tenant_a", "--is-default", "false", "--deletion-protected", "true"}, "PATCH",
       c + "/tenant_a", "", R"({"deletion_protected":true,"is_default":false})"},
      {{"idle", "preview", "--reason", "manual test pause"}, "POST", c + "/preview/idle", "",
       R"({"reason":"manual test pause"})"},
      {{"idle", "preview"}, "POST", c + "/preview/idle", "", "{}"},
      {{"resume", "preview", "--reason", ""}, "POST", c + "/preview/resume", "", R"({"reason":""})"},
      {{"repair", "preview", "--idempotency-key", "repair-preview", "--body-json", R"({"reason":"x"})",
        "--reason", "y"},
       "POST", c + "/preview/repair", "", R"({"idempotency_key":"repair-preview","reason":"y"})"},
      {{"clone", "main", "restored", "--snapshot", "release_snapshot"}, "POST", c + "/main/clone", "",
       R"({"branch_key":"restored","source":{"snapshot_branch_key":"release_snapshot","type":"snapshot"}})"},
      {{"clone", "main", "copy", "--body-json", R"({"source":null})", "--mode", "non_routeable"},
       "POST", c + "/main/clone", "", R"({"branch_key":"copy","mode":"non_routeable","source":null})"},
      {{"snapshot", "main", "before_merge", "--display-name", "Before"}, "POST",
       c + "/main/snapshots", "", R"({"branch_key":"before_merge","display_name":"Before"})"},
      {{"purge"}, "POST", c + "/purge", "", "{}"},
      {{"purge", "--branch", "child", "--branch", "parent", "--dry-run"}, "POST", c + "/purge", "",
       R"({"branch_keys":["child","parent"],"dry_run":true})"},
      {{"purge", "--all-non-default", "--confirm", "purge-disposable-testing-branches",
        "--idempotency-key", "p-1"},
       "POST", c + "/purge", "",
       R"({"all_non_default":true,"confirm":"purge-disposable-testing-branches","idempotency_key":"p-1"})"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(joined(k.words));
    // Cleared per row so that `all` below holds only this invocation's session lookup and command
    // request.
    platform.clear_requests();
    // Served once per row. The "meta" of "x" in the answer must come back replaced, which the next
    // check shows.
    platform.on_once(k.method, k.path, Answer::json(200, R"({"data":{"ok":true},"meta":"x"})"));
    auto r = branch(k.words);
    EXPECT_EQ(r.exit_code, 0);
    // Passed through: keys in byte order, the status put into "meta".
    EXPECT_EQ(r.text, "{\"data\":{\"ok\":true},\"meta\":{\"http_status\":200}}\n");

    auto all = platform.requests();
    // Exactly two requests: the session is looked up again on every invocation, before the
    // command's own request.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].path, kSessionPath);
    const RecordedRequest& sent = all[1];
    EXPECT_EQ(sent.method, k.method);
    EXPECT_EQ(sent.path, k.path);
    EXPECT_EQ(sent.query, k.query);
    EXPECT_EQ(sent.compact_body(), k.body);
    // An empty body must also go out without a content-type header.
    if (sent.body.empty()) { EXPECT_FALSE(sent.header("content-type")); }
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-secret");
    // The command id is "branch." plus the first word, e.g. branch.create for the create rows.
    EXPECT_EQ(sent.header("x-velmora-client-command-id"), "branch." + k.words[0]);
    EXPECT_EQ(sent.header("x-velmora-client-session"), "s1");
  }
  // Nothing was sent outside the once-only routes registered per row.
  EXPECT_TRUE(platform.unexpected().empty());
}

// Both body sources feed the same merge as --body-json: the positional key is still added to the
// stdin body.
TEST_F(BranchCommands, BodiesFromStandardInputAndFiles) {
  platform.on("POST", std::string(kCollection), Answer::json(201, R"({"data":{}})"));
  home.sys.stdin_text = R"({"display_name":"From stdin","labels":[1,2.50]})";
  auto r = branch({"create", "preview", "--body-stdin"});
  EXPECT_EQ(r.exit_code, 0);
  // Standard input is read exactly once, even though the body is both parsed and sent.
  EXPECT_EQ(home.sys.stdin_reads, 1);
  // Requests other than the session lookup, so index 0 is the command request.
  auto sent = sent_after_session();
  ASSERT_EQ(sent.size(), 1u);
  // Numbers keep their text on the way through.
  EXPECT_EQ(sent[0].compact_body(), R"({"branch_key":"preview","display_name":"From stdin","labels":[1,2.50]})");

  platform.clear_requests();
  auto file = home.dir / "body.json";
  std::ofstream(file) << R"({"reason":"from file"})";
  // A 202 answer is still success. Its status surfaces under meta.http_status.
  platform.on("POST", std::string(kCollection) + "/preview/idle", Answer::json(202, R"({"data":{}})"));
  r = branch({"idle", "preview", "--body-file", file.string()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.at({"meta", "http_status"}), "202");
  sent = sent_after_session();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].compact_body(), R"({"reason":"from file"})");
}

TEST_F(BranchCommands, PlatformAnswersKeepTheirExitClass) {
  // Status to exit code: 404, 409 and 500 give 6; 401 and 403 give 4. A 299 counts as success (0)
  // even though its body carries an error object, which is still passed through.
  const std::pair<int, int> cases[] = {{404, 6}, {409, 6}, {401, 4}, {403, 4}, {500, 6}, {299, 0}};
  for (auto [status, exit_code] : cases) {
    SCOPED_TRACE(status);
    // A fresh platform and home per status, so the route for "/gone" from an earlier round cannot
    // answer this one.
    FakePlatform own;
    Home h;
    h.store_credential("prod", own.base_url());
    own.on("GET", kSessionPath, Answer::json(200, session_answer("main")));
    own.on("GET", std::string(kCollection) + "/gone",
           Answer::json(status, R"({"error":{"code":"branch_not_found","message":"No such branch"}})"));
    auto r = h.run({"--session", "s1", "branch", "show", "gone"});
    EXPECT_EQ(r.exit_code, exit_code);
    EXPECT_EQ(r.at({"error", "code"}), "branch_not_found");
    EXPECT_EQ(r.at({"meta", "http_status"}), std::to_string(status));
  }
}

// Each row names the flag or positional that failed in `field`. A body that parses but is not an
// object is branch_body_invalid with exit 2. JSON that does not parse, or a file that cannot be
// read, gives exit 3 instead. A 64-character key is refused for length alone, and upper-case
// letters are refused anywhere.
TEST_F(BranchCommands, LocalChecksRefuseBeforeAnythingIsSent) {
  struct Case {
    Words words;
    const char* code;
    int exit_code;
    const char* field;
  };
  const Case cases[] = {
      {{"show", "Main"}, "branch_key_invalid", 2, "branch"},
      {{"delete", ""}, "branch_key_invalid", 2, "branch"},
      {{"show", std::string(64, 'a')}, "branch_key_invalid", 2, "branch"},
      {{"create", "x", "--source", "Bad"}, "branch_key_invalid", 2, "source"},
      {{"create", "x", "--body-json", "[1]"}, "branch_body_invalid", 2, nullptr},
      {{"create", "x", "--body-json", "\"text\""}, "branch_body_invalid", 2, nullptr},
      {{"update", "x", "--body-json", "{"}, "json_input_invalid", 3, nullptr},
      {{"update", "x", "--body-file", "/nonexistent/body.json"}, "json_input_read_failed", 3, nullptr},
      {{"idle", "Preview"}, "branch_key_invalid", 2, "branch"},
      {{"resume", "Preview"}, "branch_key_invalid", 2, "branch"},
      {{"repair", "x", "--body-json", "[]"}, "branch_body_invalid", 2, nullptr},
      {{"clone", "Main", "x"}, "branch_key_invalid", 2, "source"},
      {{"clone", "main", "X"}, "branch_key_invalid", 2, "branch"},
      {{"clone", "main", "x", "--snapshot", "S"}, "branch_key_invalid", 2, "snapshot"},
      {{"clone", "main", "x", "--snapshot", "s", "--body-json", R"({"source":null})"},
       "branch_clone_snapshot_source_conflict", 2, nullptr},
      {{"snapshot", "main", "Snap"}, "branch_key_invalid", 2, "snapshot"},
      {{"purge", "--branch", "ok", "--branch", "Bad"}, "branch_key_invalid", 2, "branch"},
      {{"purge", "--body-json", "1"}, "branch_body_invalid", 2, nullptr},
      // Usage errors of the parser.
      {{"list", "--limit", "-1"}, "cli_usage_invalid", 2, nullptr},
      {{"create", "x", "--gateway-access", "everyone"}, "cli_usage_invalid", 2, nullptr},
      {{"summary", "extra"}, "cli_usage_invalid", 2, nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(joined(k.words));
    // The session named here does not exist: a lookup would be an unexpected request.
    auto r = home.run(line({"--session", "nobody", "branch"}, k.words));
    EXPECT_EQ(r.at({"error", "code"}), k.code);
    EXPECT_EQ(r.exit_code, k.exit_code);
    if (k.field) { EXPECT_EQ(r.at({"error", "details", "field"}), k.field); }
  }
  // Not even the session lookup happened, so every check above ran before the session was
  // resolved.
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(BranchCommands, SelectedTargetCommandsNeedASession) {
  // `iam` also needs a session here, while `BareGroups` shows the other sub-group help pages do
  // not.
  for (const Words& words : {Words{"list"}, Words{"show", "main"}, Words{"summary"},
                             Words{"purge"}, Words{"iam"}}) {
    SCOPED_TRACE(joined(words));
    auto r = home.run(line({"branch"}, words));
    EXPECT_EQ(r.at({"error", "code"}), "cli_session_required");
    EXPECT_EQ(r.at({"error", "details", "usage"}), "pass --session <session-key>");
    EXPECT_EQ(r.exit_code, 2);
  }
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(BranchCommands, SummaryChecksTheSessionBranch) {
  const std::string path = std::string(kCollection) + "/main/summary";
  auto summary = [](const char* key) {
    // The key is passed with its own quotes, so the argument becomes the JSON value at
    // data.summary.runtime.branch.branch_key.
    return std::string(R"({"data":{"summary":{"runtime":{"branch":{"branch_key":)") + key + "}}}}}";
  };

  // Five answers served in this order, one per `summary` call below: match, mismatch, no key, 404,
  // and a non-JSON 200.
  platform.on_sequence("GET", path,
                       {Answer::json(200, summary("\"main\"")), Answer::json(200, summary("\"other\"")),
                        Answer::json(200, R"({"data":{}})"), Answer::json(404, R"({"data":null})"),
                        Answer::text(200, "<html>maintenance</html>")});
  auto ok = branch({"summary"});
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.at({"data", "summary", "runtime", "branch", "branch_key"}), "main");
  EXPECT_EQ(ok.at({"meta", "http_status"}), "200");

  auto other = branch({"summary"});
  EXPECT_EQ(other.exit_code, 6);
  EXPECT_EQ(other.at({"error", "code"}), "selected_branch_response_mismatch");
  EXPECT_EQ(other.at({"error", "status"}), "200");
  EXPECT_EQ(other.at({"error", "details", "expected_branch"}), "main");
  EXPECT_EQ(other.at({"error", "details", "actual_branch"}), "other");

  // An answer without the nested branch key is reported with actual_branch "missing" rather than
  // passed through.
  auto missing = branch({"summary"});
  EXPECT_EQ(missing.at({"error", "code"}), "selected_branch_response_mismatch");
  EXPECT_EQ(missing.at({"error", "details", "actual_branch"}), "missing");

  // Outside 2xx the answer is passed through unchecked.
  auto gone = branch({"summary"});
  EXPECT_EQ(gone.exit_code, 6);
  EXPECT_EQ(gone.text, "{\"data\":null,\"meta\":{\"http_status\":404}}\n");

  // A successful answer that is no JSON at all is refused by the platform road itself.
  auto garbled = branch({"summary"});
  EXPECT_EQ(garbled.exit_code, 6);
  EXPECT_EQ(garbled.at({"error", "code"}), "api_response_invalid");
  EXPECT_EQ(garbled.at({"error", "status"}), "200");

  // Every summary request carries branch.summary, including the ones whose answer was refused.
  for (const auto& r : sent_after_session()) EXPECT_EQ(r.header("x-velmora-client-command-id"), "branch.summary");
  // Five invocations, five session lookups: no lookup is reused between runs.
  EXPECT_EQ(platform.count("GET", kSessionPath), 5u);
}

// The session's own branch "Main" fails the branch-key rule. It is refused after the lookup, with
// the field named target.branch, and before any summary request.
TEST_F(BranchCommands, SummaryOfASessionWhoseBranchIsNoBranchKey) {
  FakePlatform own;
  Home h;
  h.store_credential("prod", own.base_url());
  own.on("GET", kSessionPath, Answer::json(200, session_answer("Main")));
  auto r = h.run({"--session", "s1", "branch", "summary"});
  EXPECT_EQ(r.at({"error", "code"}), "branch_key_invalid");
  EXPECT_EQ(r.at({"error", "details", "field"}), "target.branch");
  EXPECT_EQ(own.requests().size(), 1u);  // the session lookup only
}

// The session target carries ids and a space_id instead of org, instance and branch keys. Both
// collection commands and commands that name a branch refuse such a session.
TEST_F(BranchCommands, SpaceSessionsCannotAddressBranchesByKey) {
  FakePlatform own;
  Home h;
  h.store_credential("prod", own.base_url());
  own.on("GET", kSessionPath,
         Answer::json(200, R"({"data":{"cli_session":{"target":{"space_id":)"
                           R"("0190A3F2-1C2B-7D4E-8F60-123456789ABC","org_id":"o-1",)"
                           R"("instance_id":"i-1","branch_id":"0190a3f2-1c2b-7d4e-8f60-123456789abc"}}}})"));
  for (const Words& words : {Words{"list"}, Words{"summary"}, Words{"idle", "main"}}) {
    SCOPED_TRACE(joined(words));
    auto r = h.run(line({"--session", "s1", "branch"}, words));
    EXPECT_EQ(r.at({"error", "code"}), "space_session_unsupported");
    EXPECT_EQ(r.at({"error", "details", "session"}), "s1");
  }
  // Only session lookups reached the platform; no branch path was requested.
  for (const auto& r : own.requests()) EXPECT_EQ(r.path, kSessionPath);
}

TEST_F(BranchCommands, BareGroups) {
  // `branch` alone: the help page, with or without a session, and nothing sent.
  for (const Words& words : {Words{"branch"}, Words{"--session", "s1", "branch"}}) {
    auto r = home.run(words);
    EXPECT_EQ(r.exit_code, 0);
    // On failure, the first 80 characters are printed to show which page came out instead.
    EXPECT_TRUE(r.text.starts_with("# velmora branch\n")) << r.text.substr(0, 80);
  }
  // Help pages of the sub-groups answer without a session.
  const std::pair<Words, const char*> pages[] = {
      {{"query"}, "# JSON Query and Mutation\n"},
      {{"sql"}, "# velmora branch sql\n"},
      {{"gateway"}, "# Governed interaction\n"},
      {{"ontology"}, "# Ontology facets and paths\n"},
      {{"compute"}, "# velmora branch compute resources\n"},
      {{"compute", "resources"}, "# velmora branch compute resources\n"},
      {{"composition"}, "# velmora branch composition\n"},
      {{"filesystems"}, "# velmora branch filesystems\n"},
      {{"knowledge"}, "# velmora branch knowledge\n"},
      {{"auth"}, "# velmora branch auth\n"},
  };
  for (const auto& [words, heading] : pages) {
    SCOPED_TRACE(joined(words));
    auto r = home.run(line({"branch"}, words));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.text.starts_with(heading)) << r.text.substr(0, 80);
  }
  EXPECT_TRUE(platform.requests().empty());

  // No session is passed, yet the refusal still carries the command id in its meta.
  auto model = home.run({"branch", "model"});
  EXPECT_EQ(model.exit_code, 69);
  EXPECT_EQ(model.at({"error", "code"}), "command_not_implemented");
  EXPECT_EQ(model.at({"error", "status"}), "501");
  EXPECT_EQ(model.at({"error", "details", "command"}), "branch model");
  EXPECT_EQ(model.at({"meta", "client", "command_id"}), "branch.model");

  // `branch iam` resolves the session before its help page.
  auto iam = branch({"iam"});
  EXPECT_EQ(iam.exit_code, 0);
  EXPECT_FALSE(iam.text.starts_with("{"));
  EXPECT_EQ(platform.count("GET", kSessionPath), 1u);
  EXPECT_EQ(platform.requests().size(), 1u);
}

TEST(BranchSystems, OneDisclosureReadOfTheSessionBranch) {
  testing::CoreHome core;
  core.serve_interaction("disclosure", testing::CoreHome::lean_answer(R"({"systems":[]})"));
  // `systems` and `systems list` send the same search body; `dependencies` asks for a dependency
  // subgraph instead.
  const std::string search = R"({"kind":"system","limit":2048,"operation":"search"})";
  const std::pair<Words, std::string> cases[] = {
      {{"systems"}, search},
      {{"systems", "list"}, search},
      {{"systems", "dependencies"}, R"({"operation":"subgraph","view":"dependency"})"},
  };
  for (const auto& [words, body] : cases) {
    SCOPED_TRACE(joined(words));
    // Cleared per case so that back() below is this case's interaction and not an earlier one.
    core.platform.clear_requests();
    auto r = core.home.run(line({"--session", "s1", "branch"}, words));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.text, testing::CoreHome::lean_answer(R"({"systems":[]})").body + "\n");
    EXPECT_EQ(r.at({"value", "systems"}), "[]");

    auto interaction = core.platform.requests().back();
    EXPECT_EQ(interaction.path, testing::CoreHome::interaction_path("disclosure"));
    EXPECT_EQ(interaction.body, body);
    // A read interaction goes out without an idempotency key.
    EXPECT_FALSE(interaction.header("idempotency-key"));
    // A bare `systems` reports branch.systems; a sub-command appends its word, e.g.
    // branch.systems.dependencies.
    EXPECT_EQ(interaction.header("x-velmora-client-command-id"),
              words.size() == 1 ? "branch.systems" : "branch.systems." + words[1]);
  }
  // Compared with an empty vector rather than checked with empty(), so a failure prints the stray
  // requests.
  EXPECT_EQ(core.platform.unexpected(), std::vector<std::string>{});
}

TEST(BranchSystems, AdmissionAsksForTheDisclosureReadLane) {
  testing::CoreHome core;
  core.serve_interaction("disclosure", testing::CoreHome::lean_answer());
  auto r = core.home.run({"--session", "s1", "branch", "systems"});
  EXPECT_EQ(r.exit_code, 0);
  auto requests = core.platform.requests();
  // Three requests, with admission second and before the interaction. It asks only for the
  // disclosure channel on the read lane.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].path, testing::CoreHome::admission_path());
  EXPECT_EQ(requests[1].body, R"({"channels":["disclosure"],"lane":"read"})");
}

// The explained mutation keeps its own command id, in the meta of an early refusal too.
TEST_F(BranchCommands, ExplainedMutationReportsItsOwnCommandId) {
  // No session and no mutation document. The refusal comes before any session check and reports
  // branch.query.mutation.explain rather than an id built from the words typed.
  auto r = home.run(line({"branch"}, {"query", "mutate", "--explain"}));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.at({"error", "code"}), "semantic_mutation_document_required");
  EXPECT_EQ(r.at({"meta", "client", "command_id"}), "branch.query.mutation.explain");
  EXPECT_TRUE(platform.requests().empty());
}

}  // namespace
}  // namespace velmora::branch_test
