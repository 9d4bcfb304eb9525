/*
 * Runs whole `tenancy` command lines through the SessionHome fixture against an in-process
 * FakePlatform, then checks the exit code, the printed JSON and every request the platform
 * recorded. Each case registers an answer on `platform`, runs one command line, and reads the
 * requests back with only_request, requests or count. Cases that expect a local refusal store no
 * credential, so any request at all would show up in the platform's record, and an empty record
 * proves the refusal came first. Session-scoped cases call sign_in_with_session first, and their
 * runs then record the session fetch at kSessionPath ahead of the operation's own request.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_platform.hpp"
#include "support/invocation.hpp"
#include "support/session_home.hpp"
#include "support/words.hpp"

// Whole `tenancy` invocations against the fake platform: organisations, projects and
// instances, what each sends and prints, what is refused before anything is sent, and the
// groups typed alone.
namespace velmora::tenancy_test {
namespace {

using testing::Answer;
using testing::FakePlatform;
using testing::Home;
using testing::joined;
using testing::kSessionPath;
using testing::RecordedRequest;
using testing::Words;

// Takes the words by value so the caller's list stays untouched; inserting at the front turns
// {"org","list"} into {"tenancy","org","list"}.
Words tenancy(Words words) {
  words.insert(words.begin(), "tenancy");
  return words;
}

// Adds one helper to the SessionHome fixture, whose `home` and `platform` members every test uses.
// Tests that need --session or their own platform call `home.run` directly and build the line
// themselves.
class TenancyCommands : public testing::SessionHome {
 protected:

  // `velmora --base-url <fake> tenancy <words...>`.
  testing::Run run(const Words& words) {
    // Global options have to come before the command group, so the base URL goes first and the
    // tenancy words are appended after it.
    Words line = {"--base-url", platform.base_url()};
    for (const auto& w : tenancy(words)) line.push_back(w);
    return home.run(line);
  }
};

// One success row for each routed verb. Each row gives the words, the expected method, path,
// query, compact body ('-' when nothing is sent) and the command-id header.
TEST_F(TenancyCommands, OrganisationProjectAndInstanceRequests) {
  // The token stored here is the one every request must carry in its authorization header.
  home.store_credential("prod", platform.base_url(), "tok-secret");
  struct Case {
    Words words;
    const char* method;
    const char* path;
    const char* query;
    const char* body;
    const char* id;
  };
  // Shared instance collection path, used by the list and create rows.
  const char* i = "/api/orgs/o/projects/p/instances";
  // The rows pin the encoding rules. Query keys come out sorted whatever the option order. Values
  // are trimmed and form-encoded, so " a b&c " becomes a+b%26c. Path segments are percent-encoded
  // (space as %20, slash as %2F), while -._~ pass through unchanged. The expected bodies list keys
  // in sorted order and keep 12345678901234567890 and 1.50 digit for digit. A limit of 4294967295
  // is accepted.
  const Case cases[] = {
      {{"org", "list"}, "GET", "/api/orgs", "", "-", "tenancy.org.list"},
      {{"org", "list", "--limit", "10", "--cursor", "abc"}, "GET", "/api/orgs",
       "cursor=abc&limit=10", "-", "tenancy.org.list"},
      {{"org", "list", "--cursor", " a b&c "}, "GET", "/api/orgs", "cursor=a+b%26c", "-",
       "tenancy.org.list"},
      {{"org", "show", "--org", " acme "}, "GET", "/api/orgs/acme", "", "-", "tenancy.org.show"},
      {{"org", "show", "--org", "a b/c"}, "GET", "/api/orgs/a%20b%2Fc", "", "-", "tenancy.org.show"},
      {{"org", "create", "--body-json", "{}"}, "POST", "/api/orgs", "", "{}", "tenancy.org.create"},
      {{"org", "update", "--org", "o", "--body-json", R"({"name":"N","n":12345678901234567890})"},
       "PATCH", "/api/orgs/o", "", R"({"n":12345678901234567890,"name":"N"})", "tenancy.org.update"},
      {{"org", "delete", "--org", "o"}, "DELETE", "/api/orgs/o", "", "-", "tenancy.org.delete"},
      {{"project", "list", "--org", "o", "--limit", "1"}, "GET", "/api/orgs/o/projects", "limit=1",
       "-", "tenancy.project.list"},
      {{"project", "show", "--org", "o", "--project", "x-y._~z"}, "GET",
       "/api/orgs/o/projects/x-y._~z", "", "-", "tenancy.project.show"},
      {{"project", "create", "--org", "o", "--body-json", R"({"key":"p"})"}, "POST",
       "/api/orgs/o/projects", "", R"({"key":"p"})", "tenancy.project.create"},
      {{"project", "update", "--org", "o", "--project", "p", "--body-json", "{}"}, "PATCH",
       "/api/orgs/o/projects/p", "", "{}", "tenancy.project.update"},
      {{"project", "delete", "--org", "o", "--project", "p"}, "DELETE", "/api/orgs/o/projects/p", "",
       "-", "tenancy.project.delete"},
      {{"instance", "list", "--org", "o", "--project", "p"}, "GET", i, "", "-",
       "tenancy.instance.list"},
      {{"instance", "list", "--org", "o", "--project", "p", "--limit", "4294967295"}, "GET", i,
       "limit=4294967295", "-", "tenancy.instance.list"},
      {{"instance", "show", "--org", "o", "--project", "p", "--instance", "\xC3\xA9"}, "GET",
       "/api/orgs/o/projects/p/instances/%C3%A9", "", "-", "tenancy.instance.show"},
      {{"instance", "create", "--org", "o", "--project", "p", "--body-json", R"({"a":[1.50]})"},
       "POST", i, "", R"({"a":[1.50]})", "tenancy.instance.create"},
      {{"instance", "update", "--org", "o", "--project", "p", "--instance", "i", "--body-json",
        R"({"display_name":"I"})"},
       "PATCH", "/api/orgs/o/projects/p/instances/i", "", R"({"display_name":"I"})",
       "tenancy.instance.update"},
  };
  // Each row clears the record and registers a one-shot answer, so only_request sees exactly the
  // one request this row sent.
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    platform.clear_requests();
    // The answer brings its own meta array, but the printed output replaces it with a meta holding
    // only http_status, as the expected text shows.
    platform.on_once(c.method, c.path, Answer::json(200, R"({"meta":[1],"data":{"ok":true}})"));
    auto r = run(c.words);
    EXPECT_EQ(r.exit_code, 0);
    // Printed output is compact JSON with data before meta, ending in a newline.
    EXPECT_EQ(r.text, "{\"data\":{\"ok\":true},\"meta\":{\"http_status\":200}}\n");
    const RecordedRequest sent = platform.only_request();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.path, c.path);
    EXPECT_EQ(sent.query, c.query);
    EXPECT_EQ(sent.compact_body(), c.body);
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-secret");
    EXPECT_EQ(sent.header("x-velmora-client-command-id"), c.id);
    // The command id goes out only in the request header. Successful output carries no
    // meta.client.command_id, which at() reports as <absent>.
    EXPECT_EQ(r.at({"meta", "client", "command_id"}), "<absent>");
  }
  // Any request that matched no registered answer would be listed here.
  EXPECT_TRUE(platform.unexpected().empty());
}

// Bodies can also come from standard input or a file. stdin_reads counts how many times a command
// consumed standard input.
TEST_F(TenancyCommands, BodiesFromStandardInputAndFiles) {
  home.store_credential("prod", platform.base_url());
  platform.on("POST", "/api/orgs", Answer::json(201, R"({"data":{}})"));
  // This text is what the command reads when given --body-stdin.
  home.sys.stdin_text = R"({"name":"From stdin"})";
  auto r = run({"org", "create", "--body-stdin"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(home.sys.stdin_reads, 1);
  EXPECT_EQ(platform.only_request().compact_body(), R"({"name":"From stdin"})");

  // A list never reads standard input, even when something waits there.
  platform.clear_requests();
  platform.on("GET", "/api/orgs", Answer::json(200, R"({"data":[]})"));
  EXPECT_EQ(run({"org", "list"}).exit_code, 0);
  // Still 1: the count left by the create above did not grow, although stdin_text still holds
  // data.
  EXPECT_EQ(home.sys.stdin_reads, 1);

  platform.clear_requests();
  auto file = home.dir / "body.json";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the command reads it.
  std::ofstream(file) << R"({"from":"file"})";
  platform.on("PATCH", "/api/orgs/o/projects/p", Answer::json(200, R"({"data":{}})"));
  EXPECT_EQ(run({"project", "update", "--org", "o", "--project", "p", "--body-file", file.string()})
                .exit_code,
            0);
  EXPECT_EQ(platform.only_request().compact_body(), R"({"from":"file"})");
}

// Naming --session on a command that needs no session target sends no session fetch; the only
// recorded request is the org lookup.
TEST_F(TenancyCommands, TheSessionIsNeverResolvedForPlainCommands) {
  home.store_credential("prod", platform.base_url());
  platform.on("GET", "/api/orgs/o", Answer::json(200, R"({"data":{}})"));
  auto r = home.run({"--base-url", platform.base_url(), "--session", "s1", "tenancy", "org", "show",
                     "--org", "o"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(platform.only_request().path, "/api/orgs/o");
}

// Each status maps to an exit class: 401 and 403 give 4, while 404, 409 and 500 give 6. The
// platform's error code and status still come through in the output.
TEST_F(TenancyCommands, PlatformAnswersKeepTheirExitClass) {
  home.store_credential("prod", platform.base_url());
  const std::pair<int, int> cases[] = {{404, 6}, {409, 6}, {401, 4}, {403, 4}, {500, 6}};
  for (auto [status, exit_code] : cases) {
    SCOPED_TRACE(status);
    // A fresh platform and home for each status keep an answer registered with `on` for one status
    // from being matched by the next.
    FakePlatform own;
    Home h;
    h.store_credential("prod", own.base_url());
    own.on("GET", "/api/orgs/gone",
           Answer::json(status, R"({"error":{"code":"org_not_found","message":"No such org"}})"));
    auto r = h.run({"--base-url", own.base_url(), "tenancy", "org", "show", "--org", "gone"});
    EXPECT_EQ(r.exit_code, exit_code);
    EXPECT_EQ(r.at({"error", "code"}), "org_not_found");
    EXPECT_EQ(r.at({"meta", "http_status"}), std::to_string(status));
  }
}

// No credential is stored: a check that passed would start a sign-in, so a platform that saw
// nothing proves the refusal came first.
TEST_F(TenancyCommands, LocalChecksRefuseBeforeAnythingIsSent) {
  // field is null for refusals that have no details.field to check.
  struct Case {
    Words words;
    const char* code;
    int exit_code;
    const char* field;
  };
  // The rows also fix the order of checks. A blank cursor is reported before a zero limit, and a
  // blank org before a blank project or a zero limit. Text that isn't JSON, or a file that can't
  // be read, exits 3, while a JSON array or number where an object is needed exits 2. The parser's
  // rows refuse 4294967296, one past the limit accepted earlier, as well as -1, a missing required
  // scope option, and --body-stdin on a verb that takes no body.
  const Case cases[] = {
      {{"org", "list", "--limit", "0"}, "tenancy_limit_invalid", 2, "limit"},
      {{"org", "list", "--limit", "0", "--cursor", " "}, "tenancy_argument_invalid", 2, "cursor"},
      {{"org", "show", "--org", " "}, "tenancy_argument_invalid", 2, "org"},
      {{"org", "create"}, "tenancy_body_required", 2, nullptr},
      {{"org", "create", "--body-json", "[]"}, "tenancy_body_invalid", 2, nullptr},
      {{"org", "create", "--body-json", "nope"}, "json_input_invalid", 3, nullptr},
      {{"org", "create", "--body-file", "/nonexistent/body.json"}, "json_input_read_failed", 3, nullptr},
      {{"org", "update", "--org", "o"}, "tenancy_body_required", 2, nullptr},
      {{"org", "update", "--org", "", "--body-json", "{}"}, "tenancy_argument_invalid", 2, "org"},
      {{"org", "delete", "--org", "\t"}, "tenancy_argument_invalid", 2, "org"},
      {{"project", "list", "--org", " ", "--limit", "0"}, "tenancy_argument_invalid", 2, "org"},
      {{"project", "list", "--org", "o", "--limit", "0"}, "tenancy_limit_invalid", 2, "limit"},
      {{"project", "show", "--org", " ", "--project", " "}, "tenancy_argument_invalid", 2, "org"},
      {{"project", "show", "--org", "o", "--project", " "}, "tenancy_argument_invalid", 2, "project"},
      {{"project", "create", "--org", "o", "--body-json", "1"}, "tenancy_body_invalid", 2, nullptr},
      {{"project", "delete", "--org", "o", "--project", ""}, "tenancy_argument_invalid", 2, "project"},
      {{"instance", "list", "--org", "o", "--project", "p", "--limit", "0"}, "tenancy_limit_invalid",
       2, "limit"},
      {{"instance", "show", "--org", "o", "--project", "p", "--instance", " "},
       "tenancy_argument_invalid", 2, "instance"},
      {{"instance", "create", "--org", " ", "--project", "p"}, "tenancy_argument_invalid", 2, "org"},
      {{"instance", "update", "--org", "o", "--project", "p", "--instance", "i", "--body-json", "[]"},
       "tenancy_body_invalid", 2, nullptr},
      // The parser's own refusals.
      {{"org", "list", "--limit", "4294967296"}, "cli_usage_invalid", 2, nullptr},
      {{"org", "list", "--limit", "-1"}, "cli_usage_invalid", 2, nullptr},
      {{"project", "show", "--org", "o"}, "cli_usage_invalid", 2, nullptr},
      {{"instance", "show", "--org", "o", "--project", "p"}, "cli_usage_invalid", 2, nullptr},
      {{"org", "show", "--org", "o", "--body-stdin"}, "cli_usage_invalid", 2, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    auto r = run(c.words);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.at({"error", "code"}), c.code);
    // Only rows that name a field check details.field.
    if (c.field) { EXPECT_EQ(r.at({"error", "details", "field"}), c.field); }
  }
  // Even with a session named, nothing at all was asked of the platform.
  auto r = home.run({"--base-url", platform.base_url(), "--session", "s1", "tenancy", "instance",
                     "show", "--org", "o", "--project", "p"});
  // The parser refuses the missing --instance here, so --session s1 does not trigger a session
  // fetch. No row read standard input either, including the --body-stdin row the parser refused.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(platform.requests().empty());
  EXPECT_EQ(home.sys.stdin_reads, 0);
}

// Typing a group without a verb either prints a help page or reports command_not_implemented;
// neither one sends a request.
TEST_F(TenancyCommands, GroupsTypedAlone) {
  // Help pages: no credential, no request.
  struct Page {
    Words words;
    const char* starts_with;
    const char* id;
  };
  // Only the start of each page is compared: the bare group's title line, the storage page's
  // heading, and a bare heading mark for namespaces.
  const Page pages[] = {
      {{}, "# velmora tenancy\n", "tenancy"},
      {{"instance", "storage"}, "# Database storage", "tenancy.instance.storage.help"},
      {{"instance", "namespaces"}, "#", "tenancy.instance.namespaces.help"},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(joined(p.words));
    auto r = run(p.words);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.text.starts_with(p.starts_with)) << r.text.substr(0, 60);
  }
  // The two systems groups print one page.
  auto org_systems = run({"org", "systems"});
  auto instance_systems = run({"instance", "systems"});
  EXPECT_EQ(org_systems.text, instance_systems.text);
  EXPECT_EQ(org_systems.exit_code, instance_systems.exit_code);

  struct NotBuilt {
    Words words;
    const char* command;
    const char* id;
  };
  // Members groups at all three levels report one shared command name, tenancy.members, while the
  // command id keeps the level it was typed at.
  const NotBuilt groups[] = {
      {{"org"}, "tenancy.org", "tenancy.org"},
      {{"project"}, "tenancy.project", "tenancy.project"},
      {{"instance"}, "tenancy.instance", "tenancy.instance"},
      {{"org", "members"}, "tenancy.members", "tenancy.org.members"},
      {{"project", "members"}, "tenancy.members", "tenancy.project.members"},
      {{"instance", "members"}, "tenancy.members", "tenancy.instance.members"},
  };
  for (const auto& g : groups) {
    SCOPED_TRACE(joined(g.words));
    auto r = run(g.words);
    // Exit 69 together with an error status of 501 marks these groups as recognised but not
    // implemented.
    EXPECT_EQ(r.exit_code, 69);
    EXPECT_EQ(r.at({"error", "code"}), "command_not_implemented");
    EXPECT_EQ(r.at({"error", "status"}), "501");
    EXPECT_EQ(r.at({"error", "details", "command"}), g.command);
    EXPECT_EQ(r.at({"meta", "client", "command_id"}), g.id);
  }
  EXPECT_TRUE(platform.requests().empty());
}

// The help verb and --help after the verb must print the same reference page, headed by the full
// command path and listing the --limit option.
TEST_F(TenancyCommands, HelpAnswersFromTheCommandReference) {
  for (const Words& words : {Words{"help", "tenancy", "org", "list"},
                             Words{"tenancy", "org", "list", "--help"}}) {
    SCOPED_TRACE(joined(words));
    auto r = home.run(words);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.text.starts_with("# velmora tenancy org list\n")) << r.text.substr(0, 80);
    EXPECT_NE(r.text.find("--limit <LIMIT>"), std::string::npos);
  }
  auto group = home.run({"help", "tenancy", "org"});
  EXPECT_EQ(group.exit_code, 0);
  // The group page for org mentions its members subgroup.
  EXPECT_NE(group.text.find("members"), std::string::npos);
}


// ----- two-step instance deletion -----

constexpr const char* kSessionInstance = "/api/orgs/acme%40corp/projects/p1/instances/i%3A1";

// The session target used by the deletion and systems tests. Its org and instance keys contain @
// and :, which appear as %40 and %3A in kSessionInstance. When no project is given, p1 in the
// paths comes from this session.
const testing::SessionTarget kBranchSession{.org_key = "acme@corp", .instance_key = "i:1"};

// A session answer whose target carries a space_id. Commands that need an instance target refuse
// such a session with space_session_unsupported.
std::string space_session() {
  return R"({"data":{"cli_session":{"target":{"space_id":"0190A3F2-1C2B-7D4E-8F60-123456789ABC",)"
         R"("org_id":"o-1","instance_id":"i-1","branch_id":"0190a3f2-1c2b-7d4e-8f60-123456789abc"}}}})";
}

// Plan first, then delete. Both runs take their whole target from the session, so each one records
// the session fetch followed by the operation's own request.
TEST_F(TenancyCommands, DeletePlanThenDeleteWithTheConfirmationPhrase) {
  sign_in_with_session(kBranchSession, testing::Use::kRequired);
  const std::string summary = std::string(kSessionInstance) + "/summary";
  platform.on("GET", summary, Answer::json(200, R"({"data":{"delete_blockers":[]}})"));
  platform.on("DELETE", kSessionInstance,
              Answer::json(202, R"({"data":{"operation":{"id":"op-1"}}})"));

  // No scope options are given, so org, project and instance all come from the session.
  auto plan = home.run({"--base-url", platform.base_url(), "--session", "s1", "tenancy", "instance",
                        "delete-plan"});
  EXPECT_EQ(plan.exit_code, 0);
  EXPECT_EQ(plan.text, "{\"data\":{\"delete_blockers\":[]},\"meta\":{\"http_status\":200}}\n");
  auto sent = platform.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, kSessionPath);
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[1].path, summary);
  // The plan is a GET with no body, which compact_body shows as '-'.
  EXPECT_EQ(sent[1].compact_body(), "-");
  EXPECT_EQ(sent[1].header("x-velmora-client-command-id"), "tenancy.instance.delete_plan");

  platform.clear_requests();
  // The phrase given to --confirm is sent back as the JSON body with a JSON content type, and the
  // operation id from the 202 answer passes through to the output.
  auto deleted = home.run({"--base-url", platform.base_url(), "--session", "s1", "tenancy",
                           "instance", "delete", "--confirm", "delete-instance"});
  EXPECT_EQ(deleted.exit_code, 0);
  EXPECT_EQ(deleted.at({"data", "operation", "id"}), "op-1");
  EXPECT_EQ(deleted.at({"meta", "http_status"}), "202");
  sent = platform.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].method, "DELETE");
  EXPECT_EQ(sent[1].path, kSessionInstance);
  // The raw body is compared here, not compact_body, so its exact byte layout matters.
  EXPECT_EQ(sent[1].body, R"({"confirm":"delete-instance"})");
  EXPECT_EQ(sent[1].header("content-type"), "application/json");
  EXPECT_EQ(sent[1].header("x-velmora-client-command-id"), "tenancy.instance.delete");
}

// Near-misses that differ in case, a trailing space, truncation or emptiness all exit 2 with the
// expected phrase in details. This happens before any session fetch or sign-in, and the notices
// channel stays empty too.
TEST_F(TenancyCommands, AWrongPhraseIsRefusedBeforeAnySignIn) {
  // No credential stored: anything past the check would start a sign-in.
  for (const char* wrong : {"Delete-Instance", "delete-instance ", "delete-", "delete-instanc", ""}) {
    SCOPED_TRACE(wrong);
    auto r = home.run({"--base-url", platform.base_url(), "--session", "s1", "tenancy", "instance",
                       "delete", "--confirm", wrong, "--org", "o", "--project", "p", "--instance",
                       "i"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.at({"error", "code"}), "instance_delete_confirmation_invalid");
    EXPECT_EQ(r.at({"error", "message"}), "Instance delete confirmation is invalid");
    EXPECT_EQ(r.at({"error", "details", "field"}), "confirm");
    EXPECT_EQ(r.at({"error", "details", "expected"}), "delete-instance");
  }
  EXPECT_TRUE(platform.requests().empty());
  EXPECT_TRUE(home.sys.notices.empty());
}

// Explicit options win field by field. A field left out is taken from the session only when
// --session is named; without it, the first missing field is reported as target_required. Unlike
// org show, which encodes "a b", delete-plan refuses "a b" as a project and refuses an empty
// instance.
TEST_F(TenancyCommands, TheDeletionScopeFallsBackOnTheSessionFieldByField) {
  sign_in_with_session(kBranchSession, testing::Use::kRequired);
  struct Case {
    Words words;
    bool session;
    const char* path;  // the summary path, or an error code
    const char* field;
  };
  const Case cases[] = {
      {{"--org", "o", "--project", "p", "--instance", "i"}, false,
       "/api/orgs/o/projects/p/instances/i/summary", nullptr},
      {{"--instance", "other"}, true, "/api/orgs/acme%40corp/projects/p1/instances/other/summary",
       nullptr},
      {{"--org", "x"}, true, "/api/orgs/x/projects/p1/instances/i%3A1/summary", nullptr},
      {{"--org", "o"}, false, "target_required", "project"},
      {{}, false, "target_required", "org"},
      {{"--org", "o", "--project", "a b", "--instance", "i"}, false, "project_invalid", "project"},
      {{"--org", "o", "--project", "p", "--instance", ""}, false, "instance_invalid", "instance"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    platform.clear_requests();
    Words line = {"--base-url", platform.base_url()};
    if (c.session) line.insert(line.end(), {"--session", "s1"});
    line.insert(line.end(), {"tenancy", "instance", "delete-plan"});
    line.insert(line.end(), c.words.begin(), c.words.end());
    // Rows whose path starts with '/' expect success; the others hold an error code in the same
    // column.
    if (std::string(c.path).starts_with("/")) {
      platform.on("GET", c.path, Answer::json(200, R"({"data":{}})"));
      auto r = home.run(line);
      EXPECT_EQ(r.exit_code, 0);
      auto sent = platform.requests();
      ASSERT_EQ(sent.size(), c.session ? 2u : 1u);  // no session is fetched without "--session"
      EXPECT_EQ(sent.back().path, c.path);
    } else {
      auto r = home.run(line);
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(r.at({"error", "code"}), c.path);
      EXPECT_EQ(r.at({"error", "details", "field"}), c.field);
      // Refused rows send nothing, not even a session fetch.
      EXPECT_TRUE(platform.requests().empty());
    }
  }
}

// The scope is resolved after the sign-in: without a credential the sign-in starts first, and
// its failure is what the user sees, not the missing scope.
TEST_F(TenancyCommands, DeletePlanSignsInBeforeResolvingItsScope) {
  // Only the sign-in endpoint has an answer. Exit 4 matches the mapping of 401 seen for platform
  // answers, and no other request follows it.
  platform.on("POST", "/api/cli-auth/authorizations",
              Answer::json(401, R"({"error":{"code":"unauthorized","message":"no"}})"));
  auto r = run({"instance", "delete-plan"});
  EXPECT_EQ(r.exit_code, 4) << r.text;
  EXPECT_EQ(platform.count("POST", "/api/cli-auth/authorizations"), 1u);
  EXPECT_EQ(platform.requests().size(), 1u);
}

// A space session is refused after it has been fetched, even when every scope option is given.
// Platform refusals of the delete keep their status and error code.
TEST_F(TenancyCommands, DeletionRefusesSpaceSessionsAndPassesAnswersThrough) {
  {
    FakePlatform own;
    Home h;
    h.store_credential("prod", own.base_url());
    own.on("GET", kSessionPath, Answer::json(200, space_session()));
    auto r = h.run({"--base-url", own.base_url(), "--session", "s1", "tenancy", "instance",
                    "delete", "--confirm", "delete-instance", "--org", "o", "--project", "p",
                    "--instance", "i"});
    EXPECT_EQ(r.at({"error", "code"}), "space_session_unsupported");
    EXPECT_EQ(own.only_request().path, kSessionPath);
  }
  // 409 exits 6 and 403 exits 4, the same classes as for org show.
  for (auto [status, exit_code] : {std::pair{409, 6}, std::pair{403, 4}}) {
    SCOPED_TRACE(status);
    FakePlatform own;
    Home h;
    h.store_credential("prod", own.base_url());
    own.on("DELETE", "/api/orgs/o/projects/p/instances/i",
           Answer::json(status, R"({"error":{"code":"instance_delete_blocked"}})"));
    auto r = h.run({"--base-url", own.base_url(), "tenancy", "instance", "delete", "--confirm",
                    "delete-instance", "--org", "o", "--project", "p", "--instance", "i"});
    EXPECT_EQ(r.exit_code, exit_code);
    EXPECT_EQ(r.at({"error", "code"}), "instance_delete_blocked");
    EXPECT_EQ(r.at({"meta", "http_status"}), std::to_string(status));
  }
}

// ----- memberships -----

TEST_F(TenancyCommands, MembershipVerbsAtEveryScope) {
  // Crosses three scopes with seven verbs; each pair must produce exactly one request at the scope
  // path plus the verb's suffix.
  home.store_credential("prod", platform.base_url());
  struct Scope {
    const char* group;
    Words options;
    std::string path;
  };
  // The org value " a b/c " is trimmed before encoding, giving /api/orgs/a%20b%2Fc.
  const Scope scopes[] = {
      {"org", {"--org", " a b/c "}, "/api/orgs/a%20b%2Fc"},
      {"project", {"--org", "o", "--project", "p"}, "/api/orgs/o/projects/p"},
      {"instance", {"--org", "o", "--project", "p", "--instance", "i"},
       "/api/orgs/o/projects/p/instances/i"},
  };
  struct Verb {
    Words words;
    const char* method;
    const char* rest;
    const char* query;
    const char* body;
  };
  // list sorts cursor, limit and q and trims q, and candidates form-encodes q. invite lays
  // --username and --role over the given body, so ann replaces x while message is kept. set builds
  // its body from options alone. update trims the membership id into the path, and revoke encodes
  // its slash as %2F.
  const Verb verbs[] = {
      {{"list"}, "GET", "/members", "", "-"},
      {{"list", "--q", " ann ", "--limit", "5", "--cursor", "c"}, "GET", "/members",
       "cursor=c&limit=5&q=ann", "-"},
      {{"candidates", "--q", "bo b"}, "GET", "/member-candidates", "q=bo+b", "-"},
      {{"invite", "--username", "ann", "--role", "admin", "--body-json",
        R"({"username":"x","message":"hi"})"},
       "POST", "/member-invitations", "", R"({"message":"hi","role":"admin","username":"ann"})"},
      {{"set", "--principal-id", "pr-1", "--role", "viewer"}, "POST", "/memberships", "",
       R"({"principal_id":"pr-1","role":"viewer"})"},
      {{"update", "--membership-id", " m-1 ", "--role", "owner"}, "PATCH", "/memberships/m-1", "",
       R"({"role":"owner"})"},
      {{"revoke", "--membership-id", "m/1"}, "DELETE", "/memberships/m%2F1", "", "-"},
  };
  for (const auto& s : scopes) {
    for (const auto& v : verbs) {
      Words words = {s.group, "members"};
      words.insert(words.end(), v.words.begin(), v.words.end());
      words.insert(words.end(), s.options.begin(), s.options.end());
      SCOPED_TRACE(joined(words));
      platform.clear_requests();
      const std::string path = s.path + v.rest;
      platform.on_once(v.method, path, Answer::json(200, R"({"data":{}})"));
      auto r = run(words);
      EXPECT_EQ(r.exit_code, 0);
      const RecordedRequest sent = platform.only_request();
      EXPECT_EQ(sent.method, v.method);
      EXPECT_EQ(sent.path, path);
      EXPECT_EQ(sent.query, v.query);
      EXPECT_EQ(sent.compact_body(), v.body);
      // The id joins group, members and the verb word, e.g. tenancy.project.members.invite.
      EXPECT_EQ(sent.header("x-velmora-client-command-id"),
                std::string("tenancy.") + s.group + ".members." + v.words[0]);
    }
  }
  // The scope options choose the level, not the group: a project group without "--project"
  // addresses the organisation.
  platform.clear_requests();
  platform.on("GET", "/api/orgs/a/members", Answer::json(200, R"({"data":[]})"));
  // Only --org is given, so the request goes to the organisation's members path even though the
  // group is project.
  EXPECT_EQ(run({"project", "members", "list", "--org", "a"}).exit_code, 0);
  EXPECT_EQ(platform.only_request().path, "/api/orgs/a/members");
}

// All rows exit 2. An instance without a project is a scope error. A blank q on list is passed
// over while a zero limit is refused, but an empty q on candidates is refused. For invite the body
// shape error wins over the scope error, while for set the scope error wins. set with neither
// principal nor role, and update without a role, both need a body.
TEST_F(TenancyCommands, MembershipChecksRefuseBeforeAnythingIsSent) {
  struct Case {
    Words words;
    const char* code;
    const char* field;
  };
  const Case cases[] = {
      {{"instance", "members", "list", "--org", "A", "--instance", "I"}, "tenancy_scope_invalid",
       "project"},
      {{"org", "members", "list", "--org", "a", "--q", " ", "--limit", "0"}, "tenancy_limit_invalid",
       "limit"},
      {{"org", "members", "list", "--org", "a", "--cursor", " ", "--limit", "0"},
       "tenancy_argument_invalid", "cursor"},
      {{"org", "members", "candidates", "--org", "a", "--q", ""}, "tenancy_argument_invalid", "q"},
      {{"org", "members", "list", "--org", "  "}, "tenancy_argument_invalid", "org"},
      {{"org", "members", "invite", "--org", "a", "--instance", "i", "--username", "u", "--role",
        "r", "--body-json", "[]"},
       "tenancy_body_invalid", nullptr},
      {{"org", "members", "set", "--org", "a", "--instance", "i", "--body-json", "[]"},
       "tenancy_scope_invalid", "project"},
      {{"org", "members", "set", "--org", "a", "--body-json", "{}"}, "tenancy_body_required", nullptr},
      {{"org", "members", "update", "--org", "a", "--membership-id", "m"}, "tenancy_body_required",
       nullptr},
      {{"org", "members", "update", "--org", "a", "--membership-id", " ", "--role", "r"},
       "tenancy_argument_invalid", "membership_id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    auto r = run(c.words);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.at({"error", "code"}), c.code);
    if (c.field) { EXPECT_EQ(r.at({"error", "details", "field"}), c.field); }
  }
  // No credential has been stored up to here, so an empty record shows every refusal came first.
  EXPECT_TRUE(platform.requests().empty());

  // An empty role is a value like any other.
  home.store_credential("prod", platform.base_url());
  platform.on("POST", "/api/orgs/a/memberships", Answer::json(200, R"({"data":{}})"));
  EXPECT_EQ(run({"org", "members", "set", "--org", "a", "--role", ""}).exit_code, 0);
  // An empty role alone satisfies set and is sent as an empty string rather than dropped.
  EXPECT_EQ(platform.only_request().compact_body(), R"({"role":""})");
}

// ----- installed systems -----

TEST_F(TenancyCommands, SystemsListAtEachOwnerLevel) {
  // The owner level follows the group. org systems uses only --org even when project and instance
  // are given. The project and instance groups take a missing project or instance from the
  // session, and without --session they refuse with owner_required.
  sign_in_with_session(kBranchSession, testing::Use::kRequired);
  struct Case {
    Words words;
    bool session;
    const char* path;  // the releases path, or an error code
  };
  const Case cases[] = {
      {{"org", "systems", "list", "--org", "o", "--project", "p", "--instance", "i"}, false,
       "/api/orgs/o/core/releases"},
      {{"project", "systems", "list", "--org", "o", "--project", "p"}, false,
       "/api/orgs/o/projects/p/core/releases"},
      {{"project", "systems", "list", "--org", "o"}, true, "/api/orgs/o/projects/p1/core/releases"},
      {{"instance", "systems", "list", "--org", "o", "--project", "p", "--instance", "i"}, false,
       "/api/orgs/o/projects/p/instances/i/core/releases"},
      {{"instance", "systems", "list", "--org", "o"}, true,
       "/api/orgs/o/projects/p1/instances/i%3A1/core/releases"},
      {{"project", "systems", "list", "--org", "o"}, false, "owner_required"},
      {{"instance", "systems", "list", "--org", "o", "--project", "p"}, false, "owner_required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    platform.clear_requests();
    Words line = {"--base-url", platform.base_url()};
    if (c.session) line.insert(line.end(), {"--session", "s1"});
    line.push_back("tenancy");
    line.insert(line.end(), c.words.begin(), c.words.end());
    if (std::string(c.path).starts_with("/")) {
      platform.on("GET", c.path, Answer::json(200, R"({"data":{"releases":[]}})"));
      auto r = home.run(line);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.at({"meta", "http_status"}), "200");
      auto sent = platform.requests();
      ASSERT_EQ(sent.size(), c.session ? 2u : 1u);
      if (c.session) { EXPECT_EQ(sent.front().path, kSessionPath); }
      EXPECT_EQ(sent.back().path, c.path);
      EXPECT_EQ(sent.back().query, "");
      // These list commands do not send the readable-releases header.
      EXPECT_FALSE(sent.back().header("x-velmora-readable-releases"));
      // The id is built from the group word typed first, e.g. tenancy.instance.systems.list.
      EXPECT_EQ(sent.back().header("x-velmora-client-command-id"),
                "tenancy." + c.words[0] + ".systems.list");
    } else {
      auto r = home.run(line);
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(r.at({"error", "code"}), c.path);
      EXPECT_TRUE(platform.requests().empty());
    }
  }
  auto missing = home.run({"--base-url", platform.base_url(), "tenancy", "project", "systems",
                           "list", "--org", "o"});
  // The message names both ways to supply the project: the option or an explicitly selected
  // session.
  EXPECT_EQ(missing.at({"error", "message"}), "Provide --project or an explicitly selected session");
}

// With --session named, the session is fetched and its space target refused even though every
// scope option was given, so the session is resolved before the options are consulted.
TEST_F(TenancyCommands, SystemsListResolvesTheSessionBeforeReadingItsTarget) {
  home.store_credential("prod", platform.base_url());
  platform.on("GET", kSessionPath, Answer::json(200, space_session()));
  auto r = home.run({"--base-url", platform.base_url(), "--session", "s1", "tenancy", "instance",
                     "systems", "list", "--org", "o", "--project", "p", "--instance", "i"});
  EXPECT_EQ(r.at({"error", "code"}), "space_session_unsupported");
  EXPECT_EQ(platform.only_request().path, kSessionPath);
}

}  // namespace
}  // namespace velmora::tenancy_test
