#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "install/install_metadata.hpp"
#include "support/fake_release.hpp"
#include "support/platform_home.hpp"
#include "support/tree_entries.hpp"

namespace velmora::cli_install_test {
namespace {

namespace fs = std::filesystem;
using testing::FakeRelease;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_exe(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, fs::perms(0755));
}

std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every test has its own HOME, PATH and SHELL; the install directory is <tmp>/bin.
class CliInstall : public testing::PlatformHome {
 protected:
  void SetUp() override {
    home.sys.env_vars["VELMORA_CLI_INSTALL_METADATA"] = metadata().string();
    home.sys.env_vars["SHELL"] = "/bin/bash";
    home.sys.env_vars["PATH"] = (home.dir / "old").string() + ":" + (home.dir / "tools").string();
    // Offered to every test; plans, refusals and cleanups never fetch it.
    release.serve(platform, testing::Use::kOptional);
  }
  fs::path install_dir() const { return home.dir / "bin"; }
  fs::path exe() const { return install_dir() / "velmora"; }
  fs::path metadata() const { return home.dir / "data" / "cli-install.json"; }
  fs::path profile(const char* name) const { return home.dir / "home" / name; }
  // Everything below the temporary home but the state folder, to show that nothing changed.
  testing::TreeEntries snapshot() const {
    auto entries = testing::tree_entries(home.dir.path());
    std::erase_if(entries, [](const auto& e) { return e.first == "state" || e.first.starts_with("state/"); });
    return entries;
  }
  FakeRelease release;
};

TEST_F(CliInstall, ApplyInstallsRecordsCleansAndPutsTheDirectoryFirstOnPath) {
  write_exe(home.dir / "old" / "velmora", "old unmanaged copy");
  write_exe(home.dir / "tools" / "velmora", "old managed copy");
  auto old_record = install_metadata::InstallMetadata::make({.install_path = "/elsewhere/velmora"});
  ASSERT_TRUE(install_metadata::write_metadata_file(home.dir / "tools" / "velmora.install.json", old_record));

  auto r = run({"cli", "install", "apply"});
  ASSERT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(r.at({"data", "install", "status"}), "installed");
  EXPECT_EQ(r.at({"data", "install", "quarantine"}), R"({"status":"not_modified"})");
  EXPECT_EQ(read_file(exe()), release.bytes);
  EXPECT_EQ(r.at({"data", "install", "download", "sha256_hex"}), r.at({"data", "install", "metadata", "sha256_hex"}));
  EXPECT_EQ(r.at({"data", "install", "replacement", "strategy"}), "rename");
  EXPECT_EQ(r.at({"data", "install", "verification", "status"}), "passed");
  const json::Value* actions = r.find({"data", "install", "plan", "actions"});
  ASSERT_TRUE(actions && actions->size() == 4) << r.text;
  EXPECT_EQ(actions->as_array()[0].find("reason")->as_string(), "install target exists");
  EXPECT_EQ(actions->as_array()[1].find("action")->as_string(), "report_unmanaged_candidate");
  EXPECT_EQ(actions->as_array()[2].find("action")->as_string(), "remove_managed_candidate");
  EXPECT_EQ(actions->as_array()[3].find("action")->as_string(), "ensure_user_path");
  EXPECT_EQ(r.at({"data", "install", "removals"}),
            R"([{"path":")" + (home.dir / "old" / "velmora").string() +
                R"(","reason":"unmanaged candidate left in place","status":"reported"},{"path":")" +
                (home.dir / "tools" / "velmora").string() + R"(","reason":"managed candidate","status":"removed"}])");
  EXPECT_EQ(read_file(home.dir / "old" / "velmora"), "old unmanaged copy");
  EXPECT_FALSE(fs::exists(home.dir / "tools" / "velmora"));
  EXPECT_FALSE(fs::exists(home.dir / "tools" / "velmora.install.json"));

  auto record = install_metadata::read_metadata_file(metadata());
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->install_path, exe().string());
  EXPECT_EQ((*record)->channel, "stable");
  EXPECT_EQ(read_file(metadata()), read_file(install_dir() / "velmora.install.json"));
  EXPECT_TRUE(install_metadata::metadata_owns_install_path(**record));

  for (const char* name : {".profile", ".bashrc", ".bash_profile", ".zshrc", ".zprofile"}) {
    std::string text = read_file(profile(name));
    EXPECT_EQ(count_of(text, "# >>> velmora installer >>>"), 1u) << name;
    EXPECT_EQ(count_of(text, "# <<< velmora installer <<<"), 1u) << name;
    // The directory lies outside HOME, so it is written as one quoted word.
    EXPECT_NE(text.find("export PATH=\"\"'" + install_dir().string() + "'\":$PATH\""), std::string::npos)
        << text;
  }
  EXPECT_EQ(r.at({"data", "install", "path_update", "status"}), "updated");

  // A second apply of the same release writes the executable again and no profile.
  auto again = run({"cli", "install", "apply"});
  ASSERT_EQ(again.exit_code, 0) << again.text;
  EXPECT_EQ(again.at({"data", "install", "replacement", "status"}), "replaced");
  for (const auto& f : again.find({"data", "install", "path_update", "files"})->as_array())
    EXPECT_EQ(f.find("status")->as_string(), "unchanged");

  auto status = run({"cli", "install", "status"});
  EXPECT_EQ(status.at({"data", "install", "managed", "sidecar_metadata", "sha256_hex"}),
            (*record)->sha256_hex);
  auto bare = run({"cli", "install"});
  EXPECT_EQ(bare.at({"data"}), status.at({"data"}));
  EXPECT_EQ(bare.at({"meta", "client", "command_id"}), "cli.install");
  EXPECT_EQ(status.at({"meta", "client", "command_id"}), "cli.install.status");
}

