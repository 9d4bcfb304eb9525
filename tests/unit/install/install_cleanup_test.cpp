#include "install/install_cleanup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "unit/install/install_fixture.hpp"

namespace velmora::install_cleanup {
namespace {

namespace fs = std::filesystem;
using path_discovery::PathCandidate;

class Cleanup : public install_test::TempDirTest {
 protected:
  PathCandidate candidate(const std::string& sub, bool managed, bool current = false, bool target = false) {
    fs::path p = dir / sub / "velmora";
    write(p, "bin");
    PathCandidate c;
    c.path = p.string();
    c.path_buf = p;
    c.managed = managed || target;
    c.current_executable = current;
    c.install_target = target;
    return c;
  }
};

TEST_F(Cleanup, EachCandidateHasOneRule) {
  std::vector<PathCandidate> cs = {candidate("target", true, false, true), candidate("running", true, true),
                                   candidate("managed", true), candidate("unmanaged", false)};
  write(dir / "managed" / "velmora.install.json", "{}");

  auto plan = planned_cleanup_actions(cs, false);
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0].action, "skip_current_executable");
  EXPECT_EQ(plan[1].action, "remove_managed_candidate");
  EXPECT_EQ(plan[2].action, "report_unmanaged_candidate");
  EXPECT_EQ(planned_cleanup_actions(cs, true)[2].action, "move_unmanaged_candidate");
  EXPECT_TRUE(cleanup_blockers(cs, true).empty());

  auto removed = remove_old_candidates(cs, true);
  ASSERT_TRUE(removed) << removed.error().code;
  ASSERT_EQ(removed->size(), 3u);
  EXPECT_EQ((*removed)[0].status, "skipped");
  EXPECT_EQ((*removed)[1].status, "removed");
  EXPECT_EQ((*removed)[2].status, "moved");
  ASSERT_TRUE((*removed)[2].backup_path);
  std::string backup = fs::path(*(*removed)[2].backup_path).filename();
  EXPECT_TRUE(backup.starts_with(".velmora.") && backup.ends_with(".removed")) << backup;
  EXPECT_EQ(read(*(*removed)[2].backup_path), "bin");

  EXPECT_TRUE(fs::exists(dir / "target" / "velmora"));
  EXPECT_TRUE(fs::exists(dir / "running" / "velmora"));
  EXPECT_FALSE(fs::exists(dir / "managed" / "velmora"));
  EXPECT_FALSE(fs::exists(dir / "managed" / "velmora.install.json"));
  EXPECT_FALSE(fs::exists(dir / "unmanaged" / "velmora"));
  for (const auto& e : fs::directory_iterator(dir / "managed"))
    ADD_FAILURE() << "left behind: " << e.path();
}

TEST_F(Cleanup, AnUnwritableDirectoryBlocksEverything) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes anywhere";
  std::vector<PathCandidate> cs = {candidate("first", true), candidate("ro", true), candidate("report", false)};
  fs::permissions(dir / "ro", fs::perms(0555));
  fs::permissions(dir / "report", fs::perms(0555));
  auto r = remove_old_candidates(cs, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "install_cleanup_blocked");
  const json::Value& blockers = *r.error().detail("blockers");
  ASSERT_EQ(blockers.size(), 1u);
  EXPECT_EQ(blockers.as_array()[0].find("action")->as_string(), "remove_managed_candidate");
  EXPECT_TRUE(fs::exists(dir / "first" / "velmora"));
}

}  // namespace
}  // namespace velmora::install_cleanup
