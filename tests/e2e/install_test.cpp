#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "cli/flow.hpp"
#include "core/json.hpp"
#include "install/local.hpp"
#include "unit/install/install_fixture.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::string out;
  int exit_code = -1;
};

// Runs an executable with a clean environment (HOME and the metadata file inside `home`)
// and captures its standard output.
Outcome run_velmora(const std::string& args, const fs::path& home,
                    const fs::path& exe = VELMORA_EXE) {
  std::string command = "env -i HOME='" + home.string() + "' VELMORA_CLI_INSTALL_METADATA='" +
                        (home / "cli-install.json").string() + "' '" + exe.string() + "' " + args;
  Outcome run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string file_sha256(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  char two[3];
  for (unsigned char b : digest) {
    snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

class VersionFlag : public install_test::TempDirTest {};

TEST_F(VersionFlag, TheExecutableReportsItselfOnOneLineWithExitZero) {
  for (const std::string args : {"-V", "--version", "--profile p --request-id r-1 -V",
                                 "--base-url=http://127.0.0.1:1 --version extra words"}) {
    Outcome run = run_velmora(args, dir);
    EXPECT_EQ(run.exit_code, 0) << args;
    ASSERT_TRUE(run.out.ends_with("\n")) << args;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << args;
    auto doc = json::parse(run.out);
    ASSERT_TRUE(doc) << run.out;
    const json::Value& report = *doc->find("data")->find("version");
    EXPECT_EQ(fs::path(report.find("executable")->as_string()), fs::canonical(VELMORA_EXE));
    EXPECT_EQ(report.find("executable_sha256")->as_string(), file_sha256(VELMORA_EXE));
    EXPECT_TRUE(report.find("managed_install")->is_null());
    const json::Value& client = *doc->find("meta")->find("client");
    EXPECT_EQ(client.find("command_id")->as_string(), "unknown");
    EXPECT_EQ(client.find("invocation_id")->as_string(), "unknown");
  }
  auto doc = json::parse(run_velmora("--request-id r-1 -V", dir).out);
  EXPECT_EQ(doc->find("meta")->find("request_id")->as_string(), "r-1");
}

TEST_F(VersionFlag, AManagedInstallIsReportedFromItsSidecar) {
  // A copy of the executable with its sidecar, as the installer leaves it.
  fs::path exe = dir / "bin" / "velmora";
  fs::create_directories(exe.parent_path());
  fs::copy_file(VELMORA_EXE, exe);
  auto record = record_for(exe);
  ASSERT_TRUE(install_metadata::write_metadata_file(dir / "bin" / "velmora.install.json", record));
  Outcome run = run_velmora("-V", dir, exe);
  EXPECT_EQ(run.exit_code, 0);
  auto doc = json::parse(run.out);
  ASSERT_TRUE(doc) << run.out;
  EXPECT_EQ(*doc->find("data")->find("version")->find("managed_install"), record.to_json());
}

TEST_F(VersionFlag, InProcessFlowPrintsTheReportAsData) {
  output::InvocationOutput out = flow::run_with_args({"velmora", "--session", "s", "-V"}, sys);
  EXPECT_EQ(out.exit_kind, ExitKind::kSuccess);
  auto doc = json::parse(out.text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc->find("data"), *local::execute_version(sys));
}

}  // namespace
}  // namespace velmora