// The check after `apply` puts the install directory in front of PATH; a shell whose PATH
// already held the directory behind another copy still finds that copy, which `status` shows.
TEST_F(CliInstall, VerificationPassesWhereANewShellStillFindsAnotherCopy) {
  write_exe(home.dir / "old" / "velmora", "old unmanaged copy");
  home.sys.env_vars["PATH"] = (home.dir / "old").string() + ":" + install_dir().string();
  auto applied = run({"cli", "install", "apply"});
  ASSERT_EQ(applied.exit_code, 0) << applied.text;
  EXPECT_EQ(applied.at({"data", "install", "verification", "status"}), "passed");
  EXPECT_EQ(applied.at({"data", "install", "verification", "first_candidate", "path"}), exe().string());

  auto status = run({"cli", "install", "status"});
  EXPECT_EQ(status.at({"data", "install", "path", "resolution", "status"}), "shadowed");
  EXPECT_EQ(status.at({"data", "install", "path", "first_candidate", "path"}),
            (home.dir / "old" / "velmora").string());
}

TEST_F(CliInstall, PlanReportsAndChangesNothing) {
  write_exe(home.dir / "old" / "velmora", "old");
  auto before = snapshot();
  auto r = run({"cli", "install", "plan", "--request-timeout-ms", "1000"});
  ASSERT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(r.at({"data", "install", "status"}), "planned");
  EXPECT_EQ(r.at({"data", "install", "plan", "actions"}),
            R"([{"action":"replace_install_target","path":")" + exe().string() +
                R"(","reason":"install target missing"},{"action":"report_unmanaged_candidate","path":")" +
                (home.dir / "old" / "velmora").string() +
                R"(","reason":"candidate is not marked as Velmora-managed"},{"action":"ensure_user_path","path":")" +
                install_dir().string() + R"(","reason":"install directory is not the first Velmora PATH resolution"}])");
  EXPECT_EQ(r.at({"data", "install", "release", "latest_version"}), "0.2.0");
  EXPECT_EQ(r.at({"data", "install", "release", "update_available"}), "true");
  EXPECT_EQ(r.at({"data", "install", "path", "resolution", "status"}), "shadowed");
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(platform.count("GET", "/api/cli/releases/artifacts"), 0u);

  auto skip = run({"cli", "install", "plan", "--skip-path-update", "--request-timeout-ms", "999"});
  EXPECT_EQ(skip.at({"error", "code"}), "request_timeout_invalid");
  EXPECT_EQ(skip.at({"error", "details", "operation"}), "cli install plan");
}

