#include "core/atomic_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace velmora::atomic_file {
namespace {

using test_support::TempDir;

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::size_t entries(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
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
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(entries(dir.path()), 1u);  // no temporary file left

  ASSERT_TRUE(replace(target, "tool", Options{.mode = 0755}).has_value());
  EXPECT_EQ(mode_of(target), 0755u);
}

TEST(AtomicFile, TempNameSitsBesideTheTarget) {
  auto temp = temp_path_for("/a/b/state.json");
  EXPECT_EQ(temp.parent_path(), "/a/b");
  std::string name = temp.filename().string();
  ASSERT_EQ(name.size(), std::string(".state.json.").size() + 36 + 4);
  EXPECT_TRUE(name.starts_with(".state.json."));
  EXPECT_TRUE(name.ends_with(".tmp"));
  EXPECT_NE(temp, temp_path_for("/a/b/state.json"));
}

TEST(AtomicFile, FailuresNameTheStepAndLeaveNoTemporaryFile) {
  TempDir dir;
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
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFile, CreateNewNeverOverwrites) {
  TempDir dir;
  auto target = dir / "once.json";
  ASSERT_TRUE(create_new(target, "first").has_value());
  auto again = create_new(target, "second");
  ASSERT_FALSE(again.has_value());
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
  auto stream = Stream::create(target, temp, 0640);
  ASSERT_TRUE(stream.has_value());
  ASSERT_TRUE((*stream)->write("new ").has_value());
  ASSERT_TRUE((*stream)->write("bytes").has_value());
  EXPECT_EQ(slurp(target), "old");
  ASSERT_TRUE((*stream)->commit().has_value());
  EXPECT_EQ(slurp(target), "new bytes");
  EXPECT_EQ(mode_of(target), 0640u & new_file_mode());  // the create mode less the umask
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
  EXPECT_EQ(entries(dir.path()), 1u);

  // The name is already taken: never opened, never removed.
  std::ofstream(dir / ".taken") << "someone's";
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
  auto r = (*stream)->commit();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().step, Step::kReplace);
  EXPECT_EQ(r.error().path, blocked);
  EXPECT_EQ(entries(dir.path()), 2u);  // out.bin and blocked
  EXPECT_EQ(slurp(target), "old");
}

}  // namespace
}  // namespace velmora::atomic_file
