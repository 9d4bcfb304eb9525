/*
 * Runs whole `branch filesystems` invocations against CoreHome's fake platform. Each content
 * command becomes one Exec interaction: the admission comes second, then the exec call, whose
 * operation key and input are built from the words. The lane is write only with `--write`. create
 * and bindings instead call the branch's attachment path on the platform, which needs a UUID
 * branch id from the session. Local refusals and parser usage errors send nothing.
 */
#include <gtest/gtest.h>

#include "support/core_platform.hpp"
#include "support/words.hpp"

// Whole `branch filesystems` invocations: the attachment requests on the platform, and the
// content operations sent as Exec invocations through the Core transport on the lane their
// operation class allows. Everything refused locally is refused before any request.
namespace velmora::branch_filesystems_test {
namespace {

using testing::joined;

using testing::Answer;
using testing::CoreHome;
using testing::CoreIds;
using testing::RecordedRequest;
using Words = std::vector<std::string>;

// kFs and kFsUpper are the same id in two cases, and every input must carry the lower-case dashed
// form.
constexpr const char* kFs = "0192f3a4-5b6c-7d8e-9fa0-b1c2d3e4f5a6";
constexpr const char* kFsUpper = "0192F3A4-5B6C-7D8E-9FA0-B1C2D3E4F5A6";
constexpr const char* kSnap = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
constexpr const char* kEntry = "11111111-2222-4333-8444-555555555555";

testing::Run filesystems(CoreHome& core, Words words) {
  // Same session prefix as the other branch tests, plus the "filesystems" group.
  words.insert(words.begin(), {"--session", "s1", "branch", "filesystems"});
  return core.home.run(std::move(words));
}

std::string attachment_path(std::string_view branch_id = CoreIds::kBranch) {
  return "/api/orgs/o/projects/p/instances/i/filesystems/branches/" + std::string(branch_id);
}

// A session answer whose branch id is the given text.
Answer session_with_branch_id(std::string_view branch_id) {
  std::string body = CoreHome::session_answer().body;
  body.replace(body.find(CoreIds::kBranch), std::string_view(CoreIds::kBranch).size(), branch_id);
  return Answer::json(200, body);
}

TEST(BranchFilesystems, ContentCommandsAreExecInvocationsOnTheirLane) {
  const std::string fs = kFs;
  struct Case {
    Words words;
    const char* lane;
    const char* operation_key;
    std::string input;
  };
  // Ids written in upper case, in braces, as 32 hex digits without dashes, or with a "urn:uuid:"
  // prefix all reach the input as lower-case dashed UUIDs. Input keys come out in alphabetical
  // order. execute adds "filesystem." to a short name ("entry.remove" becomes
  // "filesystem.entry.remove") but keeps "filesystem.compare" as given, and a number beyond 64
  // bits passes through unchanged.
  const Case cases[] = {
      {{"list"}, "read", "filesystem.list", "{}"},
      {{"show", kFsUpper}, "read", "filesystem.show", R"({"filesystem_id":")" + fs + R"("})"},
      {{"ls", fs}, "read", "filesystem.entry.list", R"({"filesystem_id":")" + fs + R"(","path":"/"})"},
      {{"ls", std::string("{").append(kFsUpper).append("}"), "/docs", "--limit", "100", "--snapshot-id",
        "AAAAAAAABBBB4CCC8DDDEEEEEEEEEEEE", "--after", "c-1"},
       "read", "filesystem.entry.list",
       R"({"after":"c-1","filesystem_id":")" + fs + R"(","limit":100,"path":"/docs","snapshot_id":")" +
           kSnap + R"("})"},
      {{"stat", fs, "--entry-id", kEntry}, "read", "filesystem.entry.stat",
       R"({"entry_id":")" + std::string(kEntry) + R"(","filesystem_id":")" + fs + R"("})"},
      {{"download", fs, "a/b.txt", "--snapshot-id", "urn:uuid:AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"},
       "read", "filesystem.entry.download",
       R"({"filesystem_id":")" + fs + R"(","path":"a/b.txt","snapshot_id":")" + kSnap + R"("})"},
      {{"execute", "entry.remove", "--write", "--body-json", R"({"entry_id":"e","request_id":"r-12345678"})"},
       "write", "filesystem.entry.remove", R"({"entry_id":"e","request_id":"r-12345678"})"},
      {{"execute", "entry.list", "--write", "--body-json", "{}"}, "write", "filesystem.entry.list", "{}"},
      {{"execute", "filesystem.compare", "--body-json", R"({"n":12345678901234567890})"}, "read",
       "filesystem.compare", R"({"n":12345678901234567890})"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(joined(k.words));
    CoreHome core;
    core.serve_interaction("exec", CoreHome::lean_answer(R"({"entries":[]})"));
    auto r = filesystems(core, k.words);
    EXPECT_EQ(r.exit_code, 0) << r.text;
    EXPECT_EQ(r.text, CoreHome::lean_answer(R"({"entries":[]})").body + "\n");

    auto requests = core.platform.requests();
    // The first request is not examined here. The admission and the exec call must follow it in
    // that order.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].path, CoreHome::admission_path());
    EXPECT_EQ(requests[1].body, std::string(R"({"channels":["exec"],"lane":")") + k.lane + R"("})");
    const RecordedRequest& call = requests[2];
    EXPECT_EQ(call.path, CoreHome::interaction_path("exec"));
    EXPECT_EQ(call.body, std::string(R"({"identity":{"kind":"current","operation_key":")") +
                             k.operation_key + R"("},"input":)" + k.input + "}");
    // The command id header is "branch.filesystems." plus the subcommand, for example
    // "branch.filesystems.ls".
    EXPECT_EQ(call.header("x-velmora-client-command-id"), "branch.filesystems." + k.words[0]);
  }
}

