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
// and whether they fail when they must. The check CI runs after the tests, which compiles each
// file of a batch alone, runs on a small project of its own with the real CMake and compiler.
// The scripts live in a tree whose path holds a space, a quote and a dollar, as a checkout
// may.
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
  fs::path tree = dir / "it's a $tree";
  fs::path bin = dir / "bin";
  fs::path log = dir / "calls.log";

  ScriptBench() {
    fs::create_directories(tree / "scripts");
    for (const char* name : {"setup", "test", "standalone"})
      fs::copy_file(fs::path(VELMORA_SOURCE_DIR) / "scripts" / name, tree / "scripts" / name,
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
    options.args = {(tree / "scripts" / script).string()};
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

// A library of two sources in one batch, built with the real CMake, Ninja and compiler: b.cpp
// uses std::string, which a.cpp before it in the batch brought in, and lone.hpp, which no
// source includes first, needs the include folder and the definition that carry the tree's
// path. `b_includes_string` says whether b.cpp includes <string> itself.
void write_batched_project(const fs::path& tree, bool b_includes_string) {
  fs::create_directories(tree / "src");
  fs::create_directories(tree / "tests");
  std::ofstream(tree / "CMakeLists.txt")
      << "cmake_minimum_required(VERSION 3.25)\n"
         "project(standalone_fixture LANGUAGES CXX)\n"
         "set(CMAKE_CXX_STANDARD 20)\n"
         "add_library(velmora_lib STATIC src/a.cpp src/b.cpp)\n"
         "target_include_directories(velmora_lib PRIVATE src)\n"
         "target_compile_definitions(velmora_lib PRIVATE \"TREE=\\\"${PROJECT_SOURCE_DIR}\\\"\")\n";
  std::ofstream(tree / "src" / "a.hpp") << "#pragma once\n#include <string>\nstd::string a();\n";
  std::ofstream(tree / "src" / "a.cpp") << "#include \"a.hpp\"\nstd::string a() { return TREE; }\n";
  std::ofstream(tree / "src" / "b.hpp") << "#pragma once\nint b();\n";
  std::ofstream(tree / "src" / "b.cpp")
      << "#include \"b.hpp\"\n" << (b_includes_string ? "#include <string>\n" : "")
      << "int b() { return static_cast<int>(std::string(TREE).size()); }\n";
  std::ofstream(tree / "src" / "lone.hpp")
      << "#pragma once\n#include <string_view>\n#include \"a.hpp\"\n"
         "static_assert(std::string_view(TREE).ends_with(\"/it's a $tree\"));\n";
}

TEST(StandaloneScript, ParsesEachLaterFileOfABatchAloneAndSaysWhyWhenThereIsNone) {
  struct Case {
    std::string name;
    std::vector<std::string> cmake_args;
    bool b_includes_string;
    int exit_code;
    std::vector<std::string> said;  // in standard output and error together
    std::string not_said;
  };
  const Case cases[] = {
      {"b.cpp and lone.hpp compile alone", {"-DCMAKE_UNITY_BUILD=ON"}, true, 0,
       {"2 files of build compile on their own"}, "FAILED"},
      {"b.cpp leans on a.cpp's include", {"-DCMAKE_UNITY_BUILD=ON"}, false, 1,
       {"FAILED: standalone/velmora_lib/src/b.cpp.ok", "do not compile on their own"},
       "lone.hpp.ok"},
      {"configured without batches", {"-DCMAKE_UNITY_BUILD=OFF", "-DVELMORA_UNITY=OFF"}, true, 1,
       {"configured with VELMORA_UNITY=OFF", "nothing checked"}, "FAILED"},
      {"no batch for another reason", {"-DCMAKE_UNITY_BUILD=OFF"}, true, 1,
       {"compiles no batch", "nothing checked"}, "VELMORA_UNITY"},
  };
  for (const auto& c : cases) {
    ScriptBench bench;
    write_batched_project(bench.tree, c.b_includes_string);
    testing::ChildOptions build;
    build.program = "/bin/sh";
    build.args = {"-c", "cmake -S \"$0\" -B \"$0/build\" -G Ninja \"$@\" && cmake --build \"$0/build\"",
                  bench.tree.string()};
    build.args.insert(build.args.end(), c.cmake_args.begin(), c.cmake_args.end());
    build.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}};
    auto built = testing::run_velmora(build);
    ASSERT_EQ(built.exit_code, 0) << c.name << "\n" << built.stdout_text << built.stderr_text;

    auto result = bench.run("standalone", {"build"}, {});
    const std::string output = result.stdout_text + result.stderr_text;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name << "\n" << output;
    for (const auto& text : c.said) EXPECT_NE(output.find(text), std::string::npos) << c.name << "\n" << output;
    EXPECT_EQ(output.find(c.not_said), std::string::npos) << c.name << "\n" << output;
  }
}

}  // namespace
}  // namespace velmora::setup_scripts_test
