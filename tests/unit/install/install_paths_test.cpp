/*
 * Tests for the install path helpers. They cover where the sidecar of an install path lies, how
 * paths are shown as text, and which data and install directories the environment selects. They
 * also cover whether two paths name the same file and how the install directory is created. Most
 * cases are tables run against FakeSystem environment variables. The same_path and
 * ensure_install_dir tests use the fixture's temporary directory for real files and links.
 */
#include "install/install_paths.hpp"

#include <gtest/gtest.h>

#include "unit/install/install_fixture.hpp"

namespace velmora::install_paths::install_paths_test {
namespace {


TEST(InstallPaths, SidecarSitsInTheDirectoryOfTheInstallPath) {
  // The sidecar is the install path's file name plus .install.json in the same directory. A
  // doubled separator is collapsed, and a path with no file name falls back to
  // ./velmora.install.json.
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/x/velmora", "/opt/x/velmora.install.json"},
      {"/velmora", "/velmora.install.json"},
      {"velmora", "velmora.install.json"},  // bare name: the current directory, relative
      {"bin/velmora", "bin/velmora.install.json"},
      {"./velmora", "./velmora.install.json"},
      {"/", "./velmora.install.json"},       // no directory part at all
      {"", "./velmora.install.json"},
      {"/opt/x//velmora", "/opt/x/velmora.install.json"},
  };
  for (const auto& [install, sidecar] : cases)
    EXPECT_EQ(sidecar_path(install).string(), sidecar) << install;
}

TEST(InstallPaths, DisplayTextReplacesBytesThatAreNotUtf8) {
  EXPECT_EQ(display_text("/opt/\xc3\xa9t\xc3\xa9/velmora"), "/opt/\xc3\xa9t\xc3\xa9/velmora");
  // Valid multi-byte sequences pass through unchanged, while the byte 0xff is replaced by a
  // three-byte sequence.
  EXPECT_EQ(display_text("/opt/a\xff" "b"), "/opt/a\xef\xbf\xbd" "b");
}

TEST(InstallPaths, DataDirectoryFollowsXdgThenHome) {
  testing::FakeSystem sys;
  sys.env_vars["HOME"] = "/home/u";
  EXPECT_EQ(application_data_dir(sys), fs::path("/home/u/.local/share/velmora"));
  sys.env_vars["XDG_DATA_HOME"] = "relative/data";  // ignored: not absolute
  EXPECT_EQ(application_data_dir(sys), fs::path("/home/u/.local/share/velmora"));
  sys.env_vars["XDG_DATA_HOME"] = "/data";
  EXPECT_EQ(application_data_dir(sys), fs::path("/data/velmora"));
}

class SamePath : public install_test::TempDirTest {};

TEST_F(SamePath, ComparesCanonicalFormsComponentByComponent) {
  write(dir / "bin" / "velmora", "x");
  fs::create_symlink(dir / "bin" / "velmora", dir / "link");
  fs::create_symlink(dir / "bin", dir / "bindir");
  const fs::path exe = dir / "bin" / "velmora";
  EXPECT_TRUE(same_path(exe, dir / "link"));
  EXPECT_TRUE(same_path(exe, dir / "bindir" / "velmora"));
  EXPECT_TRUE(same_path(exe, fs::path(dir.string() + "/bin//velmora")));
  // Dot and dot-dot components are resolved against the real directories before comparing.
  EXPECT_TRUE(same_path(exe, dir / "bin" / "." / ".." / "bin" / "velmora"));
  EXPECT_FALSE(same_path(exe, dir / "bin" / "other"));

  // Paths that do not exist are compared as written, still ignoring doubled, trailing and
  // inner "." separators.
  EXPECT_TRUE(same_path("/nowhere/x//velmora", "/nowhere/x/velmora"));
  EXPECT_TRUE(same_path("/nowhere/x/./velmora/", "/nowhere/x/velmora"));
  // For paths that do not exist, dot-dot is not resolved, and a relative path never equals an
  // absolute one.
  EXPECT_FALSE(same_path("/nowhere/x/../velmora", "/nowhere/velmora"));
  EXPECT_FALSE(same_path("nowhere/velmora", "/nowhere/velmora"));
}

TEST(InstallDir, ExplicitThenVariableThenHomeThenUserProfile) {
  testing::FakeSystem sys;
  struct Case {
    std::map<std::string, std::string, std::less<>> env;
    std::optional<fs::path> explicit_dir;
    std::string expected;  // or an error code
  };
  // Precedence: explicit directory, then VELMORA_CLI_INSTALL_DIR, then HOME or USERPROFILE with
  // .local/bin appended, then velmora/bin under XDG_DATA_HOME. With none of them set, the result
  // is install_dir_unavailable.
  const Case cases[] = {
      {{{"VELMORA_CLI_INSTALL_DIR", "/v"}, {"HOME", "/h"}}, fs::path("/x"), "/x"},
      {{{"VELMORA_CLI_INSTALL_DIR", "/v"}, {"HOME", "/h"}}, std::nullopt, "/v"},
      {{{"HOME", "/h"}, {"USERPROFILE", "/u"}}, std::nullopt, "/h/.local/bin"},
      {{{"USERPROFILE", "/u"}}, std::nullopt, "/u/.local/bin"},
      {{{"XDG_DATA_HOME", "/data"}}, std::nullopt, "/data/velmora/bin"},
      {{}, std::nullopt, "install_dir_unavailable"},
      // Never a relative or empty directory: it would be written into shell profiles.
      {{{"VELMORA_CLI_INSTALL_DIR", ""}}, std::nullopt, "install_dir_invalid"},
      {{{"HOME", ""}}, std::nullopt, "install_dir_invalid"},
      {{}, fs::path("rel/bin"), "install_dir_invalid"},
      // Nor one that would split the managed block of the shell profiles.
      {{{"VELMORA_CLI_INSTALL_DIR", "/v\nexport X=1"}}, std::nullopt, "install_dir_invalid"},
      {{}, fs::path("/x/# <<< velmora installer <<<"), "install_dir_invalid"},
      // Nor one that the block could not name exactly as one PATH entry.
      {{{"VELMORA_CLI_INSTALL_DIR", "/v/a:b"}}, std::nullopt, "install_dir_invalid"},
      {{}, fs::path("/x/bad\xff"), "install_dir_invalid"},
      {{{"HOME", "/h:x"}}, std::nullopt, "install_dir_invalid"},
  };
  for (const Case& c : cases) {
    sys.env_vars = c.env;
    auto dir = resolve_install_dir(c.explicit_dir, sys);
    // A success is compared by its path text and a failure by its error code, so one expected
    // string covers both.
    EXPECT_EQ(dir ? dir->string() : dir.error().code, c.expected);
  }
  // install_path appends the executable name to the directory.
  EXPECT_EQ(install_path("/h/.local/bin"), fs::path("/h/.local/bin/velmora"));
}

class EnsureInstallDir : public install_test::TempDirTest {};

TEST_F(EnsureInstallDir, CreatesParentsAndRefusesAFile) {
  EXPECT_TRUE(ensure_install_dir(dir / "a" / "b"));
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
  // A second call succeeds too: an existing directory is accepted.
  EXPECT_TRUE(ensure_install_dir(dir / "a" / "b"));
  write(dir / "file", "x");
  // A regular file where the directory should be fails, and the error carries a reason detail.
  auto r = ensure_install_dir(dir / "file");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "install_dir_create_failed");
  EXPECT_TRUE(r.error().detail("reason"));
}

}  // namespace
}  // namespace velmora::install_paths::install_paths_test
