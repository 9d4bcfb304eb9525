/*
 * Exercises the connect journal's file operations on real temporary directories: save and
 * save_bytes, the bounded read, pointer lookup with string, client_module and save_client, the
 * per-directory lock and the all-or-nothing create. Several cases fork, so that a blocking read, a
 * lock held by another process, a file-size limit or a signal at a chosen step affects only a
 * child; the parent then checks what is left on disk. The creation cases share kFiles and
 * directory_error, and a global hook pair lets a child stop at a numbered step of create. Errors
 * are checked by code, exit kind and the reason detail, which carries the OS error text.
 */
#include "branch/auth/connect/auth_connect_journal.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "core/output.hpp"
#include "support/leftover_files.hpp"
#include "support/temp_dir.hpp"

// The journal's file rules: one lock, bounded reads, write-once saves and the client module.
namespace velmora::auth_connect_journal::auth_connect_journal_test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes, so exact bytes, including a missing final newline, can be
// compared.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates or truncates the file with exactly the given bytes; the temporary stream is closed at
// the end of the statement, before the next step reads the file.
void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string message_of(const CliError& e) { return e.code + ": " + e.message; }

// The first save writes pretty JSON with sorted keys, a two-space indent, no final newline and
// mode 0600. Later saves compare parsed values, so an equal file in another member order passes
// untouched, and a different one is refused and left as it was.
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
  // One byte past the limit and still valid JSON, so the refusal can only come from the size
  // bound.
  write(dir / "over.json", exact + " ");
  write(dir / "torn.json", "{");
  // A file of exactly kMaxArtifactBytes reads, and its string is the limit minus the two quotes.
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
  // The reason detail carries the OS error text with its number, here ENOENT.
  EXPECT_EQ(missing.error().detail("reason")->as_string(), "No such file or directory (os error 2)");
}

// A FIFO, a directory and a link to /dev/zero could block or never end if read as files. The
// expected reasons show that the FIFO and the link fail a regular-file check, while the directory
// is reported with the OS text for EISDIR.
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
      // If this read blocks, SIGALRM ends the child after ten seconds, so WIFEXITED is false and
      // the parent's check fails for that name only.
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

// save_bytes refuses an existing target without changing it, and also refuses a path whose parent
// directory is missing; both failures use the journal I/O code.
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

// string takes a JSON pointer and accepts only a non-empty string. An empty string, a number, an
// object and an absent member all fail with the same message, and the pointer goes into the path
// detail.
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

// The module embeds endpoint, application and entry as quoted strings, and target and
// expectedIdentity as compact JSON with sorted keys. coreOrigin, absent from this input, is
// written as null.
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
  // save_client writes exactly client_module's text to client.ts, and a second call fails because
  // the file already exists.
  ASSERT_TRUE(save_client(dir.path(), sdk));
  EXPECT_EQ(contents(dir / "client.ts"), client_module(sdk));
  EXPECT_FALSE(save_client(dir.path(), sdk));  // write-once
}

// A regular file and a missing path both get the "does not exist" message. The lock never waits: a
// child process is refused at once, and a second lock in the same process is refused too. Only
// release frees it for the next taker.
TEST(ConnectJournal, OneLockPerDirectoryTakenWithoutWaiting) {
  test_support::TempDir dir;
  write(dir / "file", "");
  EXPECT_EQ(lock(dir / "file").error().message, "Setup directory does not exist; run connect prepare first.");
  EXPECT_EQ(lock(dir / "missing").error().message, "Setup directory does not exist; run connect prepare first.");

  auto held = lock(dir.path());
  ASSERT_TRUE(held);
  // The held lock is tied to a .lock file created inside the directory.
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

// A link at ".lock" is never followed: a dangling one must not make a file at its target.
TEST(ConnectJournal, ALinkAtTheLockIsRefusedNeverFollowed) {
  test_support::TempDir dir;
  fs::create_directory(dir / "journal");
  write(dir / "existing", "kept");
  for (const char* target : {"missing", "existing"}) {
    SCOPED_TRACE(target);
    // The loop reuses one name, so the link from the first round is removed before the next one is
    // made.
    fs::remove(dir / "journal" / ".lock");
    fs::create_symlink(dir / target, dir / "journal" / ".lock");
    auto held = lock(dir / "journal");
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().code, "auth_connect_journal_io");
    EXPECT_EQ(held.error().detail("reason")->as_string(), "the name is a symbolic link, which is never followed");
  }
  // Neither target was touched: the missing one was not created, and the existing one kept its
  // bytes.
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_EQ(contents(dir / "existing"), "kept");
}

