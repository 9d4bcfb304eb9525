/*
 * Checks atomic file writes. replace and create_new write the bytes to a temporary file beside the
 * target and then put that file in place, and Stream lets a caller write in pieces and place the
 * file at commit. A failure reports its step, errno and path, and each test checks that no
 * temporary file is left behind. The sweep tests cover temporary files left by killed runs: a live
 * writer holds a lock on its file, a sweep removes only unheld regular files with the exact name
 * form, and a writer whose file was swept before it locked it makes the file again.
 */
#include "core/atomic_file.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "support/leftover_files.hpp"
#include "support/temp_dir.hpp"

namespace velmora::atomic_file::atomic_file_test {
namespace {

using test_support::TempDir;
using testing::LiveTemp;
using testing::leave_dead;
using testing::temp_name;

// Reads the file in binary mode so the comparisons see its exact bytes.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so results
// compare with plain octal modes such as 0600.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Counts every entry, dot-files included, which is how the tests see a temporary file left beside
// the target.
std::size_t entries(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

TEST(AtomicFile, ReplaceWritesExactBytesWithOwnerOnlyModeWhateverTheUmask) {
  TempDir dir;
  auto target = dir / "file.json";
  { std::ofstream(target) << "old content that is longer"; }
  ::chmod(target.c_str(), 0644);
  mode_t old_umask = ::umask(0);  // a permissive umask must not widen the new file
  auto r = replace(target, "new");
  ::umask(old_umask);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(slurp(target), "new");
  // The old file's 0644 is not carried over, and the open umask widens nothing: the default mode
  // is owner-only.
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(entries(dir.path()), 1u);  // no temporary file left

  // A mode given in Options is applied as it stands, 0755 here, even over a file that already
  // existed.
  ASSERT_TRUE(replace(target, "tool", Options{.mode = 0755}).has_value());
  EXPECT_EQ(mode_of(target), 0755u);
}

TEST(AtomicFile, TempNameSitsBesideTheTarget) {
  auto temp = temp_path_for("/a/b/state.json");
  EXPECT_EQ(temp.parent_path(), "/a/b");
  std::string name = temp.filename().string();
  // The name is the target's name behind a dot, a 36-character unique part and ".tmp": 12 + 36 + 4
  // = 52 characters for state.json. Two calls give different names, so two writers of one target
  // do not share a file.
  ASSERT_EQ(name.size(), std::string(".state.json.").size() + 36 + 4);
  EXPECT_TRUE(name.starts_with(".state.json."));
  EXPECT_TRUE(name.ends_with(".tmp"));
  EXPECT_NE(temp, temp_path_for("/a/b/state.json"));
}

TEST(AtomicFile, FailuresNameTheStepAndLeaveNoTemporaryFile) {
  TempDir dir;
  // The temporary file cannot be made in a missing folder, so the error comes at the create step
  // with ENOENT.
  auto missing = replace(dir / "no-such-dir" / "f", "x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().step, Step::kCreate);
  EXPECT_EQ(missing.error().error, ENOENT);
  EXPECT_FALSE(missing.error().reason().empty());

  // A non-empty directory in the target's place: the rename fails after the bytes were
  // written, and the temporary file goes away again.
  auto blocked = dir / "blocked";
  std::filesystem::create_directories(blocked / "inner");
  auto r = replace(blocked, "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().step, Step::kReplace);
  EXPECT_EQ(r.error().path, blocked);
  // Only "blocked" remains: the missing folder was never made, and the temporary file was removed
  // after the rename failed.
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFile, CreateNewNeverOverwrites) {
  TempDir dir;
  auto target = dir / "once.json";
  ASSERT_TRUE(create_new(target, "first").has_value());
  auto again = create_new(target, "second");
  ASSERT_FALSE(again.has_value());
  // The second write fails at the replace step rather than at create, since its own temporary name
  // is fresh; the first content, its mode and a single entry remain.
  EXPECT_EQ(again.error().step, Step::kReplace);
  EXPECT_EQ(again.error().error, EEXIST);
  EXPECT_EQ(slurp(target), "first");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFileStream, TheTargetChangesOnlyAtCommit) {
  TempDir dir;
  auto target = dir / "out.bin";
  std::ofstream(target) << "old";
  auto temp = dir / ".part";
  // Here the caller chooses the temporary path, and the third argument is the mode the temporary
  // file is created with.
  auto stream = Stream::create(target, temp, 0640);
  ASSERT_TRUE(stream.has_value());
  ASSERT_TRUE((*stream)->write("new ").has_value());
  ASSERT_TRUE((*stream)->write("bytes").has_value());
  // Until commit, every write goes only to the temporary file.
  EXPECT_EQ(slurp(target), "old");
  ASSERT_TRUE((*stream)->commit().has_value());
  EXPECT_EQ(slurp(target), "new bytes");
  EXPECT_EQ(mode_of(target), 0640u & new_file_mode());  // the create mode less the umask
  // reset destroys the stream held inside the expected; after a commit that removes nothing.
  stream->reset();  // a committed file stays
  EXPECT_EQ(slurp(target), "new bytes");
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFileStream, WhatEndsWithoutACommitLeavesNoTemporaryFile) {
  TempDir dir;
  auto target = dir / "out.bin";
  std::ofstream(target) << "old";

  // Dropped midway.
  {
    auto stream = Stream::create(target, dir / ".part", 0666);
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE((*stream)->write("partial").has_value());
  }
  // Destroying the stream without a commit removed ".part", leaving only out.bin.
  EXPECT_EQ(entries(dir.path()), 1u);

  // The name is already taken: never opened, never removed.
  std::ofstream(dir / ".taken") << "someone's";
  // The temporary name is opened exclusively, so an existing file there fails with EEXIST and is
  // neither written to nor removed.
  auto taken = Stream::create(target, dir / ".taken", 0666);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().step, Step::kCreate);
  EXPECT_EQ(taken.error().error, EEXIST);
  EXPECT_EQ(slurp(dir / ".taken"), "someone's");
  std::filesystem::remove(dir / ".taken");

  // The rename fails: a non-empty directory in the target's place.
  auto blocked = dir / "blocked";
  std::filesystem::create_directories(blocked / "inner");
  auto stream = Stream::create(blocked, dir / ".part", 0666);
  ASSERT_TRUE(stream.has_value());
  ASSERT_TRUE((*stream)->write("x").has_value());
  // The commit fails at the rename onto the non-empty folder and reports the target's path; the
  // temporary file is gone and out.bin still holds "old".
  auto r = (*stream)->commit();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().step, Step::kReplace);
  EXPECT_EQ(r.error().path, blocked);
  EXPECT_EQ(entries(dir.path()), 2u);  // out.bin and blocked
  EXPECT_EQ(slurp(target), "old");
}

TEST(AtomicFileStream, AFinalModeIsExactWhateverTheUmask) {
  TempDir dir;
  auto target = dir / "out.bin";
  mode_t old_umask = ::umask(077);
  // The fourth argument is the final mode, set on the target at commit whatever the umask; the 077
  // umask leaves the 0600 creation mode of the temporary file unchanged.
  auto stream = Stream::create(target, dir / ".part", 0600, 0640);
  ::umask(old_umask);
  ASSERT_TRUE(stream.has_value());
  EXPECT_EQ(mode_of(dir / ".part"), 0600u);  // only the owner reads it while it arrives
  ASSERT_TRUE((*stream)->write("x").has_value());
  ASSERT_TRUE((*stream)->commit().has_value());
  EXPECT_EQ(mode_of(target), 0640u);
}

// ----- leftovers of killed runs -----

TEST(AtomicFileSweep, RemovesWhatNoLiveWriterHoldsAndNothingElse) {
  // A second folder lets the symlink point outside the swept one, so the test can see that the
  // link's target survives.
  TempDir dir;
  TempDir outside;
  leave_dead(outside / "linked", "not ours");
  const std::string prefix = ".velmora-download-";
  const std::string dead = temp_name(prefix, "");
  const std::string live = temp_name(prefix, "");
  const std::string link = temp_name(prefix, "");
  const std::string folder = temp_name(prefix, "");
  // leave_dead leaves a file that no writer holds; LiveTemp keeps one held while it is in scope,
  // as a running writer would.
  leave_dead(dir / dead);
  LiveTemp writing(dir / live);
  ASSERT_TRUE(writing.held());
  std::filesystem::create_symlink(outside / "linked", dir / link);
  std::filesystem::create_directory(dir / folder);
  // Names that are not the program's temporary files, however close.
  const std::string others[] = {
      ".velmora-download-0192F3A4-5B6C-7D8E-9FA0-B1C2D3E4F5A6",  // upper case: not ours
      ".velmora-download-0192f3a4-5b6c-7d8e-9fa0-b1c2d3e4f5a",   // one digit short
      ".velmora-download-0192f3a4-5b6c-7d8e-9fa0-b1c2d3e4f5a6.keep",
      "x.velmora-download-0192f3a4-5b6c-7d8e-9fa0-b1c2d3e4f5a6",
      ".velmora-download-",
      "report.pdf",
  };
  for (const auto& name : others) leave_dead(dir / name);

  // kUnlockedOnly removes only the dead regular file of the exact name form; the held file, the
  // symlink, the folder and every near-miss name all stay.
  sweep_leftovers(dir.path(), prefix, "", Leftovers::kUnlockedOnly);
  std::set<std::string> expected(std::begin(others), std::end(others));
  expected.insert({live, link, folder});
  EXPECT_EQ(names_in(dir.path()), expected);

  // A caller holding the lock every writer holds removes the live-looking one too; a
  // directory stays, and a link goes without what it points to.
  sweep_leftovers(dir.path(), prefix, "", Leftovers::kAllStale);
  expected.erase(live);
  expected.erase(link);
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_EQ(slurp(outside / "linked"), "not ours");
}

TEST(AtomicFileSweep, AKilledWriterIsSweptAndALiveOneIsNot) {
  TempDir dir;
  const auto temp = dir / temp_name(".velmora-download-", "");
  int ready[2];
  // The pipe lets the parent wait until the child has created and written its temporary file, so
  // the first sweep runs against a writer that is surely still alive.
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    auto stream = Stream::create(dir / "out.bin", temp, 0666);
    // If setup fails the child exits, its end of the pipe closes and the parent's read returns 0,
    // failing the test instead of hanging.
    if (!stream || !(*stream)->write("partial")) ::_exit(1);
    // One byte on the pipe tells the parent the file is ready; the child then waits until it is
    // killed.
    char byte = 'x';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
    while (true) ::pause();
  }
  ::close(ready[1]);
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  sweep_leftovers(dir.path(), ".velmora-download-", "", Leftovers::kUnlockedOnly);
  EXPECT_EQ(slurp(temp), "partial") << "the file of a live writer was removed";

  ::kill(pid, SIGKILL);
  int status = 0;
  // SIGKILL runs no destructor, so the temporary file survives just as a killed run would leave
  // it, and the process's lock ends with it.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(slurp(temp), "partial");  // nothing ran to remove it
  sweep_leftovers(dir.path(), ".velmora-download-", "", Leftovers::kUnlockedOnly);
  // Nothing is left: out.bin was never committed, and this sweep removed the temporary file that
  // no one holds any more.
  EXPECT_EQ(entries(dir.path()), 0u);
}

// Another run's sweep may come in the moment after a writer created its file and before it
// locked it, and remove the file: the writer sees that once it holds the lock, makes the file
// again and ends with its bytes in place, leaving nothing behind.
TEST(AtomicFileSweep, ASweepBeforeTheWritersLockNeverCostsItsFile) {
  using Write = std::function<std::expected<void, Failure>(const std::filesystem::path& dir)>;
  struct Case {
    const char* name;
    std::string prefix;
    std::string suffix;
    std::string target;
    Write write;
  };
  // Each case's prefix and suffix match the temporary names its write uses, so the injected sweep
  // can catch the file: ".f.json." and ".tmp" for writes of f.json.
  const Case cases[] = {
      {"replace", ".f.json.", ".tmp", "f.json", [](const auto& dir) { return replace(dir / "f.json", "mine"); }},
      {"create_new", ".f.json.", ".tmp", "f.json", [](const auto& dir) { return create_new(dir / "f.json", "mine"); }},
      {"a download", ".velmora-download-", "", "out.bin",
       [](const auto& dir) -> std::expected<void, Failure> {
         auto stream = Stream::create(dir / "out.bin", dir / temp_name(".velmora-download-", ""), 0666);
         if (!stream) return std::unexpected(stream.error());
         if (auto w = (*stream)->write("mine"); !w) return w;
         return (*stream)->commit();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The hook runs the given sweep in the gap between a writer creating its temporary file and
    // locking it; took_the_file reports that the sweep removed the file.
    testing::SweepBeforeTheLock sweep(
        [&] { sweep_leftovers(dir.path(), c.prefix, c.suffix, Leftovers::kUnlockedOnly); });
    ASSERT_TRUE(c.write(dir.path()).has_value());
    EXPECT_TRUE(sweep.took_the_file());
    EXPECT_EQ(slurp(dir / c.target), "mine");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{c.target});
  }

  // The sweep of another write of the same file, which then finishes first.
  TempDir dir;
  // Here the hook runs a whole other replace of f.json, which finishes first; the outer write
  // lands afterwards, so "mine" is what stays.
  testing::SweepBeforeTheLock sweep([&] { ASSERT_TRUE(replace(dir / "f.json", "theirs").has_value()); });
  ASSERT_TRUE(replace(dir / "f.json", "mine").has_value());
  EXPECT_TRUE(sweep.took_the_file());
  EXPECT_EQ(slurp(dir / "f.json"), "mine");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"f.json"});
}

TEST(AtomicFileSweep, EveryWriteFirstRemovesItsTargetsDeadTemporaryFiles) {
  using Write = std::function<std::expected<void, Failure>(const std::filesystem::path&)>;
  const std::pair<const char*, Write> writes[] = {
      {"replace", [](const auto& t) { return replace(t, "new"); }},
      {"create_new", [](const auto& t) { return create_new(t, "new"); }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    TempDir dir;
    // Two temporary names of f.json, one dead and one held, plus a dead one of g.json: a write
    // removes only the dead leftovers of its own target.
    const std::string dead = temp_name(".f.json.", ".tmp");
    const std::string live = temp_name(".f.json.", ".tmp");
    const std::string other = temp_name(".g.json.", ".tmp");
    leave_dead(dir / dead);
    LiveTemp writing(dir / live);
    leave_dead(dir / other);
    ASSERT_TRUE(write(dir / "f.json").has_value());
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"f.json", live, other}));
    EXPECT_EQ(slurp(dir / "f.json"), "new");
  }
}

}  // namespace
}  // namespace velmora::atomic_file::atomic_file_test
