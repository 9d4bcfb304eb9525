/*
 * Runs whole `system` and `branch compute resources` command lines through the test home against
 * the fake platform, signed in with a session whose project key is "p@1". Each table-driven test
 * registers an answer, runs the words behind their group, and checks the exit code, the printed
 * text and the requests recorded after the session lookup. The refusal tests check the error code,
 * status and exit code, and then that the platform recorded no request at all. Because each
 * refusal case trips exactly one check, the order of the local checks is fixed by which code comes
 * out first.
 */
#include <gtest/gtest.h>

#include "support/fake_platform.hpp"
#include "support/invocation.hpp"
#include "support/session_home.hpp"
#include "support/words.hpp"

// Whole `system` and `branch compute resources` invocations against the fake platform: the
// owner path, the request, the readable-releases header, and what is refused before anything
// is sent.
namespace velmora::system_test {
namespace {

using testing::Answer;
using testing::joined;
using testing::kSessionPath;
using testing::Words;

// A fingerprint the commands accept; kFpPath is the same text with its colon percent-encoded as
// %3A, the form it takes inside a request path.
constexpr const char* kFp = "sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* kFpPath =
    "sha256%3A0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// A draft id the commands accept, in contrast to "nope", which the refusal table shows is rejected
// as draft_id_invalid.
constexpr const char* kDraft = "0190a3f2-1c2b-7d4e-8f60-123456789abc";
// The body of every successful answer; the CLI prints it back with a "meta" object holding the
// HTTP status.
constexpr const char* kOk = R"({"data":{"ok":true}})";

// Returns `prefix` followed by `words`. The prefix is taken by value so it can be extended and
// returned without touching the caller's vector: line({"system"}, {"list"}) gives {"system",
// "list"}.
Words line(Words prefix, const Words& words) {
  prefix.insert(prefix.end(), words.begin(), words.end());
  return prefix;
}

// Fixture whose SetUp signs in with session "s1" on project key "p@1", so every path built from
// the session carries it escaped as p%401.
class SystemCommands : public testing::SessionHome {
 protected:
  void SetUp() override { sign_in_with_session({.project_key = "p@1"}); }
};

// Each case must send exactly one request with the listed method, path, query and compacted body,
// where "-" is what compact_body gives for a request without a body. No case passes
// --readable-release, so the readable-releases header must be absent every time.
TEST_F(SystemCommands, RequestsGoBelowTheOwnerPath) {
  struct Case {
    Words words;
    const char* method;
    std::string path;
    std::string query;
    std::string body;
  };
  const std::string fp = kFp;
  const std::string draft = kDraft;
  // The owner path built from the session's keys; the "@" of "p@1" travels as %40.
  const std::string session_project = "/api/orgs/acme/projects/p%401/core/";
  const std::string publisher = "/api/publishers/velmora/core/";
  // Org scope drops the project ("ignored") and escapes "a/b" as a%2Fb; an instance option
  // replaces only the instance key of the session. In the cursor queries, fp.c_str() + 7 skips the
  // seven characters "sha256:", so the query holds the fingerprint with its colon escaped.
  const Case cases[] = {
      // Keys given explicitly: no session needed.
      {{"list", "--org", "o", "--project", "p"}, "GET", "/api/orgs/o/projects/p/core/releases", "",
       "-"},
      {{"list", "--owner-scope", "org", "--org", "a/b", "--project", "ignored"}, "GET",
       "/api/orgs/a%2Fb/core/releases", "", "-"},
      // Keys from the session, each replaced only by its own option.
      {{"--session", "s1", "draft", "list"}, "GET", session_project + "drafts", "", "-"},
      {{"--session", "s1", "draft", "list", "--owner-scope", "instance", "--instance", "i2"}, "GET",
       "/api/orgs/acme/projects/p%401/instances/i2/core/drafts", "", "-"},
      {{"--session", "s1", "draft", "save", draft, "--revision", "7", "--body-json",
        R"({"files":{}})"},
       "PUT", session_project + "drafts/" + draft, "", R"({"package":{"files":{}},"revision":7})"},
      {{"--session", "s1", "draft", "publish", draft, "--revision", "2", "--distribution", "owner"},
       "POST", session_project + "drafts/" + draft + "/publish", "",
       R"({"distribution":"owner","revision":2})"},
      {{"--session", "s1", "compile", "--body-json", "{}"}, "POST", session_project + "compile", "",
       "{}"},
      {{"--session", "s1", "bundle", "compile", "--body-json", "{}"}, "POST",
       session_project + "bundles/compile", "", "{}"},
      {{"--session", "s1", "release", "withdraw", fp, "--reason", "broken"}, "POST",
       session_project + "releases/" + kFpPath + "/withdraw", "", R"({"reason":"broken"})"},
      // The publisher needs no session and no keys.
      {{"native", "list", "--owner-scope", "publisher"}, "GET",
       publisher + "native-implementations", "", "-"},
      {{"release", "list", "--owner-scope", "publisher", "--cursor", fp}, "GET",
       publisher + "releases", "cursor=" + std::string("sha256%3A") + (fp.c_str() + 7), "-"},
      {{"native", "eligibility", "pg.v1", fp, "--implementation-revision", fp, "--owner-scope",
        "publisher"},
       "GET", publisher + "native-implementations/pg.v1/releases/" + kFpPath,
       "implementation_revision=" + std::string("sha256%3A") + (fp.c_str() + 7), "-"},
  };
  // The log is cleared and the answer registered for this case's method and path before running,
  // so sent_after_session sees only this command's request.
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    platform.clear_requests();
    platform.on(c.method, c.path, Answer::json(200, kOk));
    auto r = home.run(line({"system"}, c.words));
    EXPECT_EQ(r.exit_code, 0) << r.text;
    // A successful answer is printed as its body plus meta.http_status, followed by one line feed.
    EXPECT_EQ(r.text, "{\"data\":{\"ok\":true},\"meta\":{\"http_status\":200}}\n");
    auto sent = sent_after_session();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.method);
    EXPECT_EQ(sent[0].path, c.path);
    EXPECT_EQ(sent[0].query, c.query);
    EXPECT_EQ(sent[0].compact_body(), c.body);
    EXPECT_FALSE(sent[0].header("x-velmora-readable-releases"));
  }
}

