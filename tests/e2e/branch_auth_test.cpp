/*
 * Drives complete `branch auth` command lines through a signed-in test home and checks what
 * reaches the fake platform, the printed envelope or help page, and the exit code. SetUp signs in
 * with session s1. Each test then registers canned answers with `platform.on`, runs commands
 * through `auth()`, and reads back the recorded requests with `sent_after_session()`. Tests that
 * expect a refusal before any traffic pass `with_session = false` or check that
 * `platform.requests()` stays empty, which shows the check ran before any session lookup.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/fake_platform.hpp"
#include "support/invocation.hpp"
#include "support/session_home.hpp"
#include "support/words.hpp"

// Whole `branch auth` invocations against the fake platform: the requests below the Auth base
// path, the doctors' exit codes, and the write-only values that never show anywhere else.
namespace velmora::branch_auth_test {
namespace {

using testing::Answer;
using testing::FakePlatform;
using testing::Home;
using testing::joined;
using testing::kSessionPath;
using testing::RecordedRequest;
using testing::Use;
using Words = std::vector<std::string>;

// Base that every expected request path is appended to; a command passes only when the session's
// target resolves to exactly these org, project, instance and branch segments.
constexpr const char* kAuth = "/api/orgs/acme/projects/p1/instances/i1/branches/main/auth";

// Fixture shared by every test below; SetUp signs in before each test, so commands given
// `--session s1` can reach the platform.
class BranchAuthCommands : public testing::SessionHome {
 protected:
  void SetUp() override { sign_in_with_session(); }

  // For example, `auth({"contract"})` runs `--session s1 branch auth contract`. Passing false
  // drops the session flag, so a command that gets past its local checks must stop with
  // `cli_session_required` instead of sending anything.
  testing::Run auth(const Words& words, bool with_session = true) {
    Words line = with_session ? Words{"--session", "s1", "branch", "auth"} : Words{"branch", "auth"};
    line.insert(line.end(), words.begin(), words.end());
    return home.run(line);
  }

  // Written in binary mode so bytes such as a trailing "\r\n" reach the file unchanged; the
  // returned path is what `--value-file` takes.
  std::string write_file(const std::string& name, const std::string& bytes) {
    auto path = home.dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
};

// Only the top-level group prints its page without a session. Each subgroup first demands the
// session (exit 2), and even with one it prints a page and sends nothing.
TEST_F(BranchAuthCommands, BareGroupsPrintTheirHelpPage) {
  Home signed_out;  // no credential and no session: the bare family needs neither
  testing::Run bare = signed_out.run({"branch", "auth"});
  EXPECT_EQ(bare.exit_code, 0);
  EXPECT_TRUE(bare.doc.is_null()) << bare.text;  // a page, not a document
  EXPECT_NE(bare.text.find("auth"), std::string::npos);

  for (const Words& group : {Words{"application"}, Words{"delivery-secret"}, Words{"application", "signup-role"},
                             Words{"federation"}, Words{"federation", "credential"},
                             Words{"federation", "sealing-key"}}) {
    testing::Run without = auth(group, false);
    EXPECT_EQ(without.at({"error", "code"}), "cli_session_required") << joined(group);
    EXPECT_EQ(without.exit_code, 2);
    testing::Run with = auth(group);
    EXPECT_EQ(with.exit_code, 0) << joined(group) << with.text;
    EXPECT_TRUE(with.doc.is_null()) << joined(group);
  }
  EXPECT_TRUE(sent_after_session().empty());
  // The nested sealing-key page differs from its parent's, so each group renders its own page
  // rather than sharing one.
  EXPECT_NE(auth({"federation", "sealing-key"}).text, auth({"federation"}).text);
}

// Path segments are percent-encoded as typed: "web%site" becomes "web%25site", "a b/c" becomes
// "a%20b%2Fc", and "e/1" becomes "e%2F1". A literal slash therefore never splits a segment.
TEST_F(BranchAuthCommands, RequestsArePassedThroughWithTheirStatus) {
  const std::string a = kAuth;
  platform.on("GET", a + "/contract", Answer::json(200, R"({"data":{"ok":true}})"));
  platform.on("GET", a + "/applications/web%25site", Answer::json(200, R"([1,2])"));
  platform.on("GET", a + "/applications/website/capacity", Answer::json(403, R"({"error":{"code":"forbidden"}})"));
  platform.on("POST", a + "/applications/a%20b%2Fc/delivery-secret/bind", Answer::json(404, R"({"error":{}})"));
  platform.on("PUT", a + "/federation-callback-endpoints/e%2F1",
              Answer::json(200, R"({"data":{"put":true},"meta":"x"})"));

  testing::Run contract = auth({"contract"});
  EXPECT_EQ(contract.exit_code, 0);
  // An object answer gains `meta.http_status` from the HTTP status.
  EXPECT_EQ(contract.text, R"({"data":{"ok":true},"meta":{"http_status":200}})" "\n");
  testing::Run array = auth({"application", "show", "web%site"});
  EXPECT_EQ(array.exit_code, 0);
  // A non-object answer is printed unchanged, with no meta added.
  EXPECT_EQ(array.text, "[1,2]\n");
  testing::Run forbidden = auth({"capacity", "website"});
  // A 403 answer maps to exit 4.
  EXPECT_EQ(forbidden.exit_code, 4);
  EXPECT_EQ(forbidden.at({"meta", "http_status"}), "403");
  // A 404 answer maps to exit 6.
  EXPECT_EQ(auth({"delivery-secret", "bind", "a b/c"}).exit_code, 6);
  testing::Run put = auth({"federation", "callback-endpoint", "put", "e/1", "--body-json",
                           R"({"callback_uri":"https://cb.example"})"});
  // The server's own `"meta":"x"` is replaced by the status object, not merged with it.
  EXPECT_EQ(put.text, R"({"data":{"put":true},"meta":{"http_status":200}})" "\n");

  auto sent = sent_after_session();
  ASSERT_EQ(sent.size(), 5u);
  // Indexes follow run order: contract, show, capacity, bind, put.
  EXPECT_EQ(sent[3].compact_body(), "-");  // bind sends no body
  EXPECT_EQ(sent[4].compact_body(), R"({"callback_uri":"https://cb.example"})");
  EXPECT_EQ(sent[0].header("x-velmora-client-command-id"), "branch.auth.contract");
}

// Each command of the tree sends the request it stands for, and only that one.
TEST_F(BranchAuthCommands, EveryCommandSendsItsOwnRequest) {
  // set and rotate need a value before they send anything, so a readable value file is provided
  // for those cases.
  const std::string value = write_file("value.txt", "v4lue\n");
  struct Case {
    Words words;
    const char* method;
    const char* path;  // below the Auth base path
  };
  const Case cases[] = {
      {{"contract"}, "GET", "/contract"},
      {{"application", "list"}, "GET", "/applications"},
      {{"application", "show", "k"}, "GET", "/applications/k"},
      {{"application", "export"}, "GET", "/application-export"},
      {{"application", "signup-role", "list", "k"}, "GET", "/applications/k/signup-roles"},
      {{"doctor", "k"}, "POST", "/applications/k/doctor"},
      {{"capacity", "k"}, "GET", "/applications/k/capacity"},
      {{"delivery-secret", "list"}, "GET", "/delivery-secrets"},
      {{"delivery-secret", "set", "k", "--value-file", value}, "PUT",
       "/applications/k/delivery-secret"},
      {{"delivery-secret", "rotate", "k", "--value-file", value}, "PUT",
       "/applications/k/delivery-secret/rotate"},
      {{"delivery-secret", "bind", "k"}, "POST", "/applications/k/delivery-secret/bind"},
      {{"federation", "instructions"}, "POST", "/federation-instructions"},
      {{"federation", "doctor"}, "POST", "/federation-doctor"},
      {{"federation", "callback-endpoint", "list"}, "GET", "/federation-callback-endpoints"},
      {{"federation", "callback-endpoint", "put", "e"}, "PUT", "/federation-callback-endpoints/e"},
      {{"federation", "callback-endpoint", "doctor", "e"}, "POST",
       "/federation-callback-endpoints/e/doctor"},
      {{"federation", "credential", "status", "c"}, "GET", "/federation-connections/c/credential"},
      {{"federation", "credential", "set", "c", "--value-file", value}, "PUT",
       "/federation-connections/c/credential"},
      {{"federation", "credential", "rotate", "c", "--value-file", value}, "PUT",
       "/federation-connections/c/credential/rotate"},
      {{"federation", "credential", "bind", "c"}, "POST",
       "/federation-connections/c/credential/bind"},
      {{"federation", "credential", "unbind", "c"}, "POST",
       "/federation-connections/c/credential/unbind"},
      {{"federation", "sealing-key", "status"}, "GET", "/federation-sealing-key"},
      {{"federation", "sealing-key", "provision"}, "POST", "/federation-sealing-key/provision"},
      {{"federation", "sealing-key", "repair", "--confirm", "vzftea-rovc-otvdsnybqw-jqpgjal-vng"},
       "POST", "/federation-sealing-key/repair"},
  };
  for (const Case& c : cases) {
    // Each path is answered with 404, so the command fails after sending; only the request matters
    // here. Clearing first keeps earlier cases out of the count.
    platform.on(c.method, std::string(kAuth) + c.path, Answer::json(404, R"({"error":{}})"));
    platform.clear_requests();
    auth(c.words);
    auto sent = sent_after_session();
    ASSERT_EQ(sent.size(), 1u) << joined(c.words);
    EXPECT_EQ(sent[0].method, c.method) << joined(c.words);
    EXPECT_EQ(sent[0].path, std::string(kAuth) + c.path) << joined(c.words);
  }
}

TEST_F(BranchAuthCommands, DoctorsEndWithTheExitCodeOfTheirVerdict) {
  const std::string a = kAuth;
  // The three answers go out in order to the three doctor calls that follow. Only the third one
  // lacks an exit class.
  platform.on_sequence(
      "POST", a + "/applications/website/doctor",
      {Answer::json(409, R"({"data":{"branch_auth_doctor":{"exit":{"class":"invalid_policy"}}}})"),
       Answer::json(200, R"({"data":{"branch_auth_doctor":{"exit":{"class":"stale_binding"}}}})"),
       Answer::json(403, R"({"error":{"code":"forbidden"}})")});
  platform.on("POST", a + "/federation-doctor", Answer::json(500, R"({"error":{"code":"boom"}})"));

  testing::Run policy = auth({"doctor", "website", "--body-json", R"({"origin":"https://a.example"})"});
  // The verdict's exit class, not the HTTP status, picks the code: invalid_policy gives 3 while
  // the 409 is still reported in meta.
  EXPECT_EQ(policy.exit_code, 3);
  EXPECT_EQ(policy.at({"meta", "http_status"}), "409");
  // stale_binding gives 69 even though the HTTP status is 200.
  EXPECT_EQ(auth({"doctor", "website"}).exit_code, 69);
  testing::Run missing = auth({"doctor", "website"});
  // A 403 answer with no class falls back to exit 6 and an error naming the missing class.
  EXPECT_EQ(missing.exit_code, 6);
  EXPECT_EQ(missing.at({"error", "message"}), "Auth doctor response is missing its stable exit class");
  EXPECT_EQ(missing.at({"error", "status"}), "403");
  testing::Run federation = auth({"federation", "doctor"});
  EXPECT_EQ(federation.exit_code, 6);
  EXPECT_EQ(federation.at({"error", "code"}), "boom");  // passed through unread

  auto sent = sent_after_session();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].compact_body(), R"({"origin":"https://a.example"})");
  // Without `--body-json` a doctor sends an empty object. sent[2], the 403 call, is not checked.
  EXPECT_EQ(sent[1].compact_body(), "{}");
  EXPECT_EQ(sent[3].compact_body(), "{}");

  // A body that parses but is not an object is refused locally.
  testing::Run array = auth({"doctor", "website", "--body-json", "[]"});
  EXPECT_EQ(array.at({"error", "code"}), "branch_body_invalid");
  EXPECT_EQ(array.exit_code, 2);
  // The count is unchanged, so the array body never reached the platform.
  EXPECT_EQ(sent_after_session().size(), 4u);
}

// The secret may appear in the request body and nowhere else: not in printed text, notices, the
// state file, or any file under the home except the input file itself.
TEST_F(BranchAuthCommands, WriteOnlyValuesReachOnlyTheirRequestBody) {
  const std::string a = kAuth;
  const std::string secret = "s3cr3t-V4lue";
  const std::string accepted = R"({"data":{"credential":{"status":"active"}}})";
  platform.on("PUT", a + "/applications/website/delivery-secret", Answer::json(200, accepted));
  platform.on("PUT", a + "/applications/website/delivery-secret/rotate", Answer::json(200, accepted));
  // A refused set still has to keep the secret out of every output.
  platform.on("PUT", a + "/federation-connections/entra/credential", Answer::json(409, R"({"error":{"code":"exists"}})"));
  platform.on("PUT", a + "/federation-connections/entra/credential/rotate", Answer::json(200, accepted));
  // The trailing "\r\n" here and the "\n" on stdin are both stripped before sending, as the exact
  // body check below shows.
  std::string file = write_file("value.txt", secret + "\r\n");

  struct Case {
    Words words;
    bool from_stdin;
  };
  const Case cases[] = {
      {{"delivery-secret", "set", "website", "--value-file", file}, false},
      {{"delivery-secret", "rotate", "website", "--value-stdin"}, true},
      {{"federation", "credential", "set", "entra", "--value-stdin"}, true},
      {{"federation", "credential", "rotate", "entra", "--value-file", file}, false},
  };
  for (const auto& c : cases) {
    // Reset for each case so a file-based case sees no leftover stdin.
    home.sys.stdin_text = c.from_stdin ? secret + "\n" : "";
    home.sys.notices.clear();
    platform.clear_requests();
    testing::Run run = auth(c.words);
    EXPECT_EQ(run.text.find(secret), std::string::npos) << joined(c.words);
    for (const auto& notice : home.sys.notices) EXPECT_EQ(notice.find(secret), std::string::npos);
    EXPECT_EQ(home.state_text().find(secret), std::string::npos);
    // Scans every regular file under the home, skipping only the file the secret was read from.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.dir.path())) {
      if (!entry.is_regular_file() || entry.path() == file) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      EXPECT_EQ(bytes.str().find(secret), std::string::npos) << entry.path();
    }
    auto sent = sent_after_session();
    ASSERT_EQ(sent.size(), 1u) << joined(c.words);
    EXPECT_EQ(sent[0].body, R"({"plaintext":")" + secret + "\"}") << joined(c.words);
  }

  // A failed read names the file, never its content, and happens before any session lookup.
  platform.clear_requests();
  // A file holding only a newline counts as empty. It is refused with exit 3 even without a
  // session, so the read happens before the session lookup.
  std::string empty = write_file("empty.txt", "\n");
  testing::Run refused = auth({"delivery-secret", "set", "website", "--value-file", empty}, false);
  EXPECT_EQ(refused.at({"error", "code"}), "auth_delivery_secret_input_empty");
  EXPECT_EQ(refused.exit_code, 3);
  home.sys.stdin_text = "";
  testing::Run no_stdin = auth({"federation", "credential", "rotate", "entra", "--value-stdin"});
  EXPECT_EQ(no_stdin.at({"error", "code"}), "auth_federation_credential_input_empty");
  // Neither input flag is given, which is a usage error (exit 2) rather than an empty input.
  testing::Run none = auth({"federation", "credential", "set", "entra"}, false);
  EXPECT_EQ(none.at({"error", "code"}), "auth_federation_credential_input_required");
  EXPECT_EQ(none.exit_code, 2);
  // Giving both `--value-file` and `--value-stdin` is refused with exit 2.
  EXPECT_EQ(auth({"delivery-secret", "set", "website", "--value-file", file, "--value-stdin"}).exit_code, 2);
  // The error carries the path in details; the file's content is never echoed.
  testing::Run missing = auth({"delivery-secret", "set", "website", "--value-file", file + ".nope"}, false);
  EXPECT_EQ(missing.at({"error", "code"}), "auth_delivery_secret_file_read_failed");
  EXPECT_EQ(missing.at({"error", "details", "path"}), file + ".nope");
  // No request of any kind was recorded for the refused commands.
  EXPECT_TRUE(platform.requests().empty());
}

// The match is exact and case-sensitive with no trimming: the upper-case form, the form with a
// trailing space, and the empty string are each refused.
TEST_F(BranchAuthCommands, SealingKeyRepairNeedsTheExactPhraseBeforeAnyRequest) {
  for (std::string phrase : {"VZFTEA-ROVC-OTVDSNYBQW-JQPGJAL-VNG", "vzftea-rovc-otvdsnybqw-jqpgjal-vng ", ""}) {
    testing::Run refused = auth({"federation", "sealing-key", "repair", "--confirm", phrase}, false);
    EXPECT_EQ(refused.at({"error", "code"}), "auth_federation_sealing_key_repair_confirmation_invalid");
    EXPECT_EQ(refused.exit_code, 2);
  }
  EXPECT_TRUE(platform.requests().empty());
  platform.on("POST", std::string(kAuth) + "/federation-sealing-key/repair", Answer::json(200, R"({"data":{}})"));
  // Only the exact lowercase phrase passes, and it is forwarded as the `confirmation` field.
  EXPECT_EQ(auth({"federation", "sealing-key", "repair", "--confirm", "vzftea-rovc-otvdsnybqw-jqpgjal-vng"}).exit_code, 0);
  auto sent = sent_after_session();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"confirmation":"vzftea-rovc-otvdsnybqw-jqpgjal-vng"})");
}

// A session whose branch key is "Main" fails the local branch-key check with exit 2, and the error
// names `target.branch` as the field.
TEST_F(BranchAuthCommands, TheSessionMustTargetABranch) {
  platform.on("GET", "/api/cli/sessions/s2", Answer::json(200, testing::session_answer({.branch_key = "Main"})));
  testing::Run run = home.run({"--session", "s2", "branch", "auth", "contract"});
  EXPECT_EQ(run.at({"error", "code"}), "branch_key_invalid");
  EXPECT_EQ(run.at({"error", "details", "field"}), "target.branch");
  EXPECT_EQ(run.exit_code, 2);
}

}  // namespace
}  // namespace velmora::branch_auth_test