TEST_F(CliInstall, ARefusedApplyLeavesEverythingAsItWas) {
  write_exe(home.dir / "tools" / "velmora", "managed older copy");
  ASSERT_TRUE(install_metadata::write_metadata_file(
      home.dir / "tools" / "velmora.install.json",
      install_metadata::InstallMetadata::make({.install_path = "/elsewhere/velmora"})));
  fs::create_directories(profile(".profile").parent_path());
  std::ofstream(profile(".profile")) << "export A=1\n";

  // A release whose signature was made over other bytes.
  testing::FakePlatform bad_server;
  FakeRelease bad;
  bad.signature = FakeRelease::signature_of("other bytes");
  bad.serve(bad_server);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* code;
    testing::FakePlatform* server;
  };
  const Case cases[] = {
      {"install path is a directory", [&] { fs::create_directories(exe()); }, "update_install_path_unsafe",
       &platform},
      {"install path is a link",
       [&] {
         fs::remove_all(install_dir());
         fs::create_directories(install_dir());
         fs::create_symlink(home.dir / "tools" / "velmora", exe());
       },
       "update_install_path_unsafe", &platform},
      {"artifact does not verify", [&] { fs::remove_all(install_dir()); },
       "update_artifact_signature_mismatch", &bad_server},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto before = snapshot();
    auto r = home.run({"--base-url", c.server->base_url(), "cli", "install", "apply", "--remove-unmanaged"});
    EXPECT_EQ(r.at({"error", "code"}), c.code) << r.text;
    EXPECT_EQ(snapshot(), before);
  }
}

// Refused where the directory is resolved: by every command, with or without a PATH update.
TEST_F(CliInstall, ADirectoryTheProfileBlockCannotNameExactlyIsRefusedBeforeAnythingIsWritten) {
  fs::create_directories(profile(".profile").parent_path());
  std::ofstream(profile(".profile")) << "export A=1\n";
  auto before = snapshot();
  for (std::string dir : {(home.dir / "x\n# <<< velmora installer <<<").string() + "/bin'\":\"*) ;;",
                          (home.dir / "# >>> velmora installer >>>").string(),
                          (home.dir / "home" / "a:b").string(), (home.dir / "bad\xff").string()}) {
    SCOPED_TRACE(dir);
    for (const char* command : {"status", "plan", "apply", "cleanup"}) {
      auto r = run({"cli", "install", command, "--install-dir", dir});
      EXPECT_EQ(r.at({"error", "code"}), "install_dir_invalid") << r.text;
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(snapshot(), before);
    }
  }
  EXPECT_TRUE(platform.requests().empty());
}

TEST_F(CliInstall, CleanupMovesUnmanagedCopiesOnlyOnRequest) {
  write_exe(home.dir / "old" / "velmora", "old");
  auto kept = run({"cli", "install", "cleanup"});
  ASSERT_EQ(kept.exit_code, 0) << kept.text;
  EXPECT_EQ(kept.at({"data", "install", "status"}), "cleaned");
  EXPECT_TRUE(fs::exists(home.dir / "old" / "velmora"));

  auto moved = run({"cli", "install", "cleanup", "--remove-unmanaged"});
  ASSERT_EQ(moved.exit_code, 0) << moved.text;
  const json::Value& removal = moved.find({"data", "install", "removals"})->as_array().at(0);
  EXPECT_EQ(removal.find("status")->as_string(), "moved");
  EXPECT_EQ(read_file(removal.find("backup_path")->as_string()), "old");
  EXPECT_FALSE(fs::exists(home.dir / "old" / "velmora"));
  EXPECT_EQ(moved.at({"data", "install", "path", "resolution", "status"}), "not_on_path");
}

}  // namespace
}  // namespace velmora::cli_install_test
