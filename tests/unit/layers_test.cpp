// The include rule of the program's sources: every dependency runs downward through the layers
//
//   core < net < cli < help < families < app < main.cpp
//
// `core` knows no network, `net` the platform's HTTP road and the session, `cli` the command
// line parser, `help` the pages (it reads the parser's command tree, so it sits above `cli`).
// A family is every other top folder of src/ (with its subfolders: `branch/auth/connect` is
// part of `branch`); families never include one another, and what two of them share lives in
// a layer below both. `app` mounts the families in the command table, and main.cpp calls `app`.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/read_file.hpp"

namespace velmora::layers_test {
namespace {

namespace fs = std::filesystem;

// The rank of every layer that is not a family; a family ranks between `help` and `app`.
const std::map<std::string, int, std::less<>> kLayerRank = {
    {"core", 0}, {"net", 1}, {"cli", 2}, {"help", 3}, {"app", 5}};
constexpr int kFamilyRank = 4;
constexpr int kMainRank = 6;

// Where a source file or an include lies: its top folder under src/ ("" for a file directly
// in src/, main.cpp) and that folder's rank.
struct Unit {
  std::string folder;
  int rank = 0;
};

Unit unit_of(std::string_view path_in_src) {
  const auto slash = path_in_src.find('/');
  if (slash == std::string_view::npos) return {"", kMainRank};
  std::string folder(path_in_src.substr(0, slash));
  const auto known = kLayerRank.find(folder);
  return {folder, known == kLayerRank.end() ? kFamilyRank : known->second};
}

// The target of an include directive on `line`, with whether it was written in quotes; none
// for any other line.
std::optional<std::pair<std::string, bool>> include_of(std::string_view line) {
  auto rest = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
  if (!rest.starts_with('#')) return std::nullopt;
  rest.remove_prefix(1);
  rest = rest.substr(std::min(rest.find_first_not_of(" \t"), rest.size()));
  if (!rest.starts_with("include")) return std::nullopt;
  rest.remove_prefix(7);
  rest = rest.substr(std::min(rest.find_first_not_of(" \t"), rest.size()));
  if (rest.empty() || (rest.front() != '"' && rest.front() != '<')) return std::nullopt;
  const char close = rest.front() == '"' ? '"' : '>';
  const auto end = rest.find(close, 1);
  if (end == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(rest.substr(1, end - 1)), close == '"'};
}

// The includes of `text` (the file at `path_in_src`) that break the rule, as
// "path:line: includes target (why)". `folders` are the top folders of src/: an include in
// angle brackets is the program's own only when it starts with one of them (<filesystem> and
// <sys/stat.h> are not).
std::vector<std::string> violations(std::string_view path_in_src, std::string_view text,
                                    const std::vector<std::string>& folders) {
  std::vector<std::string> found;
  const Unit from = unit_of(path_in_src);
  std::size_t line_number = 0;
  for (std::size_t start = 0; start <= text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ++line_number;
    const auto include = include_of(text.substr(start, end - start));
    start = end + 1;
    if (!include) continue;
    const auto& [target, quoted] = *include;
    const auto where = std::string(path_in_src) + ":" + std::to_string(line_number) +
                       ": includes " + target;
    const auto slash = target.find('/');
    const std::string top = slash == std::string::npos ? "" : target.substr(0, slash);
    if (!quoted && std::ranges::find(folders, top) == folders.end()) continue;
    if (top.empty()) {
      // A bare name would be found beside the including file, out of the rule's sight.
      found.push_back(where + " (name the folder: \"layer/file.hpp\")");
      continue;
    }
    const Unit to = unit_of(target);
    if (to.folder == from.folder) continue;
    if (to.rank < from.rank) continue;
    found.push_back(where + (to.rank == from.rank ? " (a family includes another family)"
                                                  : " (an include runs upward)"));
  }
  return found;
}

const std::vector<std::string> kTopFolders = {"app",       "branch", "cli",     "core",
                                              "filesystem", "help",   "install", "net",
                                              "ops",        "system", "tenancy"};

TEST(Layers, EveryIncludeRunsDownward) {
  const fs::path src = fs::path(VELMORA_SOURCE_DIR) / "src";
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(src))
    if (entry.is_directory()) folders.push_back(entry.path().filename().string());
  ASSERT_TRUE(std::ranges::find(folders, "core") != folders.end());

  std::vector<std::string> found;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
    ++files;
    const auto path = entry.path().lexically_relative(src).generic_string();
    for (auto& v : violations(path, testing::read_file(entry.path()), folders))
      found.push_back(std::move(v));
  }
  EXPECT_GT(files, 100u);
  std::string report;
  for (const auto& v : found) report += v + "\n";
  EXPECT_TRUE(found.empty()) << report;
}

// The rule itself, on lines written for it: what passes and what is refused.
TEST(Layers, TheRuleRefusesUpwardAndSidewaysIncludes) {
  struct Case {
    std::string_view file;
    std::string_view line;
    bool allowed;
  };
  const Case table[] = {
      {"core/json.cpp", "#include \"core/json.hpp\"", true},
      {"core/json.cpp", "#include <vector>", true},
      {"core/system.cpp", "#include <sys/stat.h>", true},
      {"core/runtime.hpp", "#include \"net/http.hpp\"", false},
      {"net/runtime.cpp", "#include \"core/state.hpp\"", true},
      {"net/runtime.cpp", "#include \"cli/args.hpp\"", false},
      {"cli/args.hpp", "#include \"net/runtime.hpp\"", true},
      {"cli/args.cpp", "#include \"help/help.hpp\"", false},
      {"help/help.hpp", "#include \"cli/argparse.hpp\"", true},
      {"help/help.cpp", "#include \"tenancy/tenancy_args.hpp\"", false},
      {"tenancy/tenancy.cpp", "#include \"net/core_owner.hpp\"", true},
      {"tenancy/tenancy.cpp", "#include \"help/help.hpp\"", true},
      {"tenancy/tenancy.cpp", "  #  include \"system/system_lifecycle.hpp\"", false},
      {"tenancy/tenancy.cpp", "#include <system/system_args.hpp>", false},
      {"tenancy/tenancy.cpp", "#include \"app/command.hpp\"", false},
      {"branch/branch_args.cpp", "#include \"branch/auth/branch_auth_args.hpp\"", true},
      {"branch/auth/connect/auth_connect_plan.cpp", "#include \"branch/branch.hpp\"", true},
      {"branch/auth/connect/auth_connect_plan.cpp", "#include \"ops/operation.hpp\"", false},
      {"ops/diagnostics/diagnostics.cpp", "#include \"tenancy/environments.hpp\"", false},
      {"app/command_table.cpp", "#include \"tenancy/tenancy_args.hpp\"", true},
      {"app/command_table.cpp", "#include \"help/help.hpp\"", true},
      {"main.cpp", "#include \"app/entry.hpp\"", true},
      {"net/http.cpp", "#include \"http.hpp\"", false},
      {"net/http.cpp", "// #include \"app/entry.hpp\"", true},
  };
  for (const auto& [file, line, allowed] : table)
    EXPECT_EQ(violations(file, line, kTopFolders).empty(), allowed) << file << ": " << line;
}

}  // namespace
}  // namespace velmora::layers_test