TEST(BranchFilesystems, CoreErrorAnswersPassThrough) {
  // Core's 403 error body is printed unchanged, and the exit code is 4.
  CoreHome core;
  core.serve_interaction("exec",
                         Answer::json(403, R"({"error":{"code":"interaction_operation_denied"}})"));
  auto r = filesystems(core, {"list"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.text, "{\"error\":{\"code\":\"interaction_operation_denied\"}}\n");
}

TEST(BranchFilesystems, RefusedLocallyBeforeAnyRequest) {
  struct Case {
    Words words;
    const char* code;
  };
  // Every case exits 2 with status "400". entry.remove and upload.small need `--write`. An
  // operation is refused if it already carries the "filesystem." prefix, uses upper case, has a
  // trailing space or is not a known name. A missing body is reported even for the unknown "nope".
  // A key is refused if it has upper case, is "system" or is 121 characters long, while 120 is
  // accepted below.
  const Case cases[] = {
      {{"execute", "entry.remove", "--body-json", "{}"}, "filesystem_write_required"},
      {{"execute", "upload.small", "--body-json", R"({"request_id":"r-12345678"})"},
       "filesystem_write_required"},
      {{"execute", "filesystem.entry.list", "--body-json", "{}"}, "filesystem_operation_invalid"},
      {{"execute", "Entry.list", "--write", "--body-json", "{}"}, "filesystem_operation_invalid"},
      {{"execute", "entry.list ", "--body-json", "{}"}, "filesystem_operation_invalid"},
      {{"execute", "shell.run", "--write", "--body-json", "{}"}, "filesystem_operation_invalid"},
      // The body is read before the operation is judged.
      {{"execute", "nope"}, "body_required"},
      {{"execute", "entry.list", "--body-json", "[]"}, "body_invalid"},
      {{"create", "Manual audio", "--key", "System", "--idempotency-key", kFs}, "filesystem_key_invalid"},
      {{"create", "Manual audio", "--key", "system", "--idempotency-key", kFs}, "filesystem_key_invalid"},
      {{"create", "Manual audio", "--key", std::string(121, 'a'), "--idempotency-key", kFs},
       "filesystem_key_invalid"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(joined(k.words));
    CoreHome core;
    auto r = filesystems(core, k.words);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.at({"error", "code"}), k.code);
    EXPECT_EQ(r.at({"error", "status"}), "400");
    EXPECT_TRUE(core.platform.requests().empty());
  }

  // Usage errors of the parser: nothing is sent either.
  CoreHome core;
  // One CoreHome serves all five usage errors, and the empty request list is checked once they
  // have all run.
  for (Words words : {Words{"stat", kFs}, Words{"stat", kFs, "/a", "--entry-id", kEntry},
                      Words{"show", "fs-1"}, Words{"ls", kFs, "--limit=-1"},
                      Words{"create", "n", "--key", "k"}}) {
    SCOPED_TRACE(joined(words));
    auto r = filesystems(core, words);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.at({"error", "code"}), "cli_usage_invalid");
  }
  EXPECT_TRUE(core.platform.requests().empty());
}

