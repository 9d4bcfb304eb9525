/*
 * Runs whole `filesystem` invocations against the fake platform of the FilesystemHome fixture and
 * checks both the printed result and each recorded request. Most tests are tables: each case runs
 * one command, and the loop compares the method, path, query, body and headers that were sent, or
 * the error code, exit code and retry details, with what the case expects. Local refusals are
 * proven by finding no recorded request at all. Ordering rules (sign-in, then session, then scope)
 * are proven by counting the requests that did go out.
 */
#include <gtest/gtest.h>

#include "core/ids.hpp"
#include "support/filesystem_home.hpp"
#include "support/session_home.hpp"
#include "support/words.hpp"

// Whole `filesystem` invocations: the frame (sign-in and session before the scope checks,
// escaped scope keys, agreement with the session) and the commands on whole filesystems and
// the instance, with the retry details exactly where a change could have been sent.
namespace velmora::filesystem_test {
namespace {

using testing::Answer;
using testing::joined;
using testing::kSessionPath;
using testing::RecordedRequest;
using testing::Words;

// Every command run through fs() in this file is expected under this collection path of the
// acme/apps/dev scope. The endpoints for one filesystem and for the instance are built from it.
constexpr const char* kBase = "/api/orgs/acme/projects/apps/instances/dev/filesystems";
constexpr const char* kF = "0192f3a4-5b6c-7d8e-9fa0-b1c2d3e4f5a6";
// The same id in upper case; the show case expects the request path to carry the lower-case kF, so
// ids are canonicalized before use.
constexpr const char* kFUpper = "0192F3A4-5B6C-7D8E-9FA0-B1C2D3E4F5A6";
constexpr const char* kK = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
// An idempotency key in URN form and upper case; the create case expects it sent as the plain
// lower-case kK.
constexpr const char* kKUrn = "URN:UUID:AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
// The revision is 2^64−1, beyond what a double holds exactly; each successful case expects it
// printed with all its digits.
constexpr const char* kData = R"({"data":{"id":"x","revision":18446744073709551615}})";

std::string fs_commands() { return std::string(kBase) + "/" + kF + "/commands"; }

// Builds a session answer for the apps/dev instance with only the org and branch keys varying, the
// parts the target comparison looks at.
std::string session_answer(const std::string& org, const std::string& branch = "main") {
  return testing::session_answer(
      {.org_key = org, .project_key = "apps", .instance_key = "dev", .branch_key = branch});
}

using FilesystemCommands = testing::FilesystemHome;

// Each case registers a one-shot 200 answer for just its expected method and path, so a request
// sent elsewhere shows up as a failed run.
TEST_F(FilesystemCommands, WholeFilesystemsAndTheInstance) {
  struct Case {
    Words words;
    const char* method;
    std::string path;
    const char* query;
    std::string body;
    const char* id;
  };
  const std::string k = kK;
  // Commands on the instance as a whole (storage, cleanup) post here rather than to one
  // filesystem's endpoint.
  const std::string inst = std::string(kBase) + "/commands";
  // Worked cases: list with no options sends limit=100; "--after c&1 x" is form-encoded to
  // after=c%261+x, and a limit of 0 is passed through; retire posts operation filesystem.delete;
  // fork without a snapshot or expected revision sends expected_revision as null; 9007199254740993
  // (2^53+1) must arrive exactly, not rounded to a neighbouring double.
  const Case cases[] = {
      {{"list"}, "GET", kBase, "limit=100", "-", "filesystem.list"},
      {{"list", "--after", "c&1 x", "--limit", "0"}, "GET", kBase, "after=c%261+x&limit=0", "-",
       "filesystem.list"},
      {{"create", "Course files", "--idempotency-key", kKUrn}, "POST", kBase, "",
       R"({"name":"Course files","request_id":")" + k + "\"}", "filesystem.create"},
      {{"show", kFUpper}, "POST", fs_commands(), "", R"({"input":{},"operation":"filesystem.show"})",
       "filesystem.show"},
      {{"fork", kF, "copy", "--idempotency-key", k, "--snapshot", kK, "--expected-revision", "3"},
       "POST", fs_commands(), "",
       R"({"input":{"name":"copy","request_id":")" + k + R"(","snapshot_id":")" + k +
           R"("},"operation":"filesystem.fork"})",
       "filesystem.fork"},
      {{"fork", kF, "copy", "--idempotency-key", k}, "POST", fs_commands(), "",
       R"({"input":{"expected_revision":null,"name":"copy","request_id":")" + k +
           R"("},"operation":"filesystem.fork"})",
       "filesystem.fork"},
      {{"retire", kF, "--expected-revision", "9007199254740993", "--idempotency-key", k}, "POST",
       fs_commands(), "",
       R"({"input":{"expected_revision":9007199254740993,"request_id":")" + k +
           R"("},"operation":"filesystem.delete"})",
       "filesystem.delete"},
      {{"storage"}, "POST", inst, "", R"({"input":{},"operation":"storage.show"})",
       "filesystem.storage.show"},
      {{"cleanup"}, "POST", inst, "", R"({"input":{},"operation":"cleanup.run"})",
       "filesystem.cleanup.run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    // Drops the requests of earlier cases so only_request() looks at this run's alone.
    platform.clear_requests();
    platform.on_once(c.method, c.path, Answer::json(200, kData));
    auto r = fs(c.words);
    ASSERT_EQ(r.exit_code, 0) << r.text;
    EXPECT_EQ(r.at({"data"}), R"({"id":"x","revision":18446744073709551615})");
    EXPECT_EQ(r.at({"meta", "http_status"}), "200");
    auto sent = platform.only_request();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.path, c.path);
    EXPECT_EQ(sent.query, c.query);
    EXPECT_EQ(sent.body.empty() ? "-" : sent.body, c.body);  // written as sent, keys sorted
    // The stored credential goes out as a bearer token on every command.
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-secret");
    // The command id names the command as the client parsed it, e.g. filesystem.storage.show for
    // `storage`, and the same id is echoed in the output's meta.
    EXPECT_EQ(sent.header("x-velmora-client-command-id"), c.id);
    EXPECT_EQ(r.at({"meta", "client", "command_id"}), c.id);
  }
}

