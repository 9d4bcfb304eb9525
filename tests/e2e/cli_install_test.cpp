/*
 * End-to-end runs of `cli install` and its subcommands status, plan, apply and cleanup, against a
 * fake release server in a temporary home. The fixture fixes HOME, PATH, SHELL and the metadata
 * path, and puts the install directory at <tmp>/bin. `snapshot` lists the whole tree except the
 * state folder, so a test can show that a plan, a refusal or a rejected directory changed nothing.
 * The final test reads sentences from the `help install` page with regular expressions. It then
 * sets up each kind of entry at the install path, with and without each option the page names, and
 * checks that plan and apply behave as those sentences claim.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "install/install_metadata.hpp"
#include "support/fake_release.hpp"
#include "support/install_page.hpp"
#include "support/platform_home.hpp"
#include "support/printed_table.hpp"
#include "support/tree_entries.hpp"

namespace velmora::cli_install_test {
namespace {

namespace fs = std::filesystem;
using testing::FakeRelease;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Mode 0755 makes the file runnable, which the PATH scans use to count it as a candidate copy.
void write_exe(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, fs::perms(0755));
}

// Advances one byte after each hit, so overlapping matches are counted: "aa" in "aaa" gives 2.
std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every test has its own HOME, PATH and SHELL; the install directory is <tmp>/bin.
class CliInstall : public testing::PlatformHome {
 protected:
  void SetUp() override {
    // The metadata path is set through the environment so that apply writes its record inside the
    // temporary home.
    home.sys.env_vars["VELMORA_CLI_INSTALL_METADATA"] = metadata().string();
    home.sys.env_vars["SHELL"] = "/bin/bash";
    // Two PATH directories, old before tools, where tests place an unmanaged and a managed copy.
    // The install directory itself starts off PATH.
    home.sys.env_vars["PATH"] = (home.dir / "old").string() + ":" + (home.dir / "tools").string();
    // Offered to every test; plans, refusals and cleanups never fetch it.
    release.serve(platform, testing::Use::kOptional);
  }
  fs::path install_dir() const { return home.dir / "bin"; }
  fs::path exe() const { return install_dir() / "velmora"; }
  fs::path metadata() const { return home.dir / "data" / "cli-install.json"; }
  // Shell profiles live under <tmp>/home, which apply edits when it updates PATH.
  fs::path profile(const char* name) const { return home.dir / "home" / name; }
  // Everything below the temporary home but the state folder, to show that nothing changed.
  testing::TreeEntries snapshot() const {
    auto entries = testing::tree_entries(home.dir.path());
    // Matching "state/" as a prefix drops the folder's contents without also dropping a sibling
    // such as "statefile".
    std::erase_if(entries, [](const auto& e) { return e.first == "state" || e.first.starts_with("state/"); });
    return entries;
  }
  // Its bytes are what a successful apply must leave at the install path.
  FakeRelease release;
};

TEST_F(CliInstall, ApplyInstallsRecordsCleansAndPutsTheDirectoryFirstOnPath) {
  write_exe(home.dir / "old" / "velmora", "old unmanaged copy");
  write_exe(home.dir / "tools" / "velmora", "old managed copy");
  // A sidecar record naming some other install path is enough for apply to treat the copy in tools
  // as managed and remove it, together with the sidecar.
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
  // Four actions in this order: replace the target, report the unmanaged copy, remove the managed
  // one, ensure PATH.
  ASSERT_TRUE(actions && actions->size() == 4) << r.text;
  EXPECT_EQ(actions->as_array()[0].find("reason")->as_string(), "install target exists");
  EXPECT_EQ(actions->as_array()[1].find("action")->as_string(), "report_unmanaged_candidate");
  EXPECT_EQ(actions->as_array()[2].find("action")->as_string(), "remove_managed_candidate");
  EXPECT_EQ(actions->as_array()[3].find("action")->as_string(), "ensure_user_path");
  EXPECT_EQ(r.at({"data", "install", "removals"}),
            R"([{"path":")" + (home.dir / "old" / "velmora").string() +
                R"(","reason":"unmanaged candidate left in place","status":"reported"},{"path":")" +
                (home.dir / "tools" / "velmora").string() + R"(","reason":"managed candidate","status":"removed"}])");
  // Reported only: without --remove-unmanaged, the unmanaged copy keeps its bytes.
  EXPECT_EQ(read_file(home.dir / "old" / "velmora"), "old unmanaged copy");
  EXPECT_FALSE(fs::exists(home.dir / "tools" / "velmora"));
  EXPECT_FALSE(fs::exists(home.dir / "tools" / "velmora.install.json"));

  auto record = install_metadata::read_metadata_file(metadata());
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->install_path, exe().string());
  EXPECT_EQ((*record)->channel, "stable");
  // The record at the metadata path and the sidecar beside the executable must be byte-identical.
  EXPECT_EQ(read_file(metadata()), read_file(install_dir() / "velmora.install.json"));
  EXPECT_TRUE(install_metadata::metadata_owns_install_path(**record));

  for (const char* name : {".profile", ".bashrc", ".bash_profile", ".zshrc", ".zprofile"}) {
    std::string text = read_file(profile(name));
    // Exactly one begin and one end marker per profile; a later test shows that a second apply
    // adds no second block.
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
  // Every profile was already up to date, so each is reported unchanged.
  for (const auto& f : again.find({"data", "install", "path_update", "files"})->as_array())
    EXPECT_EQ(f.find("status")->as_string(), "unchanged");

  auto status = run({"cli", "install", "status"});
  EXPECT_EQ(status.at({"data", "install", "managed", "sidecar_metadata", "sha256_hex"}),
            (*record)->sha256_hex);
  auto bare = run({"cli", "install"});
  // The bare group prints the same data as `status` but keeps its own command id.
  EXPECT_EQ(bare.at({"data"}), status.at({"data"}));
  EXPECT_EQ(bare.at({"meta", "client", "command_id"}), "cli.install");
  EXPECT_EQ(status.at({"meta", "client", "command_id"}), "cli.install.status");
}

// The check after `apply` puts the install directory in front of PATH; a shell whose PATH
// already held the directory behind another copy still finds that copy, which `status` shows.
TEST_F(CliInstall, VerificationPassesWhereANewShellStillFindsAnotherCopy) {
  write_exe(home.dir / "old" / "velmora", "old unmanaged copy");
  // The install directory is already on PATH, but behind the old copy.
  home.sys.env_vars["PATH"] = (home.dir / "old").string() + ":" + install_dir().string();
  auto applied = run({"cli", "install", "apply"});
  ASSERT_EQ(applied.exit_code, 0) << applied.text;
  EXPECT_EQ(applied.at({"data", "install", "verification", "status"}), "passed");
  // The check itself sees the new executable first, because it looks up PATH with the install
  // directory prepended.
  EXPECT_EQ(applied.at({"data", "install", "verification", "first_candidate", "path"}), exe().string());

  auto status = run({"cli", "install", "status"});
  EXPECT_EQ(status.at({"data", "install", "path", "resolution", "status"}), "shadowed");
  EXPECT_EQ(status.at({"data", "install", "path", "first_candidate", "path"}),
            (home.dir / "old" / "velmora").string());
}

TEST_F(CliInstall, PlanReportsAndChangesNothing) {
  write_exe(home.dir / "old" / "velmora", "old");
  auto before = snapshot();
  // A 1000 ms timeout is accepted here; the run below shows 999 refused.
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
  // Nothing changed on disk, and the artifact was never downloaded.
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(platform.count("GET", "/api/cli/releases/artifacts"), 0u);

  auto skip = run({"cli", "install", "plan", "--skip-path-update", "--request-timeout-ms", "999"});
  EXPECT_EQ(skip.at({"error", "code"}), "request_timeout_invalid");
  // The refusal names the operation it came from.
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
  // The cases run in order on shared state. Each arrange first clears what the previous one built,
  // then adds its own obstacle. --remove-unmanaged is passed so any move of a copy would show in
  // the snapshot.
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
    // Taken after arrange, so only changes made by apply itself would differ.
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
  // Each directory cannot be written into the profile block as one exact entry. The cases are: a
  // newline followed by the end marker and shell syntax, the begin marker, a ':' that would split
  // PATH, and a byte that is not valid UTF-8.
  for (std::string dir : {(home.dir / "x\n# <<< velmora installer <<<").string() + "/bin'\":\"*) ;;",
                          (home.dir / "# >>> velmora installer >>>").string(),
                          (home.dir / "home" / "a:b").string(), (home.dir / "bad\xff").string()}) {
    SCOPED_TRACE(dir);
    // All four commands refuse it, including status and cleanup, which write no profile; no file
    // changes.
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
  // Without the flag, cleanup leaves the unmanaged copy where it is and still reports cleaned.
  auto kept = run({"cli", "install", "cleanup"});
  ASSERT_EQ(kept.exit_code, 0) << kept.text;
  EXPECT_EQ(kept.at({"data", "install", "status"}), "cleaned");
  EXPECT_TRUE(fs::exists(home.dir / "old" / "velmora"));

  auto moved = run({"cli", "install", "cleanup", "--remove-unmanaged"});
  ASSERT_EQ(moved.exit_code, 0) << moved.text;
  const json::Value& removal = moved.find({"data", "install", "removals"})->as_array().at(0);
  EXPECT_EQ(removal.find("status")->as_string(), "moved");
  // The moved copy keeps its bytes at the reported backup path.
  EXPECT_EQ(read_file(removal.find("backup_path")->as_string()), "old");
  EXPECT_FALSE(fs::exists(home.dir / "old" / "velmora"));
  EXPECT_EQ(moved.at({"data", "install", "path", "resolution", "status"}), "not_on_path");
}

// ----- what `velmora help install` says of the entry at the install path -----

// The sentences of "2. Plan", of "3. Apply" and of what does not come back after an undo that
// say what becomes of an entry at the install path, read from the page and carried out for
// each kind of entry, with and without each option that an "also with" names.
TEST_F(CliInstall, WhatStandsAtTheInstallPathFaresAsThePageSays) {
  // Every claim below comes from this page, so a change to the page changes what is tested.
  const std::string page = home.run({"help", "install"}).text;
  const std::string plan = testing::section_prose(page, "## 2. Plan");
  const std::string apply = testing::section_prose(page, "## 3. Apply");
  const std::string undo = testing::section_prose(page, "## Undo an install by hand");
  const std::smatch over = testing::sentence(
      plan, R"(`apply` writes the new executable over (.+?) that stands at the install path, a copy or a script of your own, also with `([^`]+)`, and keeps nothing of it:)");
  const std::smatch refused = testing::sentence(
      plan, R"re(`apply` refuses (.+?) at the install path, (.+?), and (.+?) there, also with `([^`]+)`: it fails with ("[^"]+" \(exit code \d+\)) and `([^`]+)` "([^"]+)" or "([^"]+)", and leaves the link, what it leads to, the directory and the copies on PATH as they were\.)re");
  const std::smatch unforeseen = testing::sentence(
      plan, R"(`plan` does not foresee a refusal: for (.+?) its `([^`]+)` is empty, as for (.+?)\.)");
  const std::smatch parenthesis =
      testing::sentence(apply, R"re(at the install path \(over (.+?) there, not over (.+?): see "([^"]+)"\))re");
  const std::smatch gone = testing::sentence(
      undo, R"re(A file that stood at the install path [^:]+: `apply` wrote over it, also with `([^`]+)`, and kept no copy\. Its result reads as for an empty path: no entry of `[^`]+` names it, and the (\w+) entry of `([^`]+)` has the `(\w+)` "([^"]+)" for both, since `apply` looks at the path after writing it\. `plan` run before showed the file \(see "2\. Plan"\), and so did `status` run before where the install directory was on PATH and the file could be run: an entry of `([^`]+)` with its `(\w+)` (true|false)\.)re");
  // Each size counts the whole match plus its groups; for example, 9 means eight captures. A
  // sentence reworded past its pattern fails here rather than leaving empty captures.
  ASSERT_TRUE(over.size() == 3 && refused.size() == 9 && unforeseen.size() == 4 && parenthesis.size() == 4 &&
              gone.size() == 9);
  // The section that the Apply parenthesis points to must exist as a heading on the page.
  EXPECT_NE(page.find("\n## " + parenthesis[3].str() + "\n"), std::string::npos) << parenthesis[3];
  const testing::InstallTargetAction first_action = testing::install_target_action(page);
  // Expected refusal text, compared below with a string built as the quoted code, a comma and the
  // exit code.
  const std::string failure = testing::claimed_cell(refused[5].str(), "");
  std::set<testing::AtInstallPath> links = testing::named_in(refused[1].str());
  links.merge(testing::named_in(refused[2].str()));
  const std::set<testing::AtInstallPath> directories = testing::named_in(refused[3].str());
  const std::set<testing::AtInstallPath> unforeseen_refusals = testing::named_in(unforeseen[1].str());
  // Kinds for which the plan's blocker list, named by the page, must be empty.
  std::set<testing::AtInstallPath> without_blockers = unforeseen_refusals;
  without_blockers.merge(testing::named_in(unforeseen[3].str()));
  const std::set<testing::AtInstallPath> written_over = testing::named_in(over[1].str());
  const std::set<testing::AtInstallPath> apply_writes_over = testing::named_in(parenthesis[1].str());
  const std::set<testing::AtInstallPath> apply_refuses = testing::named_in(parenthesis[2].str());

  const fs::path elsewhere = home.dir / "elsewhere";
  // `bytes` is set only for entries that are files, so a check can show no copy of them survives a
  // write-over.
  struct Standing {
    const char* name;
    std::function<void()> make;
    std::string bytes;  // of a file
  };
  const Standing standing[] = {
      {"nothing", [] {}, ""},
      {"a script of your own", [&] { write_exe(exe(), "#!/bin/sh\necho mine\n"); }, "#!/bin/sh\necho mine\n"},
      {"a copy", [&] { write_exe(exe(), "an older velmora"); }, "an older velmora"},
      {"a file that cannot be run",
       [&] {
         write_exe(exe(), "notes of mine");
         fs::permissions(exe(), fs::perms(0644));
       },
       "notes of mine"},
      {"a link to a file",
       [&] {
         write_exe(elsewhere / "tool", "a tool");
         fs::create_symlink(elsewhere / "tool", exe());
       },
       ""},
      {"a link to a directory",
       [&] {
         fs::create_directories(elsewhere / "folder");
         fs::create_symlink(elsewhere / "folder", exe());
       },
       ""},
      {"a link that leads nowhere", [&] { fs::create_symlink(elsewhere / "none", exe()); }, ""},
      {"a directory", [&] { write_exe(exe() / "inside", "kept"); }, ""},
  };
  // Each "also with" names an option that moves a copy of your own aside: the unmanaged copy on
  // PATH goes with it and stays without it, while the entry at the install path fares the same.
  std::vector<std::vector<std::string>> options = {{}};
  // The first run uses no option. Each distinct option the three sentences name is added once, and
  // `find` skips repeats.
  for (const std::string& option : {over[2].str(), refused[4].str(), gone[1].str()})
    if (std::ranges::find(options, std::vector{option}) == options.end()) options.push_back({option});
  const fs::path unmanaged = home.dir / "old" / "velmora";
  // With the install directory first on PATH, `status` can list a runnable file standing at the
  // install path.
  home.sys.env_vars["PATH"] = install_dir().string() + ":" + home.sys.env_vars["PATH"];

  for (const Standing& s : standing) {
    for (const std::vector<std::string>& option : options) {
      SCOPED_TRACE(std::string(s.name) + (option.empty() ? "" : " with " + option[0]));
      // Rebuilt from scratch for every kind and option pair, so each run starts with the same
      // unmanaged and managed copies.
      for (const fs::path& folder : {install_dir(), elsewhere, home.dir / "old", home.dir / "tools"})
        fs::remove_all(folder);
      fs::create_directories(install_dir());
      write_exe(unmanaged, "old unmanaged copy");
      write_exe(home.dir / "tools" / "velmora", "old managed copy");
      ASSERT_TRUE(install_metadata::write_metadata_file(
          home.dir / "tools" / "velmora.install.json",
          install_metadata::InstallMetadata::make({.install_path = "/elsewhere/velmora"})));
      s.make();
      // The kind is read from the filesystem rather than the standing's name, so the sets from the
      // page are compared with what was actually built.
      const testing::AtInstallPath kind = testing::at_install_path(exe());
      auto with = [&](std::vector<std::string> words) {
        words.insert(words.end(), option.begin(), option.end());
        return run(words);
      };

      // With the install directory on PATH, `status` lists a file at the install path that can
      // be run, and the member the page names tells it from the copies elsewhere on PATH.
      if (kind == testing::AtInstallPath::kFile) {
        const auto status = run({"cli", "install", "status"});
        std::vector<std::string> told;
        if (const json::Value* candidates = testing::field(status.doc, gone[6].str()); candidates && candidates->is_array())
          for (const json::Value& c : candidates->as_array())
            if (const json::Value* member = c.find(gone[7].str()); member && json::write_compact(*member) == gone[8].str())
              told.push_back(c.find("path")->as_string());
        // The 0644 file is not owner-executable, so no candidate may name it.
        const bool can_run = (fs::status(exe()).permissions() & fs::perms::owner_exec) != fs::perms::none;
        EXPECT_EQ(told, can_run ? std::vector{exe().string()} : std::vector<std::string>{}) << status.text;
      }

      const auto planned = with({"cli", "install", "plan"});
      ASSERT_EQ(planned.exit_code, 0) << planned.text;
      // Plan succeeds for every kind; its first action must match what the page describes for that
      // kind.
      testing::expect_install_target_action(first_action, planned.doc, kind);

      const auto before = snapshot();
      const auto applied = with({"cli", "install", "apply"});
      const bool was_refused = applied.exit_code != 0;
      // Counts as written only if apply succeeded and the install path now holds the release
      // bytes.
      const bool written = !was_refused && read_file(exe()) == release.bytes;
      // The three places on the page that list refused kinds must all agree with what apply did.
      EXPECT_EQ(links.contains(kind) || directories.contains(kind), was_refused) << applied.text;
      EXPECT_EQ(apply_refuses.contains(kind), was_refused);
      EXPECT_EQ(unforeseen_refusals.contains(kind), was_refused);
      if (without_blockers.contains(kind)) {
        const json::Value* blockers = testing::field(planned.doc, unforeseen[2].str());
        EXPECT_TRUE(blockers && blockers->is_array() && blockers->as_array().empty()) << planned.text;
      }
      // An empty path is left out, since the write-over sentences only name entries that exist.
      if (kind != testing::AtInstallPath::kNothing) {
        EXPECT_EQ(written_over.contains(kind), written) << applied.text;
        EXPECT_EQ(apply_writes_over.contains(kind), written);
      }
      if (was_refused) {
        EXPECT_EQ("\"" + applied.at({"error", "code"}) + "\", " + std::to_string(applied.exit_code), failure);
        const json::Value* path_kind = testing::field(applied.doc, refused[6].str());
        // The refusal detail reads one value for links and another for directories, both taken
        // from the page.
        EXPECT_EQ(path_kind ? path_kind->as_string() : "<none>", links.contains(kind) ? refused[7] : refused[8]);
        // A refusal leaves the tree exactly as it was, including the PATH copies and any link
        // target.
        EXPECT_EQ(snapshot(), before);
        continue;
      }
      ASSERT_TRUE(written) << applied.text;
      // Nothing of what stood there is kept anywhere, and the result reads as for an empty path.
      if (!s.bytes.empty()) {
        // No file anywhere below the home still contains the old bytes, so no backup was kept.
        for (const auto& [path, entry] : snapshot()) EXPECT_EQ(entry.find(s.bytes), std::string::npos) << path;
      }
      const json::Value* named = testing::entry_at(testing::field(applied.doc, gone[3].str()), gone[2].str());
      ASSERT_TRUE(named && named->find(gone[4].str())) << applied.text;
      EXPECT_EQ(named->find(gone[4].str())->as_string(), gone[5].str());
      std::string copy_on_path = "<not listed>";
      for (const json::Value& removal : applied.find({"data", "install", "removals"})->as_array())
        if (removal.find("path")->as_string() == unmanaged.string()) copy_on_path = removal.find("status")->as_string();
      // The page's "also with" option moves the unmanaged PATH copy; without it, the copy is only
      // reported.
      EXPECT_EQ(copy_on_path, option.empty() ? "reported" : "moved");
    }
  }
}

}  // namespace
}  // namespace velmora::cli_install_test
