/*
 * Tests for finding velmora executables on PATH and judging how PATH resolves to the install
 * target. discover_candidates_from_dirs walks directories in order and yields one candidate per
 * distinct executable regular file, tagged with how it is managed. path_entries splits PATH, and
 * path_status and verify_path_resolution build JSON reports from the candidates. The fixture
 * writes executables with chosen modes, builds PATH from a directory list and routes everything
 * through the fake system, whose executable field marks the running copy.
 */
#include "install/path_discovery.hpp"

#include <gtest/gtest.h>

#include "install/install_paths.hpp"
#include "unit/install/install_fixture.hpp"

namespace velmora::path_discovery::path_discovery_test {
namespace {

class PathDiscovery : public install_test::TempDirTest {
 protected:
  // Writes a small velmora file and sets its mode; the default 0755 makes it count as executable.
  fs::path exe_in(const std::string& sub, fs::perms mode = fs::perms(0755)) {
    fs::path p = dir / sub / "velmora";
    write(p, "bin");
    fs::permissions(p, mode);
    return p;
  }
  std::vector<PathCandidate> discover(std::vector<fs::path> dirs, const fs::path& install,
                                      const install_metadata::InstallMetadata* record = nullptr) {
    return discover_candidates_from_dirs(dirs, install, record, sys);
  }
  // Joins the directories with colons into the fake PATH; an empty list sets PATH to an empty
  // string rather than leaving it unset.
  void set_path(const std::vector<fs::path>& dirs) {
    std::string path;
    for (const auto& d : dirs) {
      if (!path.empty()) path += ':';
      path += d.string();
    }
    sys.env_vars["PATH"] = path;
  }
};

TEST_F(PathDiscovery, OnlyExecutableRegularFilesCountAndEachFileOnce) {
  exe_in("a");
  exe_in("plain", fs::perms(0644));
  fs::create_directories(dir / "dir" / "velmora");
  fs::create_directories(dir / "dangling");
  fs::create_symlink(dir / "nowhere", dir / "dangling" / "velmora");
  fs::create_directories(dir / "link");
  fs::create_symlink(dir / "b" / "velmora", dir / "link" / "velmora");
  exe_in("b");

  // These are all skipped: the repeated a, the non-executable plain, a directory named velmora,
  // the dangling link and the missing directory. The link in link comes before b and names b's
  // file, so b's own entry is dropped as the same file.
  auto found = discover({dir / "a", dir / "a", dir / "plain", dir / "dir", dir / "dangling",
                         dir / "link", dir / "b", dir / "missing"},
                        dir / "bin" / "velmora");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, (dir / "a" / "velmora").string());
  EXPECT_EQ(found[1].path, (dir / "link" / "velmora").string());
  EXPECT_EQ(found[1].directory, (dir / "link").string());
  // The candidate keeps the path as found through the link, with the link's target as
  // canonical_path.
  EXPECT_EQ(found[1].canonical_path, (dir / "b" / "velmora").string());
  EXPECT_EQ(found[1].management, "unmanaged");
  EXPECT_FALSE(found[1].managed);
}

TEST_F(PathDiscovery, ManagementComesFromTheInstallPathTheSidecarOrTheRecord) {
  fs::path target = exe_in("bin");
  fs::path other = exe_in("other");
  fs::path recorded = exe_in("recorded");
  exe_in("foreign");
  auto record = record_for(target);
  ASSERT_TRUE(install_metadata::write_metadata_file(install_paths::sidecar_path(target), record));
  ASSERT_TRUE(install_metadata::write_metadata_file(install_paths::sidecar_path(other), record));
  auto foreign = record;
  foreign.schema = "other.v1";
  ASSERT_TRUE(install_metadata::write_metadata_file(dir / "foreign" / "velmora.install.json", foreign));
  // A record naming recorded as its install path; it is passed as the install record, but no file
  // is written for it.
  auto names = record_for(recorded);

  // The running copy is other, which has a matching sidecar but is not the target.
  sys.executable = other;
  // Management is decided in this order: the target itself, then a matching sidecar beside the
  // file, then the passed record's install path. A sidecar with a different schema leaves the file
  // unmanaged.
  auto found = discover({dir / "bin", dir / "other", dir / "recorded", dir / "foreign"}, target, &names);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].management, "install_target");
  EXPECT_TRUE(found[0].install_target);
  EXPECT_EQ(found[1].management, "sidecar");
  EXPECT_TRUE(found[1].current_executable);
  EXPECT_EQ(found[2].management, "install_metadata");
  EXPECT_EQ(found[3].management, "unmanaged");
  EXPECT_EQ(json::write_compact(found[3].to_json()),
            R"({"canonical_path":")" + (dir / "foreign" / "velmora").string() +
                R"(","current_executable":false,"directory":")" + (dir / "foreign").string() +
                R"(","executable_name":"velmora","install_target":false,"managed":false,)"
                R"("management":"unmanaged","path":")" + (dir / "foreign" / "velmora").string() + R"("})");
}