// ----- creating a journal, whole or not at all -----

const std::vector<NewFile> kFiles = {{"setup.json", R"({"schema": "s"})"}, {"intent.json", "{}"},
                                     {"bundle.json", "{}"},           {"source.package.json", "{}"},
                                     {"inspected-composition.json", "{}"}, {"client.ts", "export {};\n"}};

// The error factory that create uses for failures of the journal directory itself. The refused
// cases show OS reasons arriving through it as the reason detail, while a file-write failure comes
// back with the journal I/O code instead.
CliError directory_error(int error) {
  return CliError("directory", "Choose a new setup directory.", 400, ExitKind::kInput)
      .with_detail("reason", os_reason(error));
}

// The names in a directory.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// A whole journal is exactly .lock plus every kFiles name with byte-identical contents, and
// nothing else.
void expect_whole_journal(const fs::path& dir) {
  std::set<std::string> expected{".lock"};
  for (const auto& f : kFiles) {
    expected.insert(f.name);
    EXPECT_EQ(contents(dir / f.name), f.bytes) << f.name;
  }
  EXPECT_EQ(names_in(dir), expected);
}

TEST(ConnectJournalCreation, MakesTheDirectoryWithEveryFileOrRefusesIt) {
  test_support::TempDir parent;
  ASSERT_TRUE(create(parent / "journal", kFiles, directory_error));
  expect_whole_journal(parent / "journal");
  struct stat st {};
  ASSERT_EQ(::stat((parent / "journal").c_str(), &st), 0);
  // umask can only be read by setting it, so it is set to 0 and restored at once. The directory is
  // expected to get 0777 filtered by the mask, not the 0600 that saved files get.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);
  // A trailing slash is accepted, and the journal takes the last real component as its name.
  ASSERT_TRUE(create((parent / "slash/").string(), kFiles, directory_error));
  expect_whole_journal(parent / "slash");

  fs::create_directory(parent / "empty");
  fs::create_symlink(parent / "nowhere", parent / "dangling");
  struct Case {
    fs::path directory;
    const char* reason;
  };
  // Every refusal comes through directory_error with the code "directory". The cases are an
  // existing directory, even an empty one; a dangling link, whose target must not be created; a
  // trailing "."; a missing parent; a path through a regular file; and an empty path.
  const Case refused[] = {
      {parent / "journal", "File exists (os error 17)"},
      {parent / "empty", "File exists (os error 17)"},  // a rename would have replaced it
      {parent / "dangling", "File exists (os error 17)"},
      {parent / "journal" / ".", "File exists (os error 17)"},
      {parent / "no" / "parent", "No such file or directory (os error 2)"},
      {parent / "journal" / "setup.json" / "x", "Not a directory (os error 20)"},
      {"", "No such file or directory (os error 2)"},
  };
  for (const auto& c : refused) {
    auto made = create(c.directory, kFiles, directory_error);
    ASSERT_FALSE(made) << c.directory;
    EXPECT_EQ(made.error().code, "directory") << c.directory;
    EXPECT_EQ(made.error().detail("reason")->as_string(), c.reason) << c.directory;
  }
  // The refusals leave the first journal whole, the empty directory empty and no staging name
  // behind in the parent.
  expect_whole_journal(parent / "journal");
  EXPECT_TRUE(fs::is_empty(parent / "empty"));
  EXPECT_EQ(names_in(parent.path()), (std::set<std::string>{"dangling", "empty", "journal", "slash"}));
}

