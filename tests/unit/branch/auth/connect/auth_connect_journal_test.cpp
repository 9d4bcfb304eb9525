#include "branch/auth/connect/auth_connect_journal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

// The journal's file rules: one lock, bounded reads, write-once saves and the client module.
namespace velmora::auth_connect_journal {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string message_of(const CliError& e) { return e.code + ": " + e.message; }

TEST(ConnectJournal, SaveWritesOnceAndComparesAfterwards) {
  test_support::TempDir dir;
  json::Value value = *json::parse(R"({"b":[1,{"c":true}],"a":"x"})");
  ASSERT_TRUE(save(dir.path(), "plan.json", value));
  EXPECT_EQ(contents(dir / "plan.json"), "{\n  \"a\": \"x\",\n  \"b\": [\n    1,\n    {\n      \"c\": true\n    }\n  ]\n}");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "plan.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Equal in another member order: accepted, untouched.
  write(dir / "plan.json", R"({"b":[1,{"c":true}],"a":"x"})");
  EXPECT_TRUE(save(dir.path(), "plan.json", value));
  EXPECT_EQ(contents(dir / "plan.json"), R"({"b":[1,{"c":true}],"a":"x"})");

  auto differs = save(dir.path(), "plan.json", *json::parse(R"({"a":"y","b":[1,{"c":true}]})"));
  ASSERT_FALSE(differs);
  EXPECT_EQ(message_of(differs.error()),
            "auth_connect_invalid: An existing journal artifact differs; refusing to overwrite retained evidence.");
  EXPECT_EQ(contents(dir / "plan.json"), R"({"b":[1,{"c":true}],"a":"x"})");
  // No temporary file is left behind by either path.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(ConnectJournal, ReadsAreBoundedAndChecked) {
  test_support::TempDir dir;
  // A JSON string of exactly the limit: quotes around letters.
  std::string exact(kMaxArtifactBytes, 'a');
  exact.front() = exact.back() = '"';
  write(dir / "exact.json", exact);
  write(dir / "over.json", exact + " ");
  write(dir / "torn.json", "{");
  auto read_exact = read(dir.path(), "exact.json");
  ASSERT_TRUE(read_exact);
  EXPECT_EQ(read_exact->as_string().size(), kMaxArtifactBytes - 2);
  EXPECT_EQ(read(dir.path(), "over.json").error().message, "Connect artifact exceeds 16 MiB.");
  EXPECT_EQ(read(dir.path(), "torn.json").error().message,
            "Connect artifact is not valid JSON; preserve it for diagnosis.");
  auto missing = read(dir.path(), "plan.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "auth_connect_journal_io");
  EXPECT_EQ(missing.error().exit_kind, ExitKind::kInput);
  EXPECT_EQ(missing.error().detail("reason")->as_string(), "No such file or directory (os error 2)");
}

TEST(ConnectJournal, OnlyRegularFilesAreRead) {
  test_support::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "plan.json").c_str(), 0600), 0);
  fs::create_directory(dir / "intent.json");
  fs::create_symlink("/dev/zero", dir / "setup.json");
  struct Case {
    const char* name;
    const char* reason;
  };
  const Case cases[] = {
      {"plan.json", "not a regular file"},  // a FIFO without a writer
      {"setup.json", "not a regular file"},
      {"intent.json", "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    // In a child with an alarm, so that a read that blocks fails the case instead of the run.
    pid_t child = ::fork();
    if (child == 0) {
      ::alarm(10);
      auto refused = read(dir.path(), c.name);
      bool ok = !refused && refused.error().code == "auth_connect_journal_io" &&
                refused.error().exit_kind == ExitKind::kInput &&
                refused.error().detail("reason")->as_string() == c.reason;
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
  }
}

TEST(ConnectJournal, SaveBytesNeverReplacesAFile) {
  test_support::TempDir dir;
  write(dir / "client.ts", "old");
  auto refused = save_bytes(dir / "client.ts", "new");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "auth_connect_journal_io");
  EXPECT_EQ(contents(dir / "client.ts"), "old");
  auto no_parent = save_bytes(dir / "gone" / "x.json", "{}");
  EXPECT_EQ(no_parent.error().code, "auth_connect_journal_io");
}

TEST(ConnectJournal, RequiredTextsAtPointers) {
  json::Value setup = *json::parse(R"({"endpoint":"https://api.example","empty":"","n":7,"o":{"p":"q"}})");
  EXPECT_EQ(*string(setup, "/endpoint"), "https://api.example");
  EXPECT_EQ(*string(setup, "/o/p"), "q");
  for (const char* pointer : {"/empty", "/n", "/o", "/operation_id"}) {
    auto missing = string(setup, pointer);
    ASSERT_FALSE(missing) << pointer;
    EXPECT_EQ(missing.error().message, "Setup response is missing a required contract field.");
    EXPECT_EQ(missing.error().detail("path")->as_string(), pointer);
  }
}

TEST(ConnectJournal, ClientModuleHoldsOnlyThePublicSettings) {
  json::Value sdk = *json::parse(R"({"application":"shop","endpoint":"https://api.example",
      "entry":"shopper","expectedIdentity":{"id":"b1","generation":2},
      "target":{"org":"o","project":"p","instance":"i","branch":"main"}})");
  EXPECT_EQ(client_module(sdk),
            "import { createVelmora, nativeIdentity } from '@velmora-run/space';\n"
            "\n"
            "export const velmora = createVelmora({\n"
            "  endpoint: \"https://api.example\",\n"
            "  coreOrigin: null,\n"
            "  target: {\"branch\":\"main\",\"instance\":\"i\",\"org\":\"o\",\"project\":\"p\"},\n"
            "  expectedIdentity: {\"generation\":2,\"id\":\"b1\"},\n"
            "  identity: nativeIdentity({ application: \"shop\", entry: \"shopper\" }),\n"
            "});\n");
  test_support::TempDir dir;
  ASSERT_TRUE(save_client(dir.path(), sdk));
  EXPECT_EQ(contents(dir / "client.ts"), client_module(sdk));
  EXPECT_FALSE(save_client(dir.path(), sdk));  // write-once
}

TEST(ConnectJournal, OneLockPerDirectoryTakenWithoutWaiting) {
  test_support::TempDir dir;
  write(dir / "file", "");
  EXPECT_EQ(lock(dir / "file").error().message, "Setup directory does not exist; run connect prepare first.");
  EXPECT_EQ(lock(dir / "missing").error().message, "Setup directory does not exist; run connect prepare first.");

  auto held = lock(dir.path());
  ASSERT_TRUE(held);
  EXPECT_TRUE(fs::exists(dir / ".lock"));
  // Another process is refused at once while the lock is held.
  pid_t child = ::fork();
  if (child == 0) {
    auto second = lock(dir.path());
    ::_exit(!second && second.error().message ==
                           "Another connect command owns this setup directory; wait for it to finish."
                ? 0
                : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // And so is a second lock of this process.
  EXPECT_FALSE(lock(dir.path()));
  held->release();
  EXPECT_TRUE(lock(dir.path()));
}

}  // namespace
}  // namespace velmora::auth_connect_journal