TEST_F(PathDiscovery, PathEntriesKeepEmptyOnesAndUnsetPathHasNone) {
  // Unset PATH gives no entries, while an empty entry between colons is kept as an empty path.
  EXPECT_TRUE(path_entries(sys).empty());
  sys.env_vars["PATH"] = "/a::/b";
  EXPECT_EQ(path_entries(sys), (std::vector<fs::path>{"/a", "", "/b"}));
}

TEST_F(PathDiscovery, PathStatusIsDecidedByTheFirstCandidate) {
  fs::path install_dir = dir / "bin";
  fs::path target = install_dir / "velmora";
  // Candidates are rediscovered on each call, so files written between calls are seen.
  auto status_of = [&]() {
    auto candidates = discover_path_candidates(target, nullptr, sys);
    return path_status(install_dir, target, candidates, sys);
  };
  set_path({install_dir});
  fs::create_directories(install_dir);
  // PATH names the install directory, but it holds no executable yet, so there is no first
  // candidate and PATH still needs an update.
  json::Value empty = status_of();
  EXPECT_EQ(empty.find("install_dir_on_current_path")->as_bool(), true);
  EXPECT_EQ(empty.find("resolution")->find("status")->as_string(), "not_on_path");
  EXPECT_EQ(empty.find("resolution")->find("action")->as_string(), "add_install_dir_to_path");
  EXPECT_TRUE(empty.find("first_candidate")->is_null());
  EXPECT_TRUE(empty.find("path_update_required")->as_bool());

  exe_in("bin");
  json::Value first = status_of();
  EXPECT_EQ(first.find("resolution")->find("status")->as_string(), "install_target_first");
  EXPECT_EQ(first.find("resolution")->find("action")->as_string(), "none");
  EXPECT_EQ(*first.find("resolution")->find("install_target_candidate"), *first.find("first_candidate"));
  EXPECT_FALSE(first.find("path_update_required")->as_bool());

  // A copy in a directory ahead of the install directory shadows the target. The running copy is
  // the target, so it is the one managed candidate and the old copy the one unmanaged.
  exe_in("old");
  set_path({dir / "old", install_dir});
  sys.executable = install_dir / "velmora";
  json::Value shadowed = status_of();
  const json::Value& r = *shadowed.find("resolution");
  EXPECT_EQ(r.find("status")->as_string(), "shadowed");
  EXPECT_EQ(r.find("action")->as_string(), "prepend_install_dir_or_remove_shadowing_candidate");
  EXPECT_EQ(r.find("managed_candidate_count")->number_text_ref(), "1");
  EXPECT_EQ(r.find("unmanaged_candidate_count")->number_text_ref(), "1");
  EXPECT_EQ(r.find("current_executable_candidate")->find("path")->as_string(), target.string());
}

TEST_F(PathDiscovery, VerificationPutsTheInstallDirectoryFirst) {
  fs::path install_dir = dir / "bin";
  fs::path target = install_dir / "velmora";
  exe_in("old");
  set_path({dir / "old"});
  // With only the old directory on PATH, the first candidate is the old copy, and verification
  // reports not_first_on_path.
  json::Value missing = verify_path_resolution(install_dir, target, nullptr, sys);
  EXPECT_EQ(missing.find("status")->as_string(), "not_first_on_path");
  EXPECT_EQ(missing.find("first_candidate")->find("directory")->as_string(), (dir / "old").string());
  exe_in("bin");
  // Once the target exists, verification passes even though PATH itself is unchanged, since the
  // report is based on a computed PATH with the install directory prepended.
  json::Value passed = verify_path_resolution(install_dir, target, nullptr, sys);
  EXPECT_EQ(passed.find("status")->as_string(), "passed");
  EXPECT_TRUE(passed.find("computed_path_prepends_install_dir")->as_bool());
}

}  // namespace
}  // namespace velmora::path_discovery::path_discovery_test