// Pauses the process for good at one step of a creation, after telling the parent.
std::size_t g_pause_at = 0;
// The write end of a pipe that the parent reads to learn that the child has reached g_pause_at.
int g_paused_fd = -1;

// Passed to create as a step hook. At the chosen step it writes one byte and then sleeps in pause
// forever, so the parent's signal is the only way the child ends, and it ends at a known point.
void pause_at(std::size_t step) {
  if (step != g_pause_at) return;
  (void)!::write(g_paused_fd, "p", 1);
  while (true) ::pause();
}

TEST(ConnectJournalCreation, AKilledOrInterruptedCreationLeavesNoJournalOrAWholeOne) {
  // Steps: 0 directory made and locked, 1..6 after each file, 7 after the journal took its name.
  for (int signal : {SIGKILL, SIGINT}) {
    // Runs steps 0 through kFiles.size()+1, which is 0 to 7 with six files, covering every pause
    // point the step comment lists.
    for (std::size_t step = 0; step <= kFiles.size() + 1; ++step) {
      SCOPED_TRACE(std::string(signal == SIGKILL ? "SIGKILL" : "SIGINT") + " at step " + std::to_string(step));
      test_support::TempDir parent;
      const fs::path journal = parent / "journal";
      int paused[2];
      ASSERT_EQ(::pipe(paused), 0);
      g_pause_at = step;
      g_paused_fd = paused[1];
      pid_t child = ::fork();
      if (child == 0) {
        ::close(paused[0]);
        // Installs the program's handlers, so SIGINT takes the interrupt path and exits with
        // kInterruptExitCode instead of the default death by signal.
        output::install_signal_handlers();
        (void)create(journal, kFiles, directory_error, pause_at);
        ::_exit(0);
      }
      ::close(paused[1]);
      char byte = 0;
      // Blocks until the child is paused at the step, so the signal never lands earlier.
      ASSERT_EQ(::read(paused[0], &byte, 1), 1);
      ::close(paused[0]);
      ::kill(child, signal);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      if (signal == SIGKILL)
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      else
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == output::kInterruptExitCode);

      // Only a signal after step 7 leaves the journal named; at every earlier step the journal
      // must not exist. Meanwhile the parent may hold only names with the .velmora-connect-
      // staging prefix.
      const bool named = step == kFiles.size() + 1;
      EXPECT_EQ(fs::exists(journal), named);
      if (named) expect_whole_journal(journal);
      for (const auto& name : names_in(parent.path()))
        EXPECT_TRUE(name == "journal" || name.starts_with(".velmora-connect-")) << name;

      // The next creation into the same place takes it, and sweeps what the dead run left.
      auto again = create(journal, kFiles, directory_error);
      // A new creation must be refused exactly when the dead run had already named the journal.
      // Either way the journal ends whole and the parent holds nothing else, so the dead run's
      // staging was swept.
      EXPECT_EQ(again.has_value(), !named);
      expect_whole_journal(journal);
      EXPECT_EQ(names_in(parent.path()), std::set<std::string>{"journal"});
    }
  }
}

