/*
 * End-to-end checks of how an invocation loads its runtime and state before any command runs. Each
 * test builds a fresh Home, runs the CLI through it, then reads both the JSON envelope and the
 * state text left on disk. The tests cover when the base URL is stored, how profile names are
 * kept, which refusals happen before anything is stored, when standard input is read, and whether
 * concurrent processes sharing one state file all keep their profiles.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "core/state.hpp"
#include "support/child_process.hpp"
#include "support/invocation.hpp"

namespace velmora::runtime_test {
namespace {

using testing::Home;

// The command fails on the unsupported text output mode, yet the base URL must already be in the
// state file, so it is written while the runtime loads, before the command is dispatched. No
// --profile is given here, and meta reports prod.
TEST(RuntimeLoad, ExplicitBaseUrlIsStoredBeforeTheCommandRunsEvenWhenItFails) {
  Home home;
  auto r = home.run({"--base-url", "https://dev.example.invalid", "--output", "text", "auth", "status"});
  EXPECT_EQ(r.at({"error", "code"}), "output_format_unsupported");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.at({"error", "details"}), R"({"output":"text","supported":"ops machine"})");
  EXPECT_EQ(r.at({"meta", "client", "profile"}), "prod");
  // Unlike the refusals in FailuresAndTheirOrder, this run has a real invocation id, so it got
  // past parsing and runtime load before failing.
  EXPECT_NE(r.at({"meta", "client", "invocation_id"}), "parse-error");
  EXPECT_NE(home.state_text().find("\"base_url\": \"https://dev.example.invalid\""), std::string::npos);

  // The next invocation without "--base-url" uses the stored one.
  home.store_credential("prod");
  // An empty word list runs no command, which prints the status. A credential is stored first so
  // that status has something to report.
  auto status = home.run({});
  EXPECT_EQ(status.at({"data", "status", "base_url"}), "https://dev.example.invalid");
}

TEST(RuntimeLoad, NamesAreCheckedTrimmedButUsedAsTyped) {
  Home home;
  home.store_credential(" dev");
  auto r = home.run({"--profile", " dev", "--base-url", "https://x.example.invalid"});
  EXPECT_EQ(r.at({"data", "status", "profile"}), " dev");
  EXPECT_EQ(r.at({"meta", "client", "profile"}), " dev");
  // The state key keeps the leading space, so the name is stored exactly as typed and not trimmed.
  EXPECT_NE(home.state_text().find("\" dev\": {"), std::string::npos);
}

TEST(RuntimeLoad, FailuresAndTheirOrder) {
  struct Case {
    std::vector<std::string> words;
    std::string code;
    bool corrupt_state;
  };
  // Each case runs in its own Home, so no case sees state left by another. corrupt_state puts
  // unparsable text where the state file lives.
  const Case cases[] = {
      {{"--profile", "", "auth", "status"}, "profile_invalid", false},
      {{"--profile", "a b", "auth"}, "profile_invalid", false},
      {{"--session", "bad name!", "--base-url", "https://x.invalid", "auth"}, "session_invalid", false},
      // The state is read before the profile is judged.
      {{"--profile", "", "auth"}, "state_invalid", true},
      {{"--namespace-origin", "https://a.example", "auth"}, "namespace_selection_invalid", false},
  };
  for (const auto& c : cases) {
    Home home;
    if (c.corrupt_state) {
      std::filesystem::create_directories(home.state_dir());
      std::ofstream(home.state_file()) << "{not json";
    }
    auto r = home.run(c.words);
    EXPECT_EQ(r.at({"error", "code"}), c.code) << r.text;
    // Every one of these refusals happens before an invocation id is assigned and before any
    // request is sent, so meta carries parse-error and a sequence of 0.
    EXPECT_EQ(r.at({"meta", "client", "invocation_id"}), "parse-error");
    EXPECT_EQ(r.at({"meta", "client", "request_sequence"}), "0");
    // With corrupt_state the file still holds the bad text, so only the other cases can check that
    // the state stays empty.
    if (!c.corrupt_state) {
      // Nothing is stored when a name or the selection is refused.
      EXPECT_EQ(home.state_text(), "") << c.code;
    }
  }
}

TEST(RuntimeLoad, NoCommandPrintsTheStatus) {
  Home home;
  home.store_credential("prod");
  auto r = home.run({"--request-id", "abc"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.at({"data", "status"}),
            R"({"auth":"active","base_url":"https://api.velmora.run","bootstrap":null,)"
            R"("profile":"prod","session":null,"target":null})");
  EXPECT_EQ(r.at({"meta", "request_id"}), "abc");
  EXPECT_EQ(r.at({"meta", "client", "command_id"}), "root");
  // The stored token must not leak into any part of the printed envelope.
  EXPECT_EQ(r.text.find("tok-secret"), std::string::npos);
}

TEST(StandardInput, ReadOnlyWhenAnOptionNamesIt) {
  Home home;
  home.sys.stdin_text = "{}";
  home.run({"ops", "operation", "kinds"});
  // Even with text waiting on stdin, a command with no stdin option reads it zero times.
  EXPECT_EQ(home.sys.stdin_reads, 0);
  home.run({"ops", "operation", "enqueue", "--body-stdin"});
  EXPECT_EQ(home.sys.stdin_reads, 1);

  // stdin_error makes the fake system's next read fail. The failure maps to stdin_read_failed with
  // exit code 3, and the reason is passed through verbatim.
  home.sys.stdin_error = "Input/output error";
  auto failed = home.run({"ops", "operation", "enqueue", "--body-stdin"});
  EXPECT_EQ(failed.at({"error", "code"}), "stdin_read_failed");
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_EQ(failed.at({"error", "details", "reason"}), "Input/output error");
}

TEST(StandardInput, InvalidUtf8IsAReadFailure) {
  Home home;
  // The byte 0xFF never appears in valid UTF-8, so decoding fails and is reported the same way as
  // a failed read.
  home.sys.stdin_text = "\xff";
  auto r = home.run({"ops", "operation", "enqueue", "--body-stdin"});
  EXPECT_EQ(r.at({"error", "code"}), "stdin_read_failed");
}

// Many processes at once: each loads its runtime (storing its base URL), then is refused
// its output mode before anything is sent. Every profile keeps its base URL.
TEST(RuntimeLoad, ThirtyTwoProcessesEachStoreTheirBaseUrl) {
  test_support::TempDir dir;
  // All 32 children share this one state directory, so the final file is the product of concurrent
  // read-modify-write cycles. A lost update would drop a profile and fail the loop at the end.
  std::map<std::string, std::string> env{{"VELMORA_CLI_STATE_DIR", (dir / "state").string()},
                                         {"HOME", dir.path().string()},
                                         {"VELMORA_CLI_NO_BROWSER", "1"}};
  std::vector<pid_t> children;
  for (int i = 0; i < 32; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      testing::ChildOptions o;
      o.env = env;
      std::string p = "p" + std::to_string(i);
      o.args = {"--profile", p, "--base-url", "https://" + p + ".example.invalid", "--output",
                "text", "auth", "status"};
      auto result = testing::run_velmora(o);
      // _exit ends the child without running the parent's gtest teardown or atexit handlers.
      // Status 0 means the child was refused on its output mode with exit code 2, which happens
      // only after its runtime loaded.
      _exit(result.exit_code == 2 && result.stdout_text.find("output_format_unsupported") !=
                                         std::string::npos
                ? 0
                : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::ifstream in(dir / "state" / "state.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file must still parse after 32 concurrent writers, and each p0..p31 profile must hold its
  // own base URL.
  auto parsed = state::parse_state(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  for (int i = 0; i < 32; ++i) {
    std::string p = "p" + std::to_string(i);
    const auto* profile = parsed->profile(p);
    ASSERT_NE(profile, nullptr) << p;
    EXPECT_EQ(profile->base_url, "https://" + p + ".example.invalid");
  }
}

}  // namespace
}  // namespace velmora::runtime_test