TEST(BranchFilesystems, CreateAndBindingsOnTheBranchAttachments) {
  // Each accepted key reaches the POST body. The braced upper-case idempotency key becomes the
  // lower-case request_id. The platform's answer gains meta.http_status 201, and the request
  // carries the session's bearer credential.
  const std::string good_keys[] = {"a", "a-b_1", std::string(120, 'z')};
  for (const auto& key : good_keys) {
    SCOPED_TRACE(key);
    CoreHome core;
    core.serve_session();
    core.platform.on("POST", attachment_path(), Answer::json(201, R"({"data":{"attachment":{}}})"));
    auto r = filesystems(core, {"create", "Manual audio", "--key", key, "--idempotency-key",
                                std::string("{") + kFsUpper + "}"});
    EXPECT_EQ(r.exit_code, 0) << r.text;
    EXPECT_EQ(r.text, "{\"data\":{\"attachment\":{}},\"meta\":{\"http_status\":201}}\n");
    auto requests = core.platform.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, R"({"key":")" + key + R"(","name":"Manual audio","request_id":")" +
                                    std::string(kFs) + R"("})");
    EXPECT_EQ(requests[1].header("authorization"), "Bearer tok-secret");
  }

  // The session's branch id is written in canonical form.
  CoreHome core;
  std::string upper = CoreIds::kBranch;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The session reports its branch id in upper case. The GET still has to hit the lower-case
  // attachment path registered here, and it sends an empty body.
  core.platform.on("GET", CoreHome::session_path(), session_with_branch_id(upper));
  core.platform.on("GET", attachment_path(), Answer::json(200, R"({"data":{"bindings":[]}})"));
  auto r = filesystems(core, {"bindings"});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(r.at({"data", "bindings"}), "[]");
  EXPECT_EQ(core.platform.requests().back().method, "GET");
  EXPECT_EQ(core.platform.requests().back().body, "");
}

TEST(BranchFilesystems, AttachmentPathNeedsABranchUuid) {
  CoreHome core;
  // Given the non-UUID branch id "b-1", both commands stop after the session lookup, with exit 6
  // and status "502".
  core.platform.on("GET", CoreHome::session_path(), session_with_branch_id("b-1"));
  for (Words words : {Words{"bindings"},
                      Words{"create", "n", "--key", "k", "--idempotency-key", kFs}}) {
    SCOPED_TRACE(joined(words));
    auto r = filesystems(core, words);
    EXPECT_EQ(r.exit_code, 6);
    EXPECT_EQ(r.at({"error", "code"}), "cli_session_response_invalid");
    EXPECT_EQ(r.at({"error", "message"}), "The selected session has an invalid branch UUID");
    EXPECT_EQ(r.at({"error", "status"}), "502");
  }
  for (const auto& request : core.platform.requests()) EXPECT_EQ(request.path, CoreHome::session_path());

  // Without "--session" nothing is sent.
  auto r = core.home.run({"branch", "filesystems", "bindings"});
  EXPECT_EQ(r.at({"error", "code"}), "cli_session_required");
}

TEST(BranchFilesystems, BareGroupPrintsItsHelpPage) {
  CoreHome core;
  // A bare group prints a page mentioning "filesystems", exits 0 and makes no request.
  auto r = core.home.run({"branch", "filesystems"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.text.find("filesystems"), std::string::npos);
  EXPECT_TRUE(core.platform.requests().empty());
}

}  // namespace
}  // namespace velmora::branch_filesystems_test