// A change that may have been sent reports the id to repeat it with; a read does not.
TEST_F(FilesystemCommands, RemoteFailuresCarryRetryDetailsOnlyForChanges) {
  const std::string inst = std::string(kBase) + "/commands";
  // Every route answers with an error; only the collection POST (create) adds remote details,
  // which the end of the test expects forwarded as remote_details.
  platform.on("POST", kBase, Answer::json(409, R"({"error":{"code":"conflict","message":"Stale","details":{"head":2}}})"));
  platform.on("GET", kBase, Answer::json(409, R"({"error":{"code":"conflict","message":"Stale"}})"));
  platform.on("POST", fs_commands(), Answer::json(409, R"({"error":{"code":"conflict","message":"Stale"}})"));
  platform.on("POST", inst, Answer::json(403, R"({"error":{"code":"denied","message":"No"}})"));
  struct Case {
    Words words;
    bool retry;
    int exit_code;
  };
  // With these answers a 409 conflict ends with exit code 6 and a 403 denial with 4. Create, fork
  // and delete, the commands that may have changed something, report retry details with the key
  // that was passed.
  const Case cases[] = {
      {{"create", "n", "--idempotency-key", kK}, true, 6},
      {{"fork", kF, "n", "--idempotency-key", kK}, true, 6},
      {{"delete", kF, "--expected-revision", "1", "--idempotency-key", kK}, true, 6},
      {{"list"}, false, 6},
      {{"show", kF}, false, 6},
      {{"storage"}, false, 4},
      {{"cleanup"}, false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    auto r = fs(c.words);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.text;
    EXPECT_NE(r.at({"error", "code"}), "<absent>");
    EXPECT_EQ(r.find({"error", "details", "retry"}) != nullptr, c.retry) << r.text;
    if (c.retry) { EXPECT_EQ(r.at({"error", "details", "idempotency_key"}), kK); }
  }
  // Create is run once more on its own to read the forwarded remote details and the HTTP status of
  // the failed answer.
  auto create = fs({"create", "n", "--idempotency-key", kK});
  EXPECT_EQ(create.at({"error", "details", "remote_details"}), R"({"head":2})");
  EXPECT_EQ(create.at({"meta", "http_status"}), "409");
}

TEST_F(FilesystemCommands, WithoutAKeyEachRunSendsAndReportsItsOwnId) {
  platform.on("POST", fs_commands(), Answer::json(409, R"({"error":{"code":"conflict","message":"Stale"}})"));
  // Without --idempotency-key each run makes up a fresh key, sends it in its body and reports it
  // in its error, so the two runs' keys differ.
  auto a = fs({"delete", kF, "--expected-revision", "1"});
  auto b = fs({"delete", kF, "--expected-revision", "1"});
  auto sent = platform.requests();
  ASSERT_EQ(sent.size(), 2u);
  std::string id_a = a.at({"error", "details", "idempotency_key"});
  std::string id_b = b.at({"error", "details", "idempotency_key"});
  EXPECT_NE(id_a, id_b);
  // The generated key is expected in canonical UUID form.
  EXPECT_TRUE(ids::is_canonical_uuid(id_a));
  EXPECT_NE(sent[0].body.find(id_a), std::string::npos);
  EXPECT_NE(sent[1].body.find(id_b), std::string::npos);
}

TEST_F(FilesystemCommands, AnswersWithoutDataOrWithoutABody) {
  // The four answers are consumed in order by the four runs below: a null data field and a body
  // without data both give api_response_missing_data, an empty 200 body gives api_response_empty,
  // and an empty 503 gives upstream_gateway_failure with exit code 5.
  platform.on_sequence("POST", fs_commands(),
                       {Answer::json(200, R"({"data":null})"), Answer::json(200, "{}"),
                        Answer::empty(200), Answer::empty(503)});
  EXPECT_EQ(fs({"show", kF}).at({"error", "code"}), "api_response_missing_data");
  EXPECT_EQ(fs({"show", kF}).at({"error", "code"}), "api_response_missing_data");
  EXPECT_EQ(fs({"show", kF}).at({"error", "code"}), "api_response_empty");
  // Delete is a change, so even a gateway failure reports the key it was sent with.
  auto gateway = fs({"delete", kF, "--expected-revision", "0", "--idempotency-key", kK});
  EXPECT_EQ(gateway.at({"error", "code"}), "upstream_gateway_failure");
  EXPECT_EQ(gateway.exit_code, 5);
  EXPECT_EQ(gateway.at({"error", "details", "idempotency_key"}), kK);
}

// Checked before anything is sent, and never with retry details unless a change's own
// filesystem is malformed.
TEST_F(FilesystemCommands, RefusedLocally) {
  struct Case {
    Words words;
    const char* code;
    int exit_code;
    bool retry;
  };
  // In this table retry details appear only when a change has a valid UUID key and its filesystem
  // id is the malformed part. A malformed key or snapshot id yields none. A limit of 4294967296
  // (2^32) is out of range. Delete without --expected-revision is a usage error, and so are an
  // unknown subcommand, no subcommand and `snapshot`.
  const Case cases[] = {
      {{"create", "n", "--idempotency-key", "{aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"},
       "filesystem_identifier_invalid", 2, false},
      {{"show", std::string(" ").append(kF)}, "filesystem_identifier_invalid", 2, false},
      {{"fork", kF, "n", "--snapshot", "s"}, "filesystem_identifier_invalid", 2, false},
      {{"fork", "f", "n", "--idempotency-key", kK}, "filesystem_identifier_invalid", 2, true},
      {{"delete", "f", "--expected-revision", "1", "--idempotency-key", kK},
       "filesystem_identifier_invalid", 2, true},
      {{"delete", "f", "--expected-revision", "1", "--idempotency-key", "k"},
       "filesystem_identifier_invalid", 2, false},
      {{"delete", kF}, "cli_usage_invalid", 2, false},
      {{"list", "--limit", "4294967296"}, "cli_usage_invalid", 2, false},
      {{"frobnicate"}, "cli_usage_invalid", 2, false},
      {{}, "cli_usage_invalid", 2, false},
      {{"snapshot"}, "cli_usage_invalid", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    auto r = fs(c.words);
    EXPECT_EQ(r.at({"error", "code"}), c.code) << r.text;
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.find({"error", "details", "retry"}) != nullptr, c.retry);
  }
  // No case sent anything, not even those that carry retry details.
  EXPECT_TRUE(platform.requests().empty());
  // A bare `filesystem` is a usage error too, not a help page.
  auto bare = run({"filesystem"});
  EXPECT_EQ(bare.at({"error", "code"}), "cli_usage_invalid");
  EXPECT_EQ(bare.exit_code, 2);
}

// These runs use run() with explicit words, so only the scope options given here apply. Without
// --instance the owner is incomplete. A blank org, a project containing "!" and a 129-character
// instance are each refused by name with exit 2.
TEST_F(FilesystemCommands, ScopeOptions) {
  struct Case {
    Words words;
    const char* code;
  };
  const Case cases[] = {
      {{"filesystem", "list"}, "filesystem_owner_required"},
      {{"filesystem", "--org", "a", "--project", "p", "storage"}, "filesystem_owner_required"},
      {{"filesystem", "--org", " ", "--project", "p", "--instance", "i", "list"}, "org_invalid"},
      {{"filesystem", "--org", "a", "--project", "p!", "--instance", "i", "list"}, "project_invalid"},
      {{"filesystem", "--org", "a", "--project", "p", "--instance", std::string(129, 'i'), "list"},
       "instance_invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    auto r = run(c.words);
    EXPECT_EQ(r.at({"error", "code"}), c.code);
    EXPECT_EQ(r.exit_code, 2);
  }
  // None of the refused scopes reached the platform.
  EXPECT_TRUE(platform.requests().empty());

  // Scope keys are path segments: "/" and "@" are escaped, surrounding blanks kept.
  platform.on("GET", "/api/orgs/acme%2Fx/projects/%20apps/instances/d%40v/filesystems",
              Answer::json(200, kData));
  // Worked escapes from the expected path: "acme/x" becomes acme%2Fx, " apps" becomes %20apps and
  // "d@v" becomes d%40v.
  auto r = run({"filesystem", "list", "--org", "acme/x", "--project", " apps", "--instance", "d@v"});
  EXPECT_EQ(r.exit_code, 0) << r.text;
}

TEST_F(FilesystemCommands, SessionMustNameTheSameInstance) {
  platform.on("POST", std::string(kBase) + "/commands", Answer::json(200, kData));
  // The three session answers serve the three runs below in order: a feature branch of acme, the
  // org spelled ACME, then acme again.
  platform.on_sequence("GET", kSessionPath,
                       {Answer::json(200, session_answer("acme", "feature")),
                        Answer::json(200, session_answer("ACME")),
                        Answer::json(200, session_answer("acme"))});
  // Any branch of the same instance will do.
  auto same = fs({"--session", "s1", "storage"});
  EXPECT_EQ(same.exit_code, 0) << same.text;
  // Keys compare exactly.
  auto other = fs({"--session", "s1", "storage"});
  EXPECT_EQ(other.at({"error", "code"}), "filesystem_target_mismatch");
  EXPECT_EQ(other.exit_code, 2);
  // The session is fetched before the scope is looked at.
  auto missing = run({"--session", "s1", "filesystem", "--org", "acme", "storage"});
  EXPECT_EQ(missing.at({"error", "code"}), "filesystem_owner_required");
  // Three session fetches but one command post: the mismatched run and the run with an incomplete
  // scope both stopped after fetching the session.
  EXPECT_EQ(platform.count("GET", kSessionPath), 3u);
  EXPECT_EQ(platform.count("POST", std::string(kBase) + "/commands"), 1u);
}

TEST_F(FilesystemCommands, SpaceSessionsAreRefused) {
  // The session target names a space_id alongside the org, instance and branch ids.
  platform.on("GET", kSessionPath,
              Answer::json(200, R"({"data":{"cli_session":{"target":{"space_id":)"
                                R"("0190a3f2-1c2b-7d4e-8f60-123456789abc","org_id":"o-1",)"
                                R"("instance_id":"i-1","branch_id":"0190a3f2-1c2b-7d4e-8f60-123456789abc"}}}})"));
  auto r = fs({"--session", "s1", "list"});
  EXPECT_EQ(r.at({"error", "code"}), "space_session_unsupported");
  // The single recorded request is the session fetch; the list itself is never sent.
  EXPECT_EQ(platform.requests().size(), 1u);
}

// The transfers check their own inputs before anything is sent: a missing source and a
// malformed filesystem id reach no platform.
TEST_F(FilesystemCommands, TransfersCheckTheirInputsBeforeSending) {
  struct Case {
    Words words;
    const char* code;
  };
  // A source file that does not exist, and a filesystem id for get that is not a UUID.
  const Case cases[] = {
      {{"put", kF, "/a", "--file", "/nonexistent/x", "--expected-revision", "0"},
       "filesystem_unreadable"},
      {{"get", "fs-1", "/a", "--output-file", "x"}, "filesystem_identifier_invalid"},
  };
  for (const auto& c : cases) {
    auto r = fs(c.words);
    EXPECT_EQ(r.at({"error", "code"}), c.code);
    EXPECT_NE(r.exit_code, 69);
  }
  // Neither case reached the platform.
  EXPECT_TRUE(platform.requests().empty());
}

class FilesystemSignIn : public testing::PlatformHome {};

// Without a stored credential the sign-in runs before the scope options are looked at.
TEST_F(FilesystemSignIn, SignInComesFirst) {
  // The fake sign-in flow: this POST starts an authorization and hands out a claim token, and the
  // claim POST below returns the new credential.
  platform.on("POST", "/api/cli-auth/authorizations",
              Answer::json(201, R"({"data":{"cli_authorization":{"authorization_id":"a1",)"
                                R"("claim_token":"claim-secret","verification_url":"https://x.example/v"}}})"));
  platform.on("POST", "/api/cli-auth/authorizations/a1/claim",
              Answer::json(200, R"({"data":{"credential":{"credential_id":"c","principal_id":"p",)"
                                R"("token":"tok-new"}}})"));
  // Both tokens are appended to the fixture's secrets alongside those it already holds.
  secrets.insert(secrets.end(), {"claim-secret", "tok-new"});
  auto r = run({"filesystem", "--project", "apps", "list"});
  EXPECT_EQ(r.at({"error", "code"}), "filesystem_owner_required");
  // The claim was made once even though the command then failed on its missing instance, so
  // sign-in finished before the scope was checked.
  EXPECT_EQ(platform.count("POST", "/api/cli-auth/authorizations/a1/claim"), 1u);
}

}  // namespace
}  // namespace velmora::filesystem_test
