#include <grp.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "support/child_process.hpp"
#include "support/fake_platform.hpp"
#include "support/invocation.hpp"

// A state folder that holds "state.json" but cannot receive "state.lock" (a read-only mount, a
// folder of its owner without write permission): a command that only reads goes on without
// the lock, and one that must write fails naming the folder. The real program runs in a child
// confined the way a user meets such a folder.
namespace velmora::state_access_test {
namespace {

namespace fs = std::filesystem;

constexpr std::pair<uid_t, gid_t> kNobody{65534, 65534};

// Everything under `root`, `root` included, given to the user.
void give_to(const fs::path& root, std::pair<uid_t, gid_t> user) {
  ASSERT_EQ(::lchown(root.c_str(), user.first, user.second), 0) << root;
  for (const auto& e : fs::recursive_directory_iterator(root))
    ASSERT_EQ(::lchown(e.path().c_str(), user.first, user.second), 0) << e.path();
}

// Whether the user may search `dir` and every folder above it: asked of a child that becomes
// the user, which weighs modes, ACLs and mounts as the program run as that user will.
bool reachable_by(const fs::path& dir, std::pair<uid_t, gid_t> user) {
  const char* path = dir.c_str();
  pid_t pid = ::fork();
  if (pid == 0) {
    bool reached = ::setgroups(0, nullptr) == 0 && ::setgid(user.second) == 0 && ::setuid(user.first) == 0 &&
                   ::access(path, X_OK) == 0;
    ::_exit(reached ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a command that must write and one that only reads against a state folder holding
// "state.json" and no "state.lock", in a home made under `parent`, after `confine` made the
// folder unwritable for the child (on its options); skipped where the system does not let the
// test confine it.
void readers_go_on_and_writers_fail(
    const fs::path& parent, const std::function<void(testing::Home&, testing::ChildOptions&)>& confine) {
  testing::FakePlatform platform;
  testing::Home home(parent);
  home.store_credential("prod", platform.base_url());
  fs::remove(home.state_dir() / "state.lock");
  const std::string state_before = home.state_text();

  testing::ChildOptions options;
  options.env = {{"VELMORA_CLI_STATE_DIR", home.state_dir().string()},
                 {"HOME", (home.dir / "home").string()},
                 {"VELMORA_CLI_NO_BROWSER", "1"}};
  confine(home, options);
  struct Reopen {
    fs::path dir;
    ~Reopen() { ::chmod(dir.c_str(), 0700); }  // so that the home can be removed
  } reopen{home.state_dir()};

  // A command that must write: it stores the base URL it was given.
  options.args = {"--base-url", platform.base_url() + "/", "session", "list"};
  auto writer = testing::run_velmora(options);
  if (writer.confinement_refused) GTEST_SKIP() << "the system does not let this test confine a child";
  EXPECT_EQ(writer.exit_code, 3) << writer.stdout_text << writer.stderr_text;  // a state problem
  auto error = json::parse(writer.stdout_text);
  ASSERT_TRUE(error.has_value()) << writer.stdout_text;
  const json::Value* code = json::pointer(*error, "/error/code");
  const json::Value* directory = json::pointer(*error, "/error/details/directory");
  const json::Value* lock = json::pointer(*error, "/error/details/path");
  ASSERT_TRUE(code && directory && lock) << writer.stdout_text;
  EXPECT_EQ(code->as_string(), "state_lock_open_failed");
  EXPECT_EQ(json::write_compact(*directory), json::quote(home.state_dir().string()));
  EXPECT_EQ(json::write_compact(*lock), json::quote((home.state_dir() / "state.lock").string()));
  EXPECT_TRUE(platform.requests().empty());

  // A command that only reads.
  platform.on("GET", "/api/cli/sessions", testing::Answer::json(200, R"({"data":{"sessions":[]}})"));
  options.args = {"session", "list"};
  auto reader = testing::run_velmora(options);
  EXPECT_EQ(reader.exit_code, 0) << reader.stdout_text << reader.stderr_text;
  EXPECT_NE(reader.stdout_text.find(R"("sessions":[])"), std::string::npos) << reader.stdout_text;
  EXPECT_EQ(platform.only_request().header("authorization"), "Bearer tok-secret");

  EXPECT_EQ(home.state_text(), state_before);
  EXPECT_FALSE(fs::exists(home.state_dir() / "state.lock"));
}

TEST(StateAccess, AReadOnlyMount) {
  readers_go_on_and_writers_fail(fs::temp_directory_path(),
                                 [](testing::Home& home, testing::ChildOptions& options) {
                                   options.read_only = {home.state_dir()};
                                 });
}

// Root may write anywhere, so it plays a user: the child drops to "nobody", who is given the
// home. An ordinary user is that user already. The user "nobody" must be able to reach the
// home, and TMPDIR may be closed to it (a 0700 folder of root's own): the home then goes to the
// first of the system's shared temporary folders that it reaches.
TEST(StateAccess, AFolderOfMode0500) {
  fs::path parent = fs::temp_directory_path();
  if (::geteuid() == 0 && !reachable_by(parent, kNobody)) {
    const fs::path shared[] = {P_tmpdir, "/var/tmp"};
    auto open = std::ranges::find_if(shared, [](const fs::path& dir) { return reachable_by(dir, kNobody); });
    if (open == std::ranges::end(shared))
      GTEST_SKIP() << "user nobody can reach neither " << parent << " (TMPDIR) nor " << shared[0] << " nor "
                   << shared[1] << ", so no home of this test can be given to it";
    parent = *open;
  }
  readers_go_on_and_writers_fail(parent, [](testing::Home& home, testing::ChildOptions& options) {
    if (::geteuid() == 0) {
      give_to(home.dir.path(), kNobody);
      options.user = kNobody;
    }
    ::chmod(home.state_dir().c_str(), 0500);
  });
}

}  // namespace
}  // namespace velmora::state_access_test
