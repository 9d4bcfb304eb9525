/*
 * Runs the built executable, or a copy of it, as a child process with HOME and the
 * install-metadata path under a temporary directory, and checks its version report. run_velmora
 * builds that environment, and file_sha256 computes the hex SHA-256 the report must show for the
 * executable. The tests check that the version flags print one JSON line with exit 0 wherever they
 * sit among other words. They also check that a sidecar beside a copied executable is reported as
 * its managed install, and that the in-process flow prints the same data as execute_version.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>

#include "app/flow.hpp"
#include "core/json.hpp"
#include "install/version_report.hpp"
#include "support/child_process.hpp"
#include "unit/install/install_fixture.hpp"

namespace velmora::install_test {
namespace {

namespace fs = std::filesystem;

// The real executable (or a copy of it) with a clean environment: HOME and the metadata file
// inside `home`.
testing::ChildResult run_velmora(std::vector<std::string> args, const fs::path& home,
                                 std::optional<std::string> program = std::nullopt) {
  testing::ChildOptions options;
  options.args = std::move(args);
  options.program = std::move(program);
  // Both paths lie under home, so a run sees only what the test has placed there.
  options.env = {{"HOME", home.string()},
                 {"VELMORA_CLI_INSTALL_METADATA", (home / "cli-install.json").string()}};
  return testing::run_velmora(options);
}

std::string file_sha256(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file into memory, then hashes it in a single SHA256 call.
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  char two[3];
  for (unsigned char b : digest) {
    // Each digest byte becomes two lowercase hex digits, for example 0x0a becomes "0a", so the
    // result is 64 characters long.
    snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

class VersionFlag : public install_test::TempDirTest {};

TEST_F(VersionFlag, TheExecutableReportsItselfOnOneLineWithExitZero) {
  // The version flag must win whether it follows other global flags or precedes unrelated trailing
  // words; each case has to give the same report.
  const std::vector<std::vector<std::string>> cases = {
      {"-V"},
      {"--version"},
      {"--profile", "p", "--request-id", "r-1", "-V"},
      {"--base-url=http://127.0.0.1:1", "--version", "extra", "words"}};
  for (const auto& args : cases) {
    auto run = run_velmora(args, dir);
    EXPECT_EQ(run.exit_code, 0) << args[0];
    EXPECT_EQ(run.stderr_text, "");
    ASSERT_TRUE(run.stdout_text.ends_with("\n")) << args[0];
    // The only newline is the last character, so the report is exactly one line.
    EXPECT_EQ(run.stdout_text.find('\n'), run.stdout_text.size() - 1) << args[0];
    auto doc = json::parse(run.stdout_text);
    ASSERT_TRUE(doc) << run.stdout_text;
    const json::Value& report = *doc->find("data")->find("version");
    // The comparison is against the canonical path, so the reported executable must have links in
    // its location resolved.
    EXPECT_EQ(fs::path(report.find("executable")->as_string()), fs::canonical(VELMORA_EXE));
    EXPECT_EQ(report.find("executable_sha256")->as_string(), file_sha256(VELMORA_EXE));
    // The build output carries no sidecar, so no managed install is reported.
    EXPECT_TRUE(report.find("managed_install")->is_null());
    // The shipped executable trusts the release key alone.
    EXPECT_EQ(json::write_compact(*report.find("trust_root")->find("key_ids")),
              R"(["velmora-release-1"])");
    const json::Value& client = *doc->find("meta")->find("client");
    // No command was parsed, so both ids read unknown.
    EXPECT_EQ(client.find("command_id")->as_string(), "unknown");
    EXPECT_EQ(client.find("invocation_id")->as_string(), "unknown");
  }
  // A request id given before -V still reaches the meta block.
  auto doc = json::parse(run_velmora({"--request-id", "r-1", "-V"}, dir).stdout_text);
  EXPECT_EQ(doc->find("meta")->find("request_id")->as_string(), "r-1");
}

TEST_F(VersionFlag, AManagedInstallIsReportedFromItsSidecar) {
  // A copy of the executable with its sidecar, as the installer leaves it.
  fs::path exe = dir / "bin" / "velmora";
  fs::create_directories(exe.parent_path());
  fs::copy_file(VELMORA_EXE, exe);
  auto record = record_for(exe);
  // The sidecar sits next to the copy and takes its name with .install.json appended.
  ASSERT_TRUE(install_metadata::write_metadata_file(dir / "bin" / "velmora.install.json", record));
  auto run = run_velmora({"-V"}, dir, exe.string());
  EXPECT_EQ(run.exit_code, 0);
  auto doc = json::parse(run.stdout_text);
  ASSERT_TRUE(doc) << run.stdout_text;
  // The reported managed install must equal the written record field for field.
  EXPECT_EQ(*doc->find("data")->find("version")->find("managed_install"), record.to_json());
}

TEST_F(VersionFlag, InProcessFlowPrintsTheReportAsData) {
  // A session flag before -V does not stop the report; sys is the fixture's in-process system.
  output::InvocationOutput out = flow::run_with_args({"velmora", "--session", "s", "-V"}, sys);
  EXPECT_EQ(out.exit_kind, ExitKind::kSuccess);
  auto doc = json::parse(out.text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc->find("data"), *version_report::execute_version(sys));
}

}  // namespace
}  // namespace velmora::install_test
