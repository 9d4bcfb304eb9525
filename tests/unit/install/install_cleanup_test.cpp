/*
 * Tests for the install cleanup step. It plans one action per PATH candidate, probes each
 * candidate's directory for blockers, and then removes managed copies or moves unmanaged ones
 * aside. Each test builds PathCandidate values under the fixture's temporary directory through the
 * candidate helper. It then calls planned_cleanup_actions, cleanup_blockers or
 * remove_old_candidates and checks both the returned records and what is left on disk. Probe files
 * and moved-aside backups are dot-prefixed, so the tests compare sorted lists of hidden names.
 */
#include "install/install_cleanup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/leftover_files.hpp"
#include "unit/install/install_fixture.hpp"

namespace velmora::install_cleanup::install_cleanup_test {
namespace {

namespace fs = std::filesystem;
using path_discovery::PathCandidate;

class Cleanup : public install_test::TempDirTest {
 protected:
  // Collects the dot-prefixed file names of one directory and sorts them, so the result can be
  // compared with an expected list whatever the iteration order; candidate executables are named
  // velmora and are never included.
  static std::vector<std::string> hidden_names(const fs::path& d) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d))
      if (e.path().filename().string().starts_with(".")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Writes a small file named velmora in a subdirectory and describes it as a candidate. An
  // install target is always marked managed as well, so candidate("target", true, false, true)
  // yields managed and install_target set and current_executable clear.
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

// Four candidates, one per rule, give a plan of three entries: the install target gets no entry,
// and the others follow in candidate order.
TEST_F(Cleanup, EachCandidateHasOneRule) {
  std::vector<PathCandidate> cs = {candidate("target", true, false, true), candidate("running", true, true),
                                   candidate("managed", true), candidate("unmanaged", false)};
  // The sidecar beside the managed copy must disappear together with it, as checked at the end.
  write(dir / "managed" / "velmora.install.json", "{}");

  auto plan = planned_cleanup_actions(cs, false);
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0].action, "skip_current_executable");
  EXPECT_EQ(plan[1].action, "remove_managed_candidate");
  EXPECT_EQ(plan[2].action, "report_unmanaged_candidate");
  // With the second argument true, the unmanaged candidate is planned to be moved aside instead of
  // only reported.
  EXPECT_EQ(planned_cleanup_actions(cs, true)[2].action, "move_unmanaged_candidate");
  EXPECT_TRUE(cleanup_blockers(cs, true).empty());

  // One record per planned entry; the moved copy keeps its bytes under a hidden .velmora.*.removed
  // name in its own directory.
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
  // The managed directory must end up empty: no copy, no sidecar and no probe file survives.
  for (const auto& e : fs::directory_iterator(dir / "managed"))
    ADD_FAILURE() << "left behind: " << e.path();
}

// A run killed while it probed a directory left its probe there; the next cleanup removes
// it, but never the probe of a run still probing, nor a copy moved aside earlier (that is the
// user's program, and its name was reported).
TEST_F(Cleanup, ProbesOfKilledRunsAreRemovedAndNothingElse) {
  std::vector<PathCandidate> cs = {candidate("managed", true), candidate("unmanaged", false)};
  // The probe names come from temp_name; leave_dead leaves a file as a killed run would, while
  // LiveTemp keeps one held as a run still probing.
  const std::string dead = testing::temp_name(".velmora-cleanup-preflight-", "");
  const std::string live = testing::temp_name(".velmora-cleanup-preflight-", "");
  const std::string moved_before = testing::temp_name(".velmora.", ".removed");
  // A fixed name that only shares the probe prefix; it must survive, so the prefix alone is not
  // enough for removal.
  const std::string not_a_probe = ".velmora-cleanup-preflight-x";
  testing::leave_dead(dir / "managed" / dead, "");
  testing::LiveTemp under_way(dir / "managed" / live);
  ASSERT_TRUE(under_way.held());
  testing::leave_dead(dir / "managed" / moved_before, "older copy");
  testing::leave_dead(dir / "managed" / not_a_probe, "");
  const std::string dead_beside_moved = testing::temp_name(".velmora-cleanup-preflight-", "");
  // A dead probe beside the copy that gets moved: it goes too, leaving only the new backup there.
  testing::leave_dead(dir / "unmanaged" / dead_beside_moved, "");

  auto removed = remove_old_candidates(cs, true);
  ASSERT_TRUE(removed) << removed.error().code;
  // The expected survivors in managed, sorted to match hidden_names: the live probe, the earlier
  // backup and the look-alike name.
  std::vector<std::string> kept{live, moved_before, not_a_probe};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(hidden_names(dir / "managed"), kept);
  ASSERT_TRUE((*removed)[1].backup_path);
  EXPECT_EQ(hidden_names(dir / "unmanaged"),
            std::vector<std::string>{fs::path(*(*removed)[1].backup_path).filename().string()});
}

