// Test sources are compiled in batches, several files to one compiler run, so two files that
// name a helper alike at file scope would collide only when the batching happens to put them
// together. Each file therefore keeps its own names in a namespace named after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/read_file.hpp"

namespace velmora::test_names_test {
namespace {

namespace fs = std::filesystem;

TEST(TestNames, EveryTestFileHasANamespaceNamedAfterIt) {
  const fs::path tests = fs::path(VELMORA_SOURCE_DIR) / "tests";
  std::string missing;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(tests)) {
    const auto name = entry.path().filename().string();
    if (!entry.is_regular_file() || !name.ends_with("_test.cpp")) continue;
    ++files;
    const std::string stem = entry.path().stem().string();
    const std::regex own("namespace ([A-Za-z0-9_]+::)*" + stem + " \\{");
    if (!std::regex_search(testing::read_file(entry.path()), own))
      missing += entry.path().lexically_relative(tests).generic_string() + "\n";
  }
  EXPECT_GT(files, 100u);
  EXPECT_TRUE(missing.empty()) << "no namespace named after the file in:\n" << missing;
}

}  // namespace
}  // namespace velmora::test_names_test
