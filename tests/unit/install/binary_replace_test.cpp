/*
 * Tests replace_binary in a temporary directory. It covers writing a new executable along with its
 * parent folders, the mode derived from the old file, and refusing symlinks, directories and bad
 * paths. It also covers replacing the running executable in place when the given current path
 * resolves to the target, removing staging files of killed updates, surviving a sweep by a
 * competing update, and keeping the old file when the folder cannot be written. ReplaceBinary adds
 * a mode reader and a listing of dot-named files, which is where staging files show up.
 */
#include "install/binary_replace.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support/leftover_files.hpp"
#include "unit/install/install_fixture.hpp"

namespace velmora::binary_replace::binary_replace_test {
namespace {

namespace fs = std::filesystem;

class ReplaceBinary : public install_test::TempDirTest {
 protected:
  unsigned mode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // Masking with 07777 keeps permission, setuid, setgid and sticky bits and drops the file type.
    return st.st_mode & 07777;
  }
  // Names beside the target that are neither the target nor expected.
  std::vector<std::string> leftovers(const fs::path& d) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d))
      if (e.path().filename().string().starts_with(".")) names.push_back(e.path().filename());
    return names;
  }
};

TEST_F(ReplaceBinary, WritesANewFileWithItsDirectoriesAndNoLeftovers) {
  fs::path exe = dir / "a" / "b" / "velmora";
  // With no current executable path the rename strategy is reported, and a new file gets mode
  // 0755.
  auto r = replace_binary(exe, "new", std::nullopt);
  ASSERT_TRUE(r) << r.error().code;
  EXPECT_EQ(r->status, "replaced");
  EXPECT_EQ(r->strategy, "rename");
  EXPECT_EQ(read(exe), "new");
  EXPECT_EQ(mode_of(exe), 0755u);
  EXPECT_TRUE(leftovers(exe.parent_path()).empty());
}

TEST_F(ReplaceBinary, TheNewModeKeepsOnlyTheOldReadBitsWithTheirExecuteBits) {
  // Each pair is an old and an expected new mode. The owner gets read, write and execute; group
  // and other get read and execute only where they had read. So 0640 gives 0750 and 0604 gives
  // 0705, while extra write bits and setuid are dropped.
  const std::pair<unsigned, unsigned> cases[] = {
      {0644, 0755}, {0640, 0750}, {0600, 0700}, {0777, 0755}, {0604, 0705}, {04755, 0755}};
  fs::path exe = dir / "velmora";
  for (auto [old_mode, new_mode] : cases) {
    // The file is rewritten before each chmod, so every case starts from an old file carrying the
    // mode under test.
    write(exe, "old");
    ASSERT_EQ(::chmod(exe.c_str(), old_mode), 0);
    ASSERT_TRUE(replace_binary(exe, "new", std::nullopt));
    EXPECT_EQ(mode_of(exe), new_mode) << std::oct << old_mode;
  }
}

TEST_F(ReplaceBinary, UnsafeTargetsAreRefusedAndLeftAlone) {
  fs::path real = dir / "real";
  write(real, "old");
  fs::create_symlink(real, dir / "link");
  fs::create_directory(dir / "a-dir");
  write(dir / "file", "x");
  struct Case {
    fs::path path;
    const char* code;
    const char* kind;
  };
  // A symlink and a directory are refused as unsafe along with their kind. A path under a regular
  // file fails on inspection, the root directory counts as a directory, and an empty path is
  // invalid.
  const Case cases[] = {
      {dir / "link", "update_install_path_unsafe", "symlink"},
      {dir / "a-dir", "update_install_path_unsafe", "directory"},
      {dir / "file" / "velmora", "update_install_path_inspect_failed", nullptr},
      {"/", "update_install_path_unsafe", "directory"},
      {"", "update_install_path_invalid", nullptr},
  };
  for (const Case& c : cases) {
    auto r = replace_binary(c.path, "new", std::nullopt);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().code, c.code) << c.path;
    if (c.kind) { EXPECT_EQ(r.error().detail("path_kind")->as_string(), c.kind); }
  }
  // After every refusal the link's target keeps its content, the link remains, and no staging file
  // is left.
  EXPECT_EQ(read(real), "old");
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(ReplaceBinary, TheRunningExecutableIsReplacedInPlace) {
  fs::path exe = dir / "bin" / "velmora";
  write(exe, "old");
  fs::create_symlink(dir / "bin", dir / "via");
  // The current path goes through a symlinked folder but names the same file, which is reported as
  // self_replace.
  auto r = replace_binary(exe, "new", dir / "via" / "velmora");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->strategy, "self_replace");
  EXPECT_EQ(read(exe), "new");
  EXPECT_TRUE(leftovers(exe.parent_path()).empty());
}

// Each staging file is a whole executable: those of killed updates go, one of an update
// still under way stays.
TEST_F(ReplaceBinary, StagingFilesOfKilledUpdatesAreRemoved) {
  fs::path exe = dir / "bin" / "velmora";
  write(exe, "old");
  // The dead file with the velmora prefix must be removed; the live one and the file with another
  // prefix must stay.
  const std::string dead = testing::temp_name(".velmora.", ".update");
  const std::string live = testing::temp_name(".velmora.", ".update");
  const std::string other = testing::temp_name(".other.", ".update");
  testing::leave_dead(dir / "bin" / dead, "half an executable");
  testing::LiveTemp under_way(dir / "bin" / live);
  testing::leave_dead(dir / "bin" / other);
  ASSERT_TRUE(replace_binary(exe, "new", std::nullopt));
  EXPECT_EQ(read(exe), "new");
  auto left = leftovers(exe.parent_path());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected{live, other};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

// Another update sweeping the folder in the moment after this one created its staging file
// and before it locked it: this one makes the file again and still puts its executable in
// place.
TEST_F(ReplaceBinary, AnUpdateSweptBeforeItsLockStillReplacesTheExecutable) {
  fs::path exe = dir / "bin" / "velmora";
  write(exe, "old");
  // The callback runs a whole competing replace_binary; took_the_file confirms that it removed
  // this update's staging file, and the final content shows this update still completed.
  testing::SweepBeforeTheLock other_update([&] { ASSERT_TRUE(replace_binary(exe, "theirs", std::nullopt)); });
  ASSERT_TRUE(replace_binary(exe, "new", std::nullopt));
  EXPECT_TRUE(other_update.took_the_file());
  EXPECT_EQ(read(exe), "new");
  EXPECT_TRUE(leftovers(exe.parent_path()).empty());
}

TEST_F(ReplaceBinary, AFailedRenameKeepsTheOldExecutable) {
  // The superuser ignores the read-only folder mode, so the failure cannot be produced.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes anywhere";
  fs::path exe = dir / "ro" / "velmora";
  write(exe, "old");
  // A read-only folder blocks the staging file; the mode is restored before the asserts so the
  // fixture can still remove the folder if they fail.
  fs::permissions(exe.parent_path(), fs::perms(0555));
  auto r = replace_binary(exe, "new", std::nullopt);
  fs::permissions(exe.parent_path(), fs::perms(0755));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "update_temp_write_failed");
  EXPECT_EQ(read(exe), "old");
  EXPECT_TRUE(leftovers(exe.parent_path()).empty());
}

}  // namespace
}  // namespace velmora::binary_replace::binary_replace_test
