/*
 * Tests the version report, a single "version" member built by for_executable and execute_version.
 * The member gives the name, package, target, build, trust root, the executable's path and digest,
 * and any install record that claims that executable. The fixture writes a small executable under
 * a temporary directory and points the metadata environment variable at data/cli-install.json.
 * Tests then change the fixture's `sys` (its environment, wall time and executable) between
 * reports. Records are sought in a sidecar beside the executable, then the metadata file, then a
 * default under home, and only the install path decides whether a record counts.
 */
#include "install/version_report.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "core/build_info.hpp"
#include "unit/install/install_fixture.hpp"

namespace velmora::version_report::version_report_test {
namespace {

namespace fs = std::filesystem;

class VersionReport : public install_test::TempDirTest {
 protected:
  // The base setup runs first so `dir` exists before any path under it is built; the executable
  // gets fixed contents so its digest is known in advance.
  void SetUp() override {
    TempDirTest::SetUp();
    exe = dir / "bin" / "velmora";
    sidecar = dir / "bin" / "velmora.install.json";
    metadata = dir / "data" / "cli-install.json";
    write(exe, "the executable");
    // Install metadata is looked up in data/cli-install.json; a test that erases this variable
    // makes the report fall back to the default under home.
    sys.env_vars["VELMORA_CLI_INSTALL_METADATA"] = metadata.string();
  }

  // Checks that the result has exactly one member and returns a copy of its "version" value, so
  // the outer result can be dropped.
  json::Value report_for(const std::optional<fs::path>& executable) {
    json::Value result = for_executable(executable, sys);
    EXPECT_EQ(result.size(), 1u);
    return *result.find("version");
  }
  // The install path of the record the report found, or "null".
  std::string managed() {
    json::Value report = report_for(exe);  // held: `find` points into it
    const json::Value* install = report.find("managed_install");
    // A null managed_install becomes the text "null", so one string comparison covers both
    // outcomes.
    return install->is_null() ? "null" : install->find("install_path")->as_string();
  }
  // Only the channel differs from the record built for `install_path`, so each test can tell which
  // file the report read; a failed write is a fatal failure of the test.
  void write_record(const fs::path& at, const fs::path& install_path, std::string channel) {
    auto record = record_for(install_path);
    record.channel = std::move(channel);
    ASSERT_TRUE(install_metadata::write_metadata_file(at, record));
  }
  // Expects some record to have been found; use `managed()` where none may be.
  std::string managed_channel() {
    return report_for(exe).find("managed_install")->find("channel")->as_string();
  }

