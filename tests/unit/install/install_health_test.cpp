/*
 * Tests for InstallHealth::inspect. It takes an optional install path, a managed flag and an
 * optional expected digest, and reports one status string together with the checks behind it. A
 * table of cases walks through missing, dangling, directory and link paths and through permission
 * modes on one file, all in the fixture's directory. Further tests cover an unreadable file, the
 * printed JSON form with its repair advice, and the lower-case hex output of sha256_hex.
 */
#include "install/install_health.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/fake_release.hpp"
#include "unit/install/install_fixture.hpp"

namespace velmora::install_health::install_health_test {
namespace {

namespace fs = std::filesystem;

class Inspect : public install_test::TempDirTest {};

TEST_F(Inspect, EveryStateOfTheFileIsAStatus) {
  const std::string bytes = "binary";
  const std::string digest = testing::sha256_hex(bytes);
  fs::path exe = dir / "velmora";
  write(exe, bytes);
  fs::create_directory(dir / "a-dir");
  fs::create_symlink(exe, dir / "link");
  fs::create_symlink(dir / "gone", dir / "dangling");
  fs::create_symlink(dir / "a-dir", dir / "dir-link");

  // Each case sets exe's mode before inspecting; executable and matches stay empty where
  // inspection stops before those checks run.
  struct Case {
    std::optional<fs::path> path;
    fs::perms mode;
    std::optional<std::string> expected;
    const char* status;
    std::optional<bool> executable;
    std::optional<bool> matches;
  };
  // The correct digest in upper case must count as a mismatch, so the comparison is exact on
  // lower-case hex text.
  std::string upper = digest;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // No path gives not_inspected. Links are followed, so a dangling link is missing and a link to a
  // directory is not a regular file. Mode 0744 is still executable through the owner bit, and 0644
  // is not_executable even with a matching digest.
  const Case cases[] = {
      {std::nullopt, fs::perms(0755), digest, "not_inspected", {}, {}},
      {dir / "missing", fs::perms(0755), digest, "missing", {}, {}},
      {dir / "dangling", fs::perms(0755), std::nullopt, "missing", {}, {}},
      {dir / "a-dir", fs::perms(0755), std::nullopt, "not_regular_file", {}, {}},
      {dir / "dir-link", fs::perms(0755), std::nullopt, "not_regular_file", {}, {}},
      {dir / "link", fs::perms(0755), digest, "present", true, true},
      {exe, fs::perms(0755), std::nullopt, "present", true, {}},
      {exe, fs::perms(0744), std::nullopt, "present", true, {}},
      {exe, fs::perms(0644), digest, "not_executable", false, true},
      {exe, fs::perms(0755), std::string(64, '0'), "digest_mismatch", true, false},
      {exe, fs::perms(0755), upper, "digest_mismatch", true, false},
  };
  for (const Case& c : cases) {
    // The mode is reset on every pass, so no row inherits the mode of the one before.
    fs::permissions(exe, c.mode);
    InstallHealth h = InstallHealth::inspect(c.path, true, c.expected);
    SCOPED_TRACE(c.path ? c.path->string() : "none");
    EXPECT_EQ(h.status, c.status);
    // Only present and not_inspected count as healthy; every other status means repair is needed.
    EXPECT_EQ(h.healthy, h.status == "present" || h.status == "not_inspected");
    EXPECT_EQ(h.executable, c.executable);
    EXPECT_EQ(h.digest_matches, c.matches);
    EXPECT_EQ(h.expected_sha256_hex, c.expected);
    // An actual digest is reported exactly in the rows where executability was checked, and it is
    // the file's real digest even on a mismatch.
    EXPECT_EQ(h.actual_sha256_hex.has_value(), c.executable.has_value());
    if (h.actual_sha256_hex) { EXPECT_EQ(*h.actual_sha256_hex, digest); }
    EXPECT_TRUE(h.managed);
  }
}

TEST_F(Inspect, AFileThatCannotBeReadIsUnreadable) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  fs::path exe = dir / "velmora";
  write(exe, "x");
  // With no permissions at all, the file still exists and is regular but cannot be opened, so
  // inspection ends at unreadable with no digest.
  fs::permissions(exe, fs::perms::none);
  InstallHealth h = InstallHealth::inspect(exe, false, std::nullopt);
  EXPECT_EQ(h.status, "unreadable");
  EXPECT_TRUE(h.exists && h.regular_file);
  EXPECT_EQ(h.executable, false);
  EXPECT_TRUE(h.read_error);
  EXPECT_FALSE(h.actual_sha256_hex);
}

TEST_F(Inspect, ThePrintedFormGroupsTheChecksAndAdvises) {
  // The expected digest is passed through as given. Keys come out sorted, the checks are grouped
  // in a nested object, and checks that never ran print as null.
  InstallHealth missing = InstallHealth::inspect(dir / "velmora", true, "ab");
  EXPECT_EQ(json::write_compact(missing.to_json()),
            R"({"action":"Run `velmora cli update` without `--check` to restore the verified executable.",)"
            R"("actual_sha256_hex":null,"checks":{"digest_matches":null,"executable":null,"exists":false,)"
            R"("regular_file":false},"expected_sha256_hex":"ab","healthy":false,"install_path":")" +
                (dir / "velmora").string() +
                R"(","managed":true,"read_error":null,"repair_required":true,"status":"missing"})");
  // With nothing to inspect, the advice says no repair is required.
  InstallHealth none = InstallHealth::inspect(std::nullopt, false, std::nullopt);
  EXPECT_EQ(none.to_json().find("action")->as_string(), "No repair is required.");
}

// The digest of empty input is checked as lower-case hex text.
TEST(Sha256Hex, IsLowerCaseHex) {
  EXPECT_EQ(*sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace velmora::install_health::install_health_test
