/*
 * Runs whole knowledge invocations through a temporary home against a fake platform and checks
 * both what is sent and what is printed. The Knowledge fixture stores a credential before each
 * test, and its knowledge helper prefixes the command word and checks that the token never shows
 * up in the output. Each Sent entry lists the one request the platform must see for a command,
 * which the first test compares field by field. The later tests use a signed-out home to show that
 * bad input fails with its code and exit class before any request or sign-in. They also show that
 * platform error answers pass through unchanged, and that bare groups print the help page.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_platform.hpp"
#include "support/invocation.hpp"
#include "support/words.hpp"

// Whole `knowledge` invocations against the fake platform: every request's method, path,
// query and body, the local checks that send nothing and start no sign-in, and the answers
// passed through with their exit classes.
namespace velmora::knowledge_test {
namespace {

using testing::Answer;
using testing::FakePlatform;
using testing::Home;
using testing::joined;
using testing::Words;

// Every command in the first test is answered with this body; the printed output adds
// meta.http_status to it.
constexpr const char* kOk = R"({"data":{"ok":true}})";

class Knowledge : public ::testing::Test {
 protected:
  FakePlatform platform;
  Home home;

  void SetUp() override { home.store_credential("prod", platform.base_url(), "tok-secret"); }

  testing::Run knowledge(Words words) {
    words.insert(words.begin(), "knowledge");
    auto r = home.run(std::move(words));
    // Every run, success or error, must keep the stored token out of the printed text.
    EXPECT_EQ(r.text.find("tok-secret"), std::string::npos);
    return r;
  }

  std::string file(const std::string& name, const std::string& bytes) {
    auto path = home.dir / name;
    // Written in binary mode so the file holds exactly the given bytes.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
};

struct Sent {
  Words words;
  const char* method;
  const char* path;
  const char* query;  // raw, "" for none
  const char* body;   // compact, "-" for none
  const char* command_id;
  // Only the --body-stdin case feeds stdin; every other case leaves it empty.
  std::string stdin_text = "";
};

TEST_F(Knowledge, EachCommandSendsItsOneRequest) {
  const std::string body_file = file("body.json", R"({"title":"T","key":"k"})");
  // Expected queries list their parameters sorted by name whatever the option order, with
  // surrounding spaces trimmed and inner spaces as plus; for example " t " becomes type=t. Path
  // keys are percent-encoded, a space as %20 and a slash as %2F. Expected bodies have whitespace
  // removed and keys in sorted order, so {"b":1,"a":[true]} arrives as {"a":[true],"b":1}.
  // Traverse sends depth=1 when no depth is given.
  const Sent cases[] = {
      {{"types"}, "GET", "/api/platform/knowledge/types", "", "-", "knowledge.types"},
      {{"search"}, "GET", "/api/platform/knowledge/search", "", "-", "knowledge.search"},
      {{"search", " policy ", "--tag", "security", "--limit", "5"}, "GET",
       "/api/platform/knowledge/search", "limit=5&q=policy&tag=security", "-", "knowledge.search"},
      {{"search", "attendance workflow", "--type", " t ", "--visibility", "public", "--audience",
        "dev", "--limit", "100"},
       "GET", "/api/platform/knowledge/search",
       "audience=dev&limit=100&q=attendance+workflow&type=t&visibility=public", "-",
       "knowledge.search"},
      {{"show", "a/b c"}, "GET", "/api/platform/knowledge/entities/a%2Fb%20c", "", "-",
       "knowledge.show"},
      {{"show", "velmora.knowledge.example"}, "GET",
       "/api/platform/knowledge/entities/velmora.knowledge.example", "", "-", "knowledge.show"},
      {{"show", "\xC3\xA9"}, "GET", "/api/platform/knowledge/entities/%C3%A9", "", "-",
       "knowledge.show"},
      {{"relationships", "E"}, "GET", "/api/platform/knowledge/entities/E/relationships", "", "-",
       "knowledge.relationships"},
      {{"traverse", "E"}, "GET", "/api/platform/knowledge/entities/E/traverse", "depth=1", "-",
       "knowledge.traverse"},
      {{"traverse", "E", "--depth", "0"}, "GET", "/api/platform/knowledge/entities/E/traverse",
       "depth=0", "-", "knowledge.traverse"},
      {{"entity", "create", "--body-json", R"({"b":1,"a":[true]})"}, "POST",
       "/api/platform/knowledge/entities", "", R"({"a":[true],"b":1})", "knowledge.entity.create"},
      {{"entity", "update", "K", "--body-file", body_file}, "PATCH",
       "/api/platform/knowledge/entities/K", "", R"({"key":"k","title":"T"})",
       "knowledge.entity.update"},
      {{"entity", "upsert", "K", "--body-stdin"}, "PUT", "/api/platform/knowledge/entities/K", "",
       R"({"x":1})", "knowledge.entity.upsert", R"({ "x": 1 })"},
      {{"content", "upsert", "E", "A", "C", "--body-json", "{}"}, "PUT",
       "/api/platform/knowledge/entities/E/contents/A/C", "", "{}", "knowledge.content.upsert"},
      {{"content", "delete", "E", "A", "C"}, "DELETE",
       "/api/platform/knowledge/entities/E/contents/A/C", "", "-", "knowledge.content.delete"},
      {{"relationship", "create", "--body-json", R"({"from":"a","to":"b"})"}, "POST",
       "/api/platform/knowledge/relationships", "", R"({"from":"a","to":"b"})",
       "knowledge.relationship.create"},
      {{"relationship", "delete", "42"}, "DELETE", "/api/platform/knowledge/relationships/42", "",
       "-", "knowledge.relationship.delete"},
      {{"source-anchor", "upsert", "E", "src/a.ts", "--body-json", R"({"line":3})"}, "PUT",
       "/api/platform/knowledge/entities/E/source-anchors/src%2Fa.ts", "", R"({"line":3})",
       "knowledge.source_anchor.upsert"},
      {{"source-anchor", "delete", "E", "N"}, "DELETE",
       "/api/platform/knowledge/entities/E/source-anchors/N", "", "-",
       "knowledge.source_anchor.delete"},
  };
  for (const auto& c : cases) {
    // Each case registers its own answer before it runs.
    platform.on_once(c.method, c.path, Answer::json(200, kOk));
    // Reset on every pass so that only the stdin case sees input.
    home.sys.stdin_text = c.stdin_text;
    auto r = knowledge(c.words);
    EXPECT_EQ(r.exit_code, 0) << joined(c.words) << r.text;
    EXPECT_EQ(r.text, R"({"data":{"ok":true},"meta":{"http_status":200}})" "\n") << joined(c.words);
    auto sent = platform.only_request();
    EXPECT_EQ(sent.method, c.method) << joined(c.words);
    EXPECT_EQ(sent.path, c.path) << joined(c.words);
    EXPECT_EQ(sent.query, c.query) << joined(c.words);
    // A '?' appears in the raw target only when a query is expected, so an empty query must not
    // leave a bare '?' behind.
    EXPECT_EQ(sent.target.find('?') != std::string::npos, *c.query != '\0') << joined(c.words);
    EXPECT_EQ(sent.compact_body(), c.body) << joined(c.words);
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-secret");
    EXPECT_EQ(sent.header("x-velmora-client-command-id"), c.command_id) << joined(c.words);
    EXPECT_TRUE(platform.unexpected().empty()) << joined(c.words);
    // Cleared so that only_request in the next case sees that case's request alone.
    platform.clear_requests();
  }
}

TEST_F(Knowledge, BadInputIsRefusedBeforeSignInOrRequest) {
  struct Refused {
    Words words;
    const char* code;
    int exit_code;
    const char* field = nullptr;
  };
  // Exit 2 marks a refused argument and exit 3 a malformed or unreadable JSON input. Where field
  // is given, it names the offending part.
  const Refused cases[] = {
      {{"search", "   "}, "knowledge_filter_invalid", 2, "q"},
      {{"search", "x", "--type", ""}, "knowledge_filter_invalid", 2, "type"},
      {{"search", "--audience", "\t"}, "knowledge_filter_invalid", 2, "audience"},
      // A filter error wins over a limit error: the options are checked in their order.
      {{"search", "--tag", "", "--limit", "500"}, "knowledge_filter_invalid", 2, "tag"},
      {{"search", "--limit", "0"}, "knowledge_limit_invalid", 2, "limit"},
      {{"search", "--limit", "101"}, "knowledge_limit_invalid", 2, "limit"},
      {{"entity", "create"}, "knowledge_body_required", 2},
      {{"relationship", "create", "--body-json", "[1]"}, "knowledge_body_invalid", 2},
      {{"entity", "create", "--body-json", "{"}, "json_input_invalid", 3},
      {{"entity", "upsert", "K", "--body-file", "/nonexistent/b.json"}, "json_input_read_failed", 3},
      {{"source-anchor", "upsert", "E", "A"}, "knowledge_body_required", 2},
      // An empty key of a write or delete would address another resource.
      // Reads too: an empty entity key would read the entity list, or another path of it.
      {{"show", ""}, "knowledge_key_invalid", 2, "entity_key"},
      {{"relationships", ""}, "knowledge_key_invalid", 2, "entity_key"},
      {{"traverse", "", "--depth", "2"}, "knowledge_key_invalid", 2, "entity_key"},
      {{"entity", "update", "", "--body-json", "{}"}, "knowledge_key_invalid", 2, "entity_key"},
      {{"entity", "upsert", ""}, "knowledge_key_invalid", 2, "entity_key"},
      {{"content", "upsert", "E", "", "C", "--body-json", "{}"}, "knowledge_key_invalid", 2,
       "audience"},
      {{"content", "delete", "E", "A", ""}, "knowledge_key_invalid", 2, "content_key"},
      {{"relationship", "delete", ""}, "knowledge_key_invalid", 2, "relationship_id"},
      {{"source-anchor", "delete", "", "N"}, "knowledge_key_invalid", 2, "entity_key"},
      {{"source-anchor", "upsert", "E", "", "--body-json", "{}"}, "knowledge_key_invalid", 2,
       "anchor_key"},
  };
  Home signed_out;  // no credential: a check that came late would start a browser sign-in
  for (const auto& c : cases) {
    // --base-url points the signed-out home at the fake, so any stray request would be recorded
    // and caught below.
    Words words{"--base-url", platform.base_url(), "knowledge"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    auto r = signed_out.run(words);
    EXPECT_EQ(r.at({"error", "code"}), c.code) << joined(c.words) << r.text;
    EXPECT_EQ(r.exit_code, c.exit_code) << joined(c.words);
    if (c.field) { EXPECT_EQ(r.at({"error", "details", "field"}), c.field) << joined(c.words); }
  }
  // No case reached the platform or raised a notice, which shows each check ran before sign-in.
  EXPECT_TRUE(platform.requests().empty());
  EXPECT_TRUE(signed_out.sys.notices.empty());

  // The signed-in fixture must refuse the same input, and its messages and reasons are checked
  // here.
  auto required = knowledge({"entity", "create"});
  EXPECT_EQ(required.at({"error", "message"}), "Knowledge writes require a JSON object body");
  EXPECT_EQ(required.at({"error", "details", "reason"}),
            "provide --body-json, --body-file, or --body-stdin");
  auto limit = knowledge({"search", "--limit", "0"});
  // The allowed range is 1 to 100 inclusive: 0 and 101 fail here, while 5 and 100 pass in the
  // first test.
  EXPECT_EQ(limit.at({"error", "details", "reason"}), "must be between 1 and 100");
}

TEST_F(Knowledge, AnswersPassThroughWithTheirExitClass) {
  platform.on("GET", "/api/platform/knowledge/entities/missing",
              Answer::json(404, R"({"error":{"code":"not_found"}})"));
  platform.on("GET", "/api/platform/knowledge/entities/secret",
              Answer::json(403, R"({"error":{"code":"forbidden"}})"));
  auto missing = knowledge({"show", "missing"});
  // A 404 maps to exit 6 and a 403 to exit 4. The platform's error body is printed unchanged with
  // meta.http_status added.
  EXPECT_EQ(missing.exit_code, 6);
  EXPECT_EQ(missing.text, R"({"error":{"code":"not_found"},"meta":{"http_status":404}})" "\n");
  EXPECT_EQ(knowledge({"show", "secret"}).exit_code, 4);
}

TEST_F(Knowledge, GroupsAlonePrintTheKnowledgePage) {
  // Stdin holds text so that any read would be counted; printing a group page must leave the count
  // at zero.
  home.sys.stdin_text = "never read";
  for (const Words& words : {Words{}, Words{"entity"}, Words{"content"}, Words{"relationship"},
                             Words{"source-anchor"}}) {
    auto r = knowledge(words);
    EXPECT_EQ(r.exit_code, 0) << joined(words);
    EXPECT_TRUE(r.text.starts_with("# velmora knowledge\n")) << r.text.substr(0, 60);
  }
  EXPECT_EQ(home.sys.stdin_reads, 0);
  EXPECT_TRUE(platform.requests().empty());
}

}  // namespace
}  // namespace velmora::knowledge_test