  fs::path exe, sidecar, metadata;
};

// The nine keys are listed in the order members() gives them, and the digest is that of the text
// written in SetUp.
TEST_F(VersionReport, WithoutMetadataEverythingButTheInstallIsFilledIn) {
  json::Value r = report_for(exe);
  std::vector<std::string> keys;
  for (auto [key, value] : r.members()) keys.push_back(*key);
  EXPECT_EQ(keys, (std::vector<std::string>{"build", "executable", "executable_sha256",
                                            "managed_install", "name", "package", "target",
                                            "trust_root", "version"}));
  EXPECT_EQ(r.find("executable")->as_string(), exe.string());
  EXPECT_EQ(r.find("executable_sha256")->as_string(),
            "374e7296d55d84b0283492dc9ddf38eb05ac998e1a84db94e622125a7868e632");
  EXPECT_TRUE(r.find("managed_install")->is_null());
  EXPECT_EQ(r.find("name")->as_string(), "velmora");
  EXPECT_EQ(r.find("package")->as_string(), "velmora-cli");
  EXPECT_EQ(r.find("version")->as_string(), "0.1.0");
  EXPECT_EQ(r.find("target")->as_string(), build_info::kTarget);
  EXPECT_EQ(r.find("trust_root")->find("status")->as_string(), "configured");
  const json::Value* build = r.find("build");
  EXPECT_TRUE(build->find("source_dirty")->is_bool());
  EXPECT_EQ(build->find("source_revision")->as_string(), build_info::kSourceRevision);
}

TEST_F(VersionReport, FindsTheSidecarBeforeTheMetadataFile) {
  write_record(metadata, exe, "from-metadata");
  write_record(sidecar, exe, "from-sidecar");
  EXPECT_EQ(managed_channel(), "from-sidecar");

  // The sidecar may name the executable through a link or with a doubled separator.
  fs::create_symlink(exe, dir / "link");
  // A sidecar path counts when it leads to the executable, here through a symlink in `dir` and
  // then through an empty path segment.
  write_record(sidecar, dir / "link", "through-link");
  EXPECT_EQ(managed_channel(), "through-link");
  write_record(sidecar, dir.string() + "/bin//velmora", "doubled");
  EXPECT_EQ(managed_channel(), "doubled");
}

TEST_F(VersionReport, FallsBackToTheMetadataFileWhenTheSidecarDoesNotClaimTheExecutable) {
  write_record(metadata, exe, "from-metadata");
  write_record(sidecar, dir / "bin" / "other", "other-file");
  EXPECT_EQ(managed_channel(), "from-metadata");

  write(sidecar, "{ not json");  // ignored without a word
  EXPECT_EQ(managed_channel(), "from-metadata");

  // Once neither file names the executable, or the metadata file holds an array instead of a
  // record, no install is reported.
  write_record(metadata, dir / "bin" / "other", "other-file");
  EXPECT_EQ(managed(), "null");
  write(metadata, "[]");
  EXPECT_EQ(managed(), "null");

  sys.env_vars.erase("VELMORA_CLI_INSTALL_METADATA");  // the per-user default below HOME
  write_record(dir / "home" / ".local" / "share" / "velmora" / "cli-install.json", exe, "default");
  EXPECT_EQ(managed_channel(), "default");
}

// Schema, manager and digest all differ from the defaults, yet the record is reported whole and
// equals its own JSON.
TEST_F(VersionReport, OnlyThePathDecidesWhetherARecordClaimsTheExecutable) {
  auto record = record_for(exe);
  record.schema = "something.else";
  record.managed_by = "another-tool";
  record.sha256_hex = "0";
  ASSERT_TRUE(install_metadata::write_metadata_file(sidecar, record));
  json::Value install = *report_for(exe).find("managed_install");
  EXPECT_EQ(install, record.to_json());
}

TEST_F(VersionReport, UnreadableOrUnknownExecutablesGiveNulls) {
  // An empty file still gets a digest.
  write(exe, "");
  EXPECT_EQ(report_for(exe).find("executable_sha256")->as_string(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  fs::remove(exe);
  // A missing file keeps its path in the report but loses its digest.
  json::Value gone = report_for(exe);
  EXPECT_EQ(gone.find("executable")->as_string(), exe.string());
  EXPECT_TRUE(gone.find("executable_sha256")->is_null());

  fs::create_directory(exe);  // opens, but cannot be read
  EXPECT_TRUE(report_for(exe).find("executable_sha256")->is_null());
  fs::remove(exe);

  // Root can read a file whose permissions are all removed, so this case runs only for other
  // users.
  if (geteuid() != 0) {
    write(exe, "x");
    fs::permissions(exe, fs::perms::none);
    EXPECT_TRUE(report_for(exe).find("executable_sha256")->is_null());
  }

  // A record naming `exe` exists here, so the null managed_install below shows that no record is
  // matched when the executable is unknown.
  write_record(metadata, exe, "unused");
  json::Value unknown = report_for(std::nullopt);
  EXPECT_TRUE(unknown.find("executable")->is_null());
  EXPECT_TRUE(unknown.find("executable_sha256")->is_null());
  EXPECT_TRUE(unknown.find("managed_install")->is_null());
  EXPECT_EQ(unknown.find("name")->as_string(), "velmora");
}

// The report is the same, byte for byte, whether the digest was kept from an earlier report,
// computed afresh, or could not be kept.
TEST_F(VersionReport, IsTheSameWithAndWithoutAKeptDigest) {
  // With the clock an hour ahead, the first report leaves its digest at `kept`, the second reads
  // it back, and the third finds a directory there instead and computes the digest again.
  sys.wall_time = std::chrono::system_clock::now() + std::chrono::hours(1);
  const fs::path kept = dir / "home" / ".cache" / "velmora" / "executable-sha256";
  const std::string fresh = json::write_compact(report_for(exe));
  ASSERT_TRUE(fs::exists(kept));
  EXPECT_EQ(json::write_compact(report_for(exe)), fresh);
  fs::remove(kept);
  fs::create_directory(kept);
  EXPECT_EQ(json::write_compact(report_for(exe)), fresh);
}

TEST_F(VersionReport, TheRunningProcessReportsItsOwnExecutable) {
  // The real process's executable is used, so the path must match /proc/self/exe and the digest is
  // that of the test binary, 64 characters long.
  sys.executable = system::ProcessSystem().executable_path();
  auto result = execute_version(sys);
  ASSERT_TRUE(result);
  const json::Value& r = *result->find("version");
  EXPECT_EQ(fs::path(r.find("executable")->as_string()), fs::canonical("/proc/self/exe"));
  EXPECT_EQ(r.find("executable_sha256")->as_string().size(), 64u);
}

}  // namespace
}  // namespace velmora::version_report::version_report_test