// The two --readable-release values go out as one JSON array header in the order given, b before
// a, not sorted; the command-id header is the command path joined with dots.
TEST_F(SystemCommands, ReadableReleasesAndCommandIdTravelAsHeaders) {
  const std::string a = "sha256:" + std::string(64, 'a');
  const std::string b = "sha256:" + std::string(64, 'b');
  const std::string path = std::string("/api/orgs/o/core/bundles/") + kFpPath;
  platform.on("GET", path, Answer::json(200, kOk));
  auto r = home.run({"system", "bundle", "show", kFp, "--owner-scope", "org", "--org", "o",
                     "--readable-release", b, "--readable-release", a});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  auto sent = platform.only_request();
  EXPECT_EQ(sent.header("x-velmora-readable-releases"), "[\"" + b + "\",\"" + a + "\"]");
  EXPECT_EQ(sent.header("x-velmora-client-command-id"), "system.bundle.show");
}

// Every case fails with status "400" and exit code 2 without a session or any request. The table
// fixes the order of the local checks: draft id, then body, then owner, then readable releases.
TEST_F(SystemCommands, RefusedBeforeAnythingIsSent) {
  struct Case {
    Words words;
    const char* code;
  };
  const std::string many_flags = "--readable-release";
  // Builds a list command with 129 --readable-release options, each followed by "junk". It is
  // refused as release_scope_invalid, while a single "junk" gives release_fingerprint_invalid, so
  // the count is checked before any entry.
  Words too_many = {"list", "--org", "o", "--project", "p"};
  for (int i = 0; i < 129; ++i) too_many.insert(too_many.end(), {many_flags, "junk"});
  const Case cases[] = {
      {{"native", "list"}, "publisher_scope_required"},
      {{"native", "list", "--owner-scope", "publisher", "--org", "o"}, "publisher_scope_invalid"},
      {{"release", "list", "--cursor", kFp}, "release_cursor_invalid"},
      {{"release", "list", "--owner-scope", "publisher", "--cursor", "page2"},
       "release_fingerprint_invalid"},
      // The draft id comes before the body, and both before the owner.
      {{"draft", "save", "nope", "--revision", "1"}, "draft_id_invalid"},
      {{"draft", "save", kDraft, "--revision", "1"}, "body_required"},
      {{"compile", "--body-json", "[1]"}, "body_invalid"},
      {{"list"}, "owner_required"},
      {{"list", "--owner-scope", "instance", "--org", "o", "--project", "p"}, "owner_required"},
      // The owner comes before the readable releases.
      {{"list", "--readable-release", "junk"}, "owner_required"},
      {too_many, "release_scope_invalid"},
      {{"list", "--org", "o", "--project", "p", "--readable-release", "junk"},
       "release_fingerprint_invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    auto r = home.run(line({"system"}, c.words));
    EXPECT_EQ(r.at({"error", "code"}), c.code) << r.text;
    EXPECT_EQ(r.at({"error", "status"}), "400");
    EXPECT_EQ(r.exit_code, 2);
  }
  // Instance scope without --instance gets a message naming both ways to supply the instance.
  auto message = home.run({"system", "list", "--owner-scope", "instance", "--org", "o", "--project", "p"});
  EXPECT_EQ(message.at({"error", "message"}),
            "Provide --instance or an explicitly selected session");
  // Checked once after all cases: none of them reached the platform.
  EXPECT_TRUE(platform.requests().empty());
}

// Bare groups print a help page starting with "# velmora system" and need no session. When
// --session is given, the named session is looked up first, and a failed lookup is reported
// instead of the page.
TEST_F(SystemCommands, BareGroupsPrintTheirPageAfterTheSession) {
  for (const Words& words : {Words{}, Words{"native"}, Words{"draft"}}) {
    SCOPED_TRACE(joined(words));
    auto r = home.run(line({"system"}, words));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.text.starts_with("# velmora system")) << r.text.substr(0, 80);
  }
  EXPECT_TRUE(platform.requests().empty());

  // A named session is resolved first, and its failure is what is reported.
  platform.on("GET", "/api/cli/sessions/gone", Answer::json(404, R"({"error":{"code":"not_found"}})"));
  for (const Words& words : {Words{}, Words{"native"}}) {
    SCOPED_TRACE(joined(words));
    auto r = home.run(line({"--session", "gone", "system"}, words));
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.exit_code, 69);
    EXPECT_NE(r.at({"error", "code"}), "<absent>");
  }
  // With a valid session the bare release group still exits 0, and the last recorded request is
  // the session lookup, so nothing else was sent after it.
  auto ok = home.run({"--session", "s1", "system", "release"});
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(platform.requests().back().path, kSessionPath);
}

