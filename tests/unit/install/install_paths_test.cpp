#include "install/install_paths.hpp"

#include <gtest/gtest.h>

#include "unit/install/install_fixture.hpp"

namespace velmora::install_paths {
namespace {


TEST(InstallPaths, SidecarSitsInTheDirectoryOfTheInstallPath) {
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
  EXPECT_TRUE(same_path(exe, dir / "bin" / "." / ".." / "bin" / "velmora"));
  EXPECT_FALSE(same_path(exe, dir / "bin" / "other"));

  // Paths that do not exist are compared as written, still ignoring doubled, trailing and
  // inner "." separators.
  EXPECT_TRUE(same_path("/nowhere/x//velmora", "/nowhere/x/velmora"));
  EXPECT_TRUE(same_path("/nowhere/x/./velmora/", "/nowhere/x/velmora"));
  EXPECT_FALSE(same_path("/nowhere/x/../velmora", "/nowhere/velmora"));
  EXPECT_FALSE(same_path("nowhere/velmora", "/nowhere/velmora"));
}

}  // namespace
}  // namespace velmora::install_paths
