/*
 * Drives whole `cli api request` invocations against a fake platform, then checks both the printed
 * output and the request the platform recorded. Each test registers answers with `platform.on`,
 * runs the command, and then inspects `only_request` or `requests`. The exit codes asserted here
 * are: 0 for success, 2 for local usage errors, 3 for JSON input problems, 4 for an authentication
 * refusal, 6 for other platform errors, and 69 for a group typed without its verb.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_platform.hpp"
#include "support/invocation.hpp"
#include "support/words.hpp"

// Whole `cli api request` invocations: checks before sign-in, the checked pass-through and
// its exit classes.
namespace velmora::api_test {
namespace {

using testing::Answer;
using testing::FakePlatform;
using testing::Home;
using testing::joined;
using testing::Words;

// Each test gets a fresh fake platform and home. SetUp stores a credential for profile "prod"
// pointing at that platform, so runs through `api` are signed in, while tests that must not be
// signed in build a `Home` of their own.
class ApiRequests : public ::testing::Test {
 protected:
  FakePlatform platform;
  Home home;

  void SetUp() override { home.store_credential("prod", platform.base_url(), "tok-secret"); }
  // Prepends "cli api request" to the words. The expectation on the token string runs on every
  // call, so each test here also checks that the stored token never appears in the output.
  testing::Run api(const Words& words) {
    Words line{"cli", "api", "request"};
    line.insert(line.end(), words.begin(), words.end());
    auto r = home.run(line);
    EXPECT_EQ(r.text.find("tok-secret"), std::string::npos);
    return r;
  }
};

TEST_F(ApiRequests, SendsTheCheckedRequest) {
  platform.on("POST", "/api/things", Answer::json(201, R"({"data":{"id":1},"meta":"x"})"));
  // The method and path carry spaces and the method is lower case, yet the POST route matches. The
  // query object shows that null members are dropped, booleans are written as words, and an array
  // repeats its key per element (tag=a&tag=b). The two X-Trace headers differ only in case and
  // collapse to the last one.
  auto r = api({" post ", " /api/things ", "--body-json", "[1,2]", "--query-json",
                R"({"limit":20,"non_terminal":true,"skip":null,"tag":["a","b"]})", "--header", "X-Trace: one",
                "--header", "x-trace:two"});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  // The platform's own "meta" member is replaced by one holding the HTTP status, while "data"
  // passes through as it came.
  EXPECT_EQ(r.text, "{\"data\":{\"id\":1},\"meta\":{\"http_status\":201}}\n");
  auto sent = platform.only_request();
  EXPECT_EQ(sent.query, "limit=20&non_terminal=true&tag=a&tag=b");
  EXPECT_EQ(sent.body, "[1,2]");
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(sent.header_count("x-trace"), 1u);
  EXPECT_EQ(sent.header("x-trace"), "two");
  EXPECT_EQ(sent.header("authorization"), "Bearer tok-secret");
  EXPECT_EQ(sent.header("x-velmora-client-command-id"), "cli.api.request");
}

TEST_F(ApiRequests, BodyFromStandardInputAndTheUsersContentType) {
  platform.on("PUT", "/api/x", Answer::json(200, R"({"data":{}})"));
  // Standard input is read exactly once and the body is sent as read, keeping 1.50 as written. The
  // user's Content-Type replaces the default application/json.
  home.sys.stdin_text = R"({"a":1.50})";
  auto r = api({"PUT", "/api/x", "--body-stdin", "--header", "Content-Type: application/merge-patch+json"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(home.sys.stdin_reads, 1);
  auto sent = platform.only_request();
  EXPECT_EQ(sent.body, R"({"a":1.50})");
  EXPECT_EQ(sent.header("content-type"), "application/merge-patch+json");
}

// A body file is sent as its compact form with members in key order and the last of a
// repeated key kept; a faulty one is refused with its position before anything is sent.
TEST_F(ApiRequests, ABodyFileIsSentCompactOrRefusedWhereItIsWrong) {
  platform.on("POST", "/api/x", Answer::json(200, R"({"data":{}})"));
  const auto good = home.dir / "good.json";
  // Of the two "a" members the later object wins, with its keys reordered to b then y, and 2.50
  // keeps its written form.
  std::ofstream(good) << "{\n  \"z\": [1, 2.50],\n  \"a\": \"\\u00e9\\/\",\n  \"a\": {\"y\": 1, \"b\": null}\n}\n";
  auto r = api({"POST", "/api/x", "--body-file", good.string()});
  EXPECT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(platform.only_request().body, R"({"a":{"b":null,"y":1},"z":[1,2.50]})");

  const auto bad = home.dir / "bad.json";
  // The third line is `  "b" 2`: columns 1–2 are spaces, 3–5 are "b", 6 is a space, and column 7
  // holds the 2 where the colon was expected.
  std::ofstream(bad) << "{\n  \"a\": 1,\n  \"b\" 2\n}\n";
  r = api({"POST", "/api/x", "--body-file", bad.string()});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.at({"error", "code"}), "json_input_invalid");
  EXPECT_EQ(r.at({"error", "details", "reason"}), "expected ':' at line 3 column 7");
  // Still one request, the one from the good file, so the faulty file never reached the platform.
  EXPECT_EQ(platform.requests().size(), 1u);
}

TEST_F(ApiRequests, AnswersAndTheirExitClasses) {
  // The answers cover an error status, an authentication refusal, a bare JSON array, an empty 204,
  // and two 302 redirects, one empty and one with a body.
  platform.on("GET", "/api/a", Answer::json(404, R"({"error":{"code":"nope"}})"));
  platform.on("GET", "/api/b", Answer::json(401, R"({"error":{"code":"auth"}})"));
  platform.on("GET", "/api/c", Answer::json(200, "[1, 2]"));
  platform.on("GET", "/api/d", Answer::empty(204));
  platform.on("GET", "/api/e", Answer{302, "", "application/json", {{"location", "/api/a"}}});
  platform.on("GET", "/api/f", Answer{302, R"({"data":1})", "application/json", {{"location", "/api/a"}}});

  auto r = api({"GET", "/api/a"});
  // A 404 exits 6, and its status still appears under meta.
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_EQ(r.at({"meta", "http_status"}), "404");
  EXPECT_EQ(api({"GET", "/api/b"}).exit_code, 4);
  r = api({"GET", "/api/c"});
  EXPECT_EQ(r.exit_code, 0);
  // A non-object JSON answer is printed as received, its spacing kept.
  EXPECT_EQ(r.text, "[1, 2]\n");
  r = api({"GET", "/api/d"});
  // An answer without a body is an error even for a 2xx status, and it is reported with the status
  // it came with.
  EXPECT_EQ(r.at({"error", "code"}), "api_response_empty");
  EXPECT_EQ(r.at({"error", "status"}), "204");
  r = api({"GET", "/api/e"});
  EXPECT_EQ(r.at({"error", "code"}), "api_response_empty");
  EXPECT_EQ(r.at({"error", "status"}), "302");
  // A redirect that carries a body is printed like any other answer and exits 0.
  EXPECT_EQ(api({"GET", "/api/f"}).exit_code, 0);
  EXPECT_EQ(platform.count("GET", "/api/a"), 1u);  // the redirects were not followed
}

TEST_F(ApiRequests, LocalChecksComeBeforeSignIn) {
  // This home has no stored credential, so if any check passed the run would move on to signing
  // in, which the notices and spawns checks after the loop would catch.
  Home bare;
  struct Case {
    Words words;
    const char* code;
    int exit_code;
  };
  // Usage errors exit 2, while unparsable JSON and an unreadable file exit 3. A query that parses
  // but is not an object counts as a usage error, and so does a method containing a space.
  const Case cases[] = {
      {{"GET", "api/me"}, "api_path_invalid", 2},
      {{"GET", "//evil/x"}, "api_path_invalid", 2},
      {{"HEAD", "/api/me"}, "http_method_unsupported", 2},
      {{"G T", "/api/me"}, "http_method_invalid", 2},
      {{"GET", "/api/me", "--query-json", "[]"}, "query_json_invalid", 2},
      {{"GET", "/api/me", "--query-json", "{"}, "json_input_invalid", 3},
      {{"POST", "/api/me", "--body-file", "/nonexistent/b.json"}, "json_input_read_failed", 3},
      {{"GET", "/api/me", "--header", "Authorization: x"}, "header_reserved", 2},
      {{"GET", "/api/me", "--header", "nocolon"}, "header_invalid", 2},
      {{"GET", "/api/me", "--body-json", "{}", "--body-stdin"}, "cli_usage_invalid", 2},
      {{"GET"}, "cli_usage_invalid", 2},
  };
  for (const auto& c : cases) {
    Words line{"--base-url", platform.base_url(), "cli", "api", "request"};
    line.insert(line.end(), c.words.begin(), c.words.end());
    auto r = bare.run(line);
    EXPECT_EQ(r.at({"error", "code"}), c.code) << joined(c.words);
    EXPECT_EQ(r.exit_code, c.exit_code) << joined(c.words);
  }
  // No case reached the platform, printed a sign-in prompt or launched a browser.
  EXPECT_TRUE(platform.requests().empty());
  EXPECT_TRUE(bare.sys.notices.empty());
  EXPECT_TRUE(bare.sys.spawns.empty());
}

TEST_F(ApiRequests, TheBareGroupIsNotImplemented) {
  // `cli api` without `request` exits 69, names the group in the error details, and contacts
  // nothing.
  auto r = home.run({"cli", "api"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_EQ(r.at({"error", "details", "command"}), "api");
  EXPECT_TRUE(platform.requests().empty());
}

}  // namespace
}  // namespace velmora::api_test