// --body-stdin reads standard input exactly once. The body is re-serialised with its keys sorted,
// while number text such as 1.50 and a 20-digit integer is kept exactly as written. A later
// command without the option leaves the read count at 1.
TEST_F(SystemCommands, BodiesFromStandardInputAreReadOnlyWhenAsked) {
  const std::string path = "/api/orgs/o/projects/p/core/bundles/publish";
  platform.on("POST", path, Answer::json(200, kOk));
  home.sys.stdin_text = R"({"bundle":{"size":1.50,"n":12345678901234567890}})";
  auto r = home.run({"system", "bundle", "publish", "--org", "o", "--project", "p", "--body-stdin"});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(home.sys.stdin_reads, 1);
  EXPECT_EQ(platform.only_request().compact_body(),
            R"({"bundle":{"n":12345678901234567890,"size":1.50}})");

  platform.clear_requests();
  platform.on("GET", "/api/orgs/o/projects/p/core/drafts", Answer::json(200, kOk));
  EXPECT_EQ(home.run({"system", "draft", "list", "--org", "o", "--project", "p"}).exit_code, 0);
  EXPECT_EQ(home.sys.stdin_reads, 1);
}

// A 404 from the platform exits with 6 and prints the platform's error body unchanged, with
// meta.http_status added.
TEST_F(SystemCommands, PlatformRefusalsArePassedThrough) {
  const std::string path = std::string("/api/publishers/velmora/core/releases/") + kFpPath;
  platform.on("GET", path, Answer::json(404, R"({"error":{"code":"release_not_found"}})"));
  auto r = home.run({"system", "release", "show", kFp, "--owner-scope", "publisher"});
  EXPECT_EQ(r.exit_code, 6);  // the remote failure class
  EXPECT_EQ(r.text, R"({"error":{"code":"release_not_found"},"meta":{"http_status":404}})" "\n");
}

// Session "sp" answers with a target carrying space_id. Project-owned commands are refused with
// space_session_unsupported even when --org and --project are given, while publisher scope still
// succeeds.
TEST_F(SystemCommands, ASpaceSessionHasNoOwnerButThePublisher) {
  platform.on("GET", "/api/cli/sessions/sp",
              Answer::json(200, R"({"data":{"cli_session":{"target":{"space_id":)"
                                R"("0190a3f2-1c2b-7d4e-8f60-123456789abc","org_id":"o-1",)"
                                R"("instance_id":"i-1","branch_id":"0190a3f2-1c2b-7d4e-8f60-123456789abc"}}}})"));
  auto r = home.run({"--session", "sp", "system", "list", "--org", "o", "--project", "p"});
  EXPECT_EQ(r.at({"error", "code"}), "space_session_unsupported");
  platform.on("GET", "/api/publishers/velmora/core/authority", Answer::json(200, kOk));
  EXPECT_EQ(home.run({"--session", "sp", "system", "native", "authority", "--owner-scope", "publisher"})
                .exit_code,
            0);
}