TEST(ConnectJournalCreation, AFailedWriteRemovesEverythingItMade) {
  test_support::TempDir parent;
  std::vector<NewFile> files = kFiles;
  // 64 KiB of leading spaces keep the fifth file valid JSON while putting it far past the 4 KiB
  // limit.
  files[4].bytes.insert(0, 64 * 1024, ' ');
  // In a child whose files may not grow past 4 KiB: the fifth file fails as on a full disk.
  pid_t child = ::fork();
  // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of killing the child,
  // so create sees an ordinary I/O failure and must undo its work.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto made = create(parent / "journal", files, directory_error);
    ::_exit(!made && made.error().code == "auth_connect_journal_io" &&
                    made.error().detail("reason")->as_string() == "File too large (os error 27)"
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The parent is empty, so the staging directory and every file written before the failure were
  // removed.
  EXPECT_TRUE(fs::is_empty(parent.path()));
}

TEST(ConnectJournalCreation, SweepsOnlyTheStagingOfRunsThatDied) {
  test_support::TempDir parent;
  // The shared staging prefix; each case appends one digit and ".staging".
  const std::string prefix = ".velmora-connect-0190a0b0-0000-7000-8000-00000000000";
  const fs::path dead = parent / (prefix + "1.staging");
  const fs::path live = parent / (prefix + "2.staging");
  const fs::path unlocked = parent / (prefix + "3.staging");  // made a moment ago, no lock yet
  const fs::path nested = parent / (prefix + "4.staging");    // holds a directory it never makes
  const fs::path users = parent / "velmora-connect-notes";
  // Each directory gets a torn setup.json and a temporary file, and all but unlocked also get a
  // .lock.
  for (const fs::path& dir : {dead, live, unlocked, nested, users}) {
    fs::create_directory(dir);
    write(dir / "setup.json", "{");
    write(dir / ".setup.json.0190a0b0-0000-7000-8000-000000000009.tmp", "{");
    if (dir != unlocked) write(dir / ".lock", "");
  }
  fs::create_directory(nested / "mine");
  write(nested / "mine" / "notes", "kept");
  // Held by this same process; because a second lock in the same process is refused, the sweep
  // inside create sees this directory as live.
  auto held = lock(live);
  ASSERT_TRUE(held);

  // Afterwards the dead directory is gone, and the live and unlocked ones keep their 3 and 2
  // entries. The nested one loses its files but keeps its subdirectory and contents. The directory
  // without the leading dot is never touched.
  ASSERT_TRUE(create(parent / "journal", kFiles, directory_error));
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_EQ(names_in(live).size(), 3u);
  EXPECT_EQ(names_in(unlocked).size(), 2u);
  EXPECT_EQ(names_in(nested), std::set<std::string>{"mine"});
  EXPECT_EQ(contents(nested / "mine" / "notes"), "kept");
  EXPECT_EQ(names_in(users).size(), 3u);
}

// Another prepare sweeping the same folder in the moment after this one made its staging
// directory's ".lock" and before it locked it: this one makes a new staging directory and
// still ends with its whole journal, beside the other's.
TEST(ConnectJournalCreation, ASweepBeforeTheStagingIsLockedNeverCostsTheJournal) {
  test_support::TempDir parent;
  // For the case to count, other_prepare must report through took_the_file that it ran in the
  // window described above. Both journals must then end whole, with only their two names in the
  // parent.
  testing::SweepBeforeTheLock other_prepare(
      [&] { ASSERT_TRUE(create(parent / "other", kFiles, directory_error)); });
  ASSERT_TRUE(create(parent / "journal", kFiles, directory_error));
  EXPECT_TRUE(other_prepare.took_the_file());
  expect_whole_journal(parent / "journal");
  expect_whole_journal(parent / "other");
  EXPECT_EQ(names_in(parent.path()), (std::set<std::string>{"journal", "other"}));
}

TEST(ConnectJournal, EveryObjectIsWrittenAsAGenericMap) {
  // record keeps the declared member order of org, project and branch, while as_map rewrites every
  // object, including those inside arrays, with sorted keys. save's output is unchanged by
  // write_pretty after a reparse, and client_module also writes the target sorted.
  json::Value declared = json::Value::record({{"org", "o"}, {"project", "p"}, {"branch", "b"}});
  json::Value nested = json::Object{{"list", json::Array{declared}}, {"target", declared}};
  EXPECT_EQ(json::write_compact(as_map(nested)),
            R"({"list":[{"branch":"b","org":"o","project":"p"}],"target":{"branch":"b","org":"o","project":"p"}})");
  test_support::TempDir dir;
  ASSERT_TRUE(save(dir.path(), "plan.json", nested));
  EXPECT_EQ(json::write_pretty(*json::parse(contents(dir / "plan.json"))), contents(dir / "plan.json"));
  EXPECT_NE(client_module(json::Object{{"target", declared}}).find(R"(  target: {"branch":"b","org":"o","project":"p"},)"),
            std::string::npos);
}

}  // namespace
}  // namespace velmora::auth_connect_journal::auth_connect_journal_test
