/*
 * Checks whole ops machine invocations against the fake platform, signed in through a stored
 * credential for profile prod. Answers pass through as JSON with sorted keys and an added
 * meta.http_status; --output text, placed before or after the command, turns a 2xx answer into a
 * table or storage report. Other statuses, local argument errors and the other commands tried keep
 * to JSON or refuse text output, and none of the refusals sends a request.
 */
#include <gtest/gtest.h>

#include "support/fake_platform.hpp"
#include "support/invocation.hpp"
#include "support/words.hpp"

// Whole `ops machine` invocations: JSON passed through by default, text tables with
// "--output text" for successful answers only, and "--output text" refused elsewhere.
namespace velmora::ops_machine_test {
namespace {

using testing::Answer;
using testing::FakePlatform;
using testing::Home;
using testing::joined;
using testing::Words;

// One machine with only a CPU ratio: memory and storage are absent, which the text table prints as
// '- / -'.
constexpr const char* kList = R"({"data":{"machines":[{"key":"rk7","name":"Rack 7","cpu":{"busy_ratio":0.5}}]},"meta":{"x":1}})";

class MachineCommands : public ::testing::Test {
 protected:
  FakePlatform platform;
  Home home;

  void SetUp() override { home.store_credential("prod", platform.base_url(), "tok-secret"); }
};

TEST_F(MachineCommands, JsonByDefaultAndTablesInTextMode) {
  platform.on("GET", "/api/platform/machines", Answer::json(200, kList));
  auto r = home.run({"ops", "machine", "list"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.at({"meta", "http_status"}), "200");
  // Keys inside each machine come out sorted, unlike their order in kList.
  EXPECT_EQ(r.at({"data", "machines"}), R"([{"cpu":{"busy_ratio":0.5},"key":"rk7","name":"Rack 7"}])");

  // --output text works as a global flag in front of the command and as a trailing option.
  for (const Words& line : {Words{"ops", "machine", "list", "--output", "text"},
                            Words{"--output", "text", "ops", "machine", "list"}}) {
    r = home.run(line);
    EXPECT_EQ(r.exit_code, 0) << joined(line);
    // busy_ratio 0.5 prints as 50.0%; each missing metric and the empty warnings column show '-'.
    EXPECT_EQ(r.text,
              "KEY  NAME    CPU BUSY  MEMORY USED / TOTAL  STORAGE USED / RAW  WARNINGS\n"
              "rk7  Rack 7  50.0%     - / -                - / -               -\n");
  }
  // The last recorded request belongs to the last run; each run carries the list command id and
  // the stored bearer.
  auto sent = platform.requests().back();
  EXPECT_EQ(sent.header("x-velmora-client-command-id"), "ops.machine.list");
  EXPECT_EQ(sent.header("authorization"), "Bearer tok-secret");
}

TEST_F(MachineCommands, UnsuccessfulAnswersAndErrorsStayJsonInTextMode) {
  platform.on("GET", "/api/platform/machines/gone", Answer::json(404, R"({"error":{"code":"machine_not_found"}})"));
  platform.on("GET", "/api/platform/machines/k1", Answer::json(403, R"({"error":{"code":"forbidden"}})"));
  // A 302 counts as success for the exit code but is printed as JSON, not as a table.
  platform.on("GET", "/api/platform/machines/k2", Answer::json(302, R"({"data":{"machine":{}}})"));
  auto r = home.run({"ops", "machine", "show", "gone", "--output", "text"});
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_EQ(r.at({"error", "code"}), "machine_not_found");
  EXPECT_EQ(r.at({"meta", "http_status"}), "404");
  // The padded key reaches the k1 route, whose 403 gives exit 4.
  r = home.run({"ops", "machine", "show", " k1 ", "--output", "text"});
  EXPECT_EQ(r.exit_code, 4);
  r = home.run({"ops", "machine", "show", "k2", "--output", "text"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.at({"meta", "http_status"}), "302");

  platform.clear_requests();
  // '.', '..' and a blank key are refused locally for show and storage alike, with exit 2 and
  // before any request.
  for (const Words& words : {Words{"show", "."}, Words{"storage", ".."}, Words{"show", "   "}}) {
    r = home.run({"ops", "machine", words[0], words[1], "--output", "text"});
    EXPECT_EQ(r.exit_code, 2) << joined(words);
    EXPECT_EQ(r.at({"error", "code"}), "machine_argument_invalid");
  }
  // Depth must be a non-negative count below 4294967296 (2^32); both edges are usage errors.
  for (const char* depth : {"-1", "4294967296"})
    EXPECT_EQ(home.run({"ops", "machine", "storage", "k1", "--depth", depth}).at({"error", "code"}), "cli_usage_invalid");
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(MachineCommands, StorageDepthAndEscapedKeys) {
  // The key a/b is sent as one escaped path segment, a%2Fb.
  platform.on("GET", "/api/platform/machines/a%2Fb/storage",
              Answer::json(200, R"({"data":{"observed_at":"t","tree":null}})"));
  auto r = home.run({"ops", "machine", "storage", "a/b", "--depth", "0", "--output", "text"});
  EXPECT_EQ(r.exit_code, 0);
  // A null tree still renders the heading, an empty node table and a Findings section reading
  // None.
  EXPECT_EQ(r.text, "Storage, observed t\n\nNODE  KIND  USED / CAPACITY\n\nFindings\n  None.\n");
  EXPECT_EQ(platform.only_request().query, "depth=0");
  platform.clear_requests();
  // Without --depth no query string is sent, so the depth=0 above was sent only because it was
  // given.
  home.run({"ops", "machine", "storage", "a/b"});
  EXPECT_EQ(platform.only_request().query, "");
}

TEST_F(MachineCommands, TextOutputIsRefusedElsewhere) {
  // Two other commands and a bare global --output text refuse text output with exit 2 and send
  // nothing.
  for (const Words& line : {Words{"tenancy", "org", "list", "--output", "text"},
                            Words{"ops", "operation", "list", "--output", "text"}, Words{"--output", "text"}}) {
    auto r = home.run(line);
    EXPECT_EQ(r.exit_code, 2) << joined(line);
    EXPECT_EQ(r.at({"error", "code"}), "output_format_unsupported") << joined(line);
  }
  EXPECT_TRUE(platform.requests().empty());
}

}  // namespace
}  // namespace velmora::ops_machine_test
