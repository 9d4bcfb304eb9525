#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "install/install_metadata.hpp"
#include "support/fake_system.hpp"
#include "support/temp_dir.hpp"

// What the install tests share: a temporary directory that is removed afterwards, a fake
// machine whose home lies inside it, and a sample install record.
namespace velmora::install_test {

namespace fs = std::filesystem;

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp.path().empty());
    dir = fs::canonical(temp.path());
    // Nothing of the machine's own home may leak into a test.
    sys.env_vars["HOME"] = (dir / "home").string();
  }
  // A test may have taken the folder's own permissions away; they come back before it goes.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(temp.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }

  static void write(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static install_metadata::InstallMetadata record_for(const fs::path& install_path) {
    return install_metadata::InstallMetadata::make({
        .version = "0.1.0",
        .target = "x86_64-unknown-linux-gnu",
        .sha256_hex = std::string(64, 'a'),
        .artifact_path = "releases/0.1.0/velmora",
        .install_path = install_path.string(),
        .install_dir = install_path.parent_path().string(),
        .channel = "stable",
        .base_url = "https://api.example.test",
        .installed_at = "2025-01-02T03:04:05Z",
    });
  }

  test_support::TempDir temp;
  fs::path dir;
  testing::FakeSystem sys;
};

}  // namespace velmora::install_test
