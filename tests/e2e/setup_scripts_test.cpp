#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

// The set-up and test scripts the README tells a new user to paste, run against stand-ins for
// the system tools so that nothing is installed or built: what they would run, in which order,
// and whether they fail when they must.
namespace velmora::setup_scripts_test {
namespace {

namespace fs = std::filesystem;

void write_executable(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  ::chmod(path.c_str(), 0755);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A copy of the repository's scripts in a scratch tree, with stand-ins for the system tools
// that log each call to `calls.log`.
struct ScriptBench {
  test_support::TempDir dir;
  fs::path bin = dir / "bin";
  fs::path log = dir / "calls.log";

  ScriptBench() {
    fs::create_directories(dir / "tree" / "scripts");
    for (const char* name : {"setup", "test"})
      fs::copy_file(fs::path(VELMORA_SOURCE_DIR) / "scripts" / name, dir / "tree" / "scripts" / name,
                    fs::copy_options::overwrite_existing);
    const std::string logger = "echo \"$(basename \"$0\") $*\" >> '" + log.string() + "'\n";
    write_executable(bin / "id", "#!/bin/sh\necho \"$FAKE_UID\"\n");
    // Installed: the packages named in $FAKE_INSTALLED.
    write_executable(bin / "dpkg-query",
                     "#!/bin/sh\nfor a; do pkg=$a; done\nfor p in $FAKE_INSTALLED; do\n"
                     "  [ \"$p\" = \"$pkg\" ] && { echo 'install ok installed'; exit 0; }\ndone\nexit 1\n");
    write_executable(bin / "apt-get", "#!/bin/sh\n" + logger);
    write_executable(bin / "sudo", "#!/bin/sh\n" + logger + "exec \"$@\"\n");
  }

  testing::ChildResult run(const std::string& script, std::vector<std::string> args,
                           std::map<std::string, std::string> env) {
    testing::ChildOptions options;
    options.program = "/bin/bash";
    options.args = {(dir / "tree" / "scripts" / script).string()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    env["PATH"] = bin.string() + ":/usr/local/bin:/usr/bin:/bin";
    options.env = std::move(env);
    return testing::run_velmora(options);
  }

  std::string calls() const { return read_file(log); }
};

TEST(SetupScript, InstallsWhatIsMissingAfterAnUpdateWithSudoOnlyWhenNotRoot) {
  struct Case {
    std::string uid;
    std::vector<std::string> args;
    std::string installed;
    std::string expected_calls;
  };
  const std::string kInstall = "apt-get install -y -qq --no-install-recommends ";
  const Case cases[] = {
      // Root in a container: no sudo, and the index is refreshed before the install.
      {"0", {}, "g++ cmake ninja-build pkg-config git ca-certificates libcurl4-openssl-dev libssl-dev",
       "apt-get update -qq\n" + kInstall + "libidn2-dev\n"},
      // A user: each call goes through sudo.
      {"1000", {}, "g++ cmake ninja-build pkg-config git ca-certificates libcurl4-openssl-dev libidn2-dev",
       "sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq\napt-get update -qq\n"
       "sudo env DEBIAN_FRONTEND=noninteractive " + kInstall + "libssl-dev\n" + kInstall + "libssl-dev\n"},
      // The tests add their own packages to the same list.
      {"0", {"--tests"},
       "g++ cmake ninja-build pkg-config git ca-certificates libcurl4-openssl-dev libssl-dev libidn2-dev "
       "libgtest-dev",
       "apt-get update -qq\n" + kInstall + "libgmock-dev libcpp-httplib-dev zlib1g-dev\n"},
      // Nothing missing: nothing run, not even the update.
      {"1000", {"--tests"},
       "g++ cmake ninja-build pkg-config git ca-certificates libcurl4-openssl-dev libssl-dev libidn2-dev "
       "libgtest-dev libgmock-dev libcpp-httplib-dev zlib1g-dev",
       ""},
  };
  for (const auto& c : cases) {
    ScriptBench bench;
    auto result = bench.run("setup", c.args, {{"FAKE_UID", c.uid}, {"FAKE_INSTALLED", c.installed}});
    EXPECT_EQ(result.exit_code, 0) << c.uid << " " << result.stderr_text;
    EXPECT_EQ(bench.calls(), c.expected_calls) << c.uid << " " << c.installed;
  }
}

TEST(SetupScript, RefusesAnUnknownArgument) {
  ScriptBench bench;
  auto result = bench.run("setup", {"--test"}, {{"FAKE_UID", "0"}, {"FAKE_INSTALLED", ""}});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(bench.calls(), "");
}

// The README's first command configures build/ without tests; the test script must build its
// tests whatever that folder holds, and a run in which no test ran fails.
TEST(TestScript, BuildsTestsInItsOwnFolderAndFailsWhenNoTestRan) {
  ScriptBench bench;
  // A cmake that only creates the build folder: the real ctest then finds no test in it.
  write_executable(bench.bin / "cmake",
                   "#!/bin/sh\necho \"cmake $*\" >> '" + bench.log.string() + "'\n"
                   "while [ $# -gt 0 ]; do [ \"$1\" = -B ] && mkdir -p \"$2\"; shift; done\n");
  auto result = bench.run("test", {}, {});
  EXPECT_NE(result.exit_code, 0);
  std::string calls = bench.calls();
  EXPECT_NE(calls.find("-B build-tests "), std::string::npos) << calls;
  EXPECT_NE(calls.find("-DVELMORA_BUILD_TESTS=ON"), std::string::npos) << calls;
  EXPECT_NE(calls.find("cmake --build build-tests"), std::string::npos) << calls;
}

}  // namespace
}  // namespace velmora::setup_scripts_test