// ----- branch compute resources -----

constexpr const char* kCompute = "/api/orgs/acme/projects/p%401/instances/i1/branches/main/compute/resources";
// The lower-case spelling of the idempotency key that `set` is given in upper case; the body must
// carry this spelling.
constexpr const char* kKey = "0190a3f2-1c2b-7d4e-8f60-123456789abc";

// show prints the answer with meta. set turns 6GiB into 6 × 1024³ = 6442450944 bytes, keeps the
// spaces of " resize ", lower-cases the idempotency key, and sends the keys sorted with the dotted
// command-id header. A 202 answer still exits 0.
TEST_F(SystemCommands, ComputeShowAndSet) {
  platform.on("GET", kCompute, Answer::json(200, R"({"data":{"memory_limit_bytes":1}})"));
  platform.on("PUT", kCompute, Answer::json(202, R"({"data":{"operation_id":"op-1"}})"));

  auto show = home.run({"--session", "s1", "branch", "compute", "resources", "show"});
  EXPECT_EQ(show.exit_code, 0) << show.text;
  EXPECT_EQ(show.text, R"({"data":{"memory_limit_bytes":1},"meta":{"http_status":200}})" "\n");

  platform.clear_requests();
  auto set = home.run({"--session", "s1", "branch", "compute", "resources", "set", "--memory",
                       "6GiB", "--cpu-weight", "200", "--reason", " resize ", "--idempotency-key",
                       "0190A3F2-1C2B-7D4E-8F60-123456789ABC"});
  EXPECT_EQ(set.exit_code, 0) << set.text;
  auto sent = sent_after_session();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_EQ(sent[0].compact_body(),
            std::string(R"({"cpu_weight":200,"idempotency_key":")") + kKey +
                R"(","memory_limit_bytes":6442450944,"reason":" resize "})");
  EXPECT_EQ(sent[0].header("x-velmora-client-command-id"), "branch.compute.resources.set");
}

// None of these runs passes --session. Reason, allocation and memory format are checked on set
// first; show has nothing to check locally, so it reaches the missing session.
TEST_F(SystemCommands, ComputeRefusals) {
  struct Case {
    Words words;
    const char* code;
    int exit_code;
  };
  const Case cases[] = {
      // Local checks come before the session, so none needs one.
      {{"set", "--memory", "1", "--reason", "  ", "--idempotency-key", kKey}, "reason_required", 2},
      {{"set", "--reason", "r", "--idempotency-key", kKey}, "allocation_required", 2},
      {{"set", "--memory", "0", "--reason", "r", "--idempotency-key", kKey}, "cli_usage_invalid", 2},
      {{"set", "--memory", "6 GiB", "--reason", "r", "--idempotency-key", kKey}, "cli_usage_invalid",
       2},
      {{"show"}, "cli_session_required", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    auto r = home.run(line({"branch", "compute", "resources"}, c.words));
    EXPECT_EQ(r.at({"error", "code"}), c.code) << r.text;
    EXPECT_EQ(r.exit_code, c.exit_code);
  }
  // 9223372036854775808 is 2^63, one past the largest signed 64-bit value, so it is refused with a
  // reason naming that limit.
  auto memory = home.run({"branch", "compute", "resources", "set", "--memory", "9223372036854775808",
                          "--reason", "r", "--idempotency-key", kKey});
  EXPECT_NE(memory.at({"error", "details", "reason"})
                .find("Memory must be positive and fit in a signed 64-bit byte count"),
            std::string::npos);
  EXPECT_TRUE(platform.requests().empty());

  // Both bare forms print the same page and send nothing, with or without a session.
  auto bare = home.run({"branch", "compute"});
  EXPECT_EQ(bare.exit_code, 0);
  // The bare `branch compute` page is the same text as `branch compute resources` run with a
  // session.
  EXPECT_EQ(home.run({"--session", "s1", "branch", "compute", "resources"}).text, bare.text);
  EXPECT_TRUE(platform.requests().empty());
}

}  // namespace
}  // namespace velmora::system_test
