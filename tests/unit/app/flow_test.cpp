/*
 * Runs the whole command line through run_with_args against a FakeSystem, then checks the JSON
 * document it prints and the exit code mapped from its exit kind. run puts the program name first,
 * expects the output to end with a closing brace and a newline, and parses it. text_at walks a key
 * path through that document for the assertions.
 */
#include "app/flow.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "support/fake_system.hpp"
#include "support/temp_dir.hpp"

namespace velmora::flow::flow_test {
namespace {

struct Outcome {
  json::Value document;
  int exit_code;
};

// If the output does not parse, the document is an empty json::Value, so later text_at lookups
// give "<absent>" rather than dereferencing nothing.
Outcome run(std::vector<std::string> words, testing::FakeSystem& sys) {
  words.insert(words.begin(), "velmora");
  auto out = run_with_args(words, sys);
  const std::string text = out.whole();
  EXPECT_TRUE(text.ends_with("}\n")) << text;
  auto doc = json::parse(text);
  EXPECT_TRUE(doc.has_value()) << text;
  return {doc ? *doc : json::Value(), error::exit_code(out.exit_kind)};
}

// Returns "<absent>" at the first missing key. A string comes back unquoted and any other value as
// compact JSON, so the numeric status 400 reads as "400".
std::string text_at(const json::Value& v, std::initializer_list<std::string_view> path) {
  const json::Value* at = &v;
  for (auto key : path) {
    at = at->find(key);
    if (!at) return "<absent>";
  }
  return at->is_string() ? at->as_string() : json::write_compact(*at);
}

TEST(Flow, RefusedCommandLineIsAUsageErrorWithExitCode2) {
  testing::FakeSystem sys;
  auto [doc, code] = run({"session", "create", "x", "--space",
                          "0190a3f2-1c2b-7d4e-8f60-123456789abc", "--org", "a", "--request-id",
                          "req-1"},
                         sys);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(text_at(doc, {"error", "code"}), "cli_usage_invalid");
  EXPECT_EQ(text_at(doc, {"error", "message"}), "CLI arguments are invalid");
  EXPECT_EQ(text_at(doc, {"error", "status"}), "400");
  EXPECT_EQ(text_at(doc, {"error", "details", "kind"}), "argument_conflict");
  EXPECT_NE(text_at(doc, {"error", "details", "reason"}).find("Usage: velmora session create"),
            std::string::npos);
  EXPECT_EQ(text_at(doc, {"meta", "request_id"}), "req-1");
  EXPECT_EQ(text_at(doc, {"meta", "client", "command_id"}), "unknown");
  // The command line is refused without reading standard input, so the fake counts no reads.
  EXPECT_EQ(sys.stdin_reads, 0);
}

TEST(Flow, ParsedCommandIsNotImplementedYet) {
  testing::FakeSystem sys;
  test_support::TempDir dir;
  // Points the state directory at a temporary directory, so the run keeps its state apart from any
  // real location.
  sys.env_vars["VELMORA_CLI_STATE_DIR"] = dir.path().string();
  auto [doc, code] = run({"--profile", "dev", "tenancy", "org"}, sys);
  EXPECT_EQ(code, 69);
  EXPECT_EQ(text_at(doc, {"error", "code"}), "command_not_implemented");
  EXPECT_EQ(text_at(doc, {"error", "details", "command"}), "tenancy.org");
}

}  // namespace
}  // namespace velmora::flow::flow_test