// Another cleanup probing the same folder in the moment after this one created its probe and
// before it locked it: the probe is made again, the folder is no blocker, and the copy moved
// aside earlier stays.
TEST_F(Cleanup, AProbeSweptBeforeItsLockIsMadeAgain) {
  std::vector<PathCandidate> cs = {candidate("managed", true)};
  const std::string moved_before = testing::temp_name(".velmora.", ".removed");
  testing::leave_dead(dir / "managed" / moved_before, "older copy");
  // The nested cleanup_blockers call acts as a second cleanup that runs between the outer call
  // creating its probe and locking it; the nested call must itself find no blocker.
  testing::SweepBeforeTheLock other_cleanup([&] { EXPECT_TRUE(cleanup_blockers(cs, false).empty()); });
  EXPECT_TRUE(cleanup_blockers(cs, false).empty());
  // The interfering sweep must really have taken the outer probe, otherwise the retry path would
  // not be exercised.
  EXPECT_TRUE(other_cleanup.took_the_file());
  // Both probes are gone afterwards; only the earlier backup remains.
  EXPECT_EQ(hidden_names(dir / "managed"), std::vector<std::string>{moved_before});
}

// The blocker names the error of the probe's creation.
TEST_F(Cleanup, AMissingDirectoryIsABlockerWithItsReason) {
  // Built by hand because the candidate helper would create the directory that must be absent
  // here.
  PathCandidate c;
  c.path_buf = dir / "gone" / "velmora";
  c.path = c.path_buf.string();
  c.managed = true;
  auto blockers = cleanup_blockers({c}, false);
  ASSERT_EQ(blockers.size(), 1u);
  EXPECT_EQ(blockers[0].reason, "candidate parent directory is not writable");
  // The detail is the strerror text of ENOENT, the error from creating the probe in the absent
  // directory.
  EXPECT_EQ(blockers[0].detail, std::string(std::strerror(ENOENT)));
}

TEST_F(Cleanup, AnUnwritableDirectoryBlocksEverything) {
  // Permission bits do not stop the superuser, so the blocker would never appear.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes anywhere";
  std::vector<PathCandidate> cs = {candidate("first", true), candidate("ro", true), candidate("report", false)};
  // Both ro and report lose write access, yet only ro yields a blocker: with moving off, report's
  // unmanaged candidate is only reported and its directory is not needed.
  fs::permissions(dir / "ro", fs::perms(0555));
  fs::permissions(dir / "report", fs::perms(0555));
  struct Reopen {  // so that the test's folder can be removed
    fs::path a, b;
    ~Reopen() {
      fs::permissions(a, fs::perms(0755));
      fs::permissions(b, fs::perms(0755));
    }
  } reopen{dir / "ro", dir / "report"};
  // Blockers are checked before anything is touched, so the call fails as a whole and first's
  // copy, which has no blocker of its own, stays in place.
  auto r = remove_old_candidates(cs, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "install_cleanup_blocked");
  const json::Value& blockers = *r.error().detail("blockers");
  ASSERT_EQ(blockers.size(), 1u);
  EXPECT_EQ(blockers.as_array()[0].find("action")->as_string(), "remove_managed_candidate");
  EXPECT_TRUE(fs::exists(dir / "first" / "velmora"));
}

}  // namespace
}  // namespace velmora::install_cleanup::install_cleanup_test
