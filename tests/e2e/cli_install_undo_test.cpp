// "Undo an install by hand" of `velmora help install`, carried out as a script would after a
// real `apply`: the home must come back as it was, entry for entry and byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "install/shell_profile.hpp"
#include "support/fake_release.hpp"
#include "support/platform_home.hpp"
#include "support/read_file.hpp"
#include "support/tree_entries.hpp"

namespace velmora::cli_install_undo_test {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::tree_entries;
using testing::TreeEntries;

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One home before the install, and what its user knows of it that the install does not record.
struct Case {
  const char* name;
  const char* shell = nullptr;  // null: SHELL unset
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::pair<std::string, std::string>> links;  // where, and the target as written
  std::vector<std::string> empty_folders;
  // Profiles whose last line had no line feed.
  std::set<std::string> without_final_line_feed;
  // Files that are to differ after the undo: a block the home held before is gone.
  std::vector<std::pair<std::string, std::string>> after_undo;
};

// Lines a new ~/.bash_profile starts with, as the page shows them.
const char* const kSourcingLines[] = {
    "if [ -f \"$HOME/.bash_login\" ]; then . \"$HOME/.bash_login\"; fi\n",
    "if [ -f \"$HOME/.profile\" ]; then . \"$HOME/.profile\"; fi\n",
};

// The page's edit of one profile: the lines from the start marker through the end marker go,
// with the blank line just before them and the blank line just after them, where there is one.
std::string without_block(std::string text) {
  const bool final_line_feed = text.ends_with('\n');
  if (final_line_feed) text.pop_back();
  std::vector<std::string> lines;
  for (std::size_t at = 0;;) {
    std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  auto start = std::ranges::find(lines, shell_profile::kStartMarker);
  auto stop = std::find(start, lines.end(), shell_profile::kEndMarker);
  EXPECT_TRUE(start != lines.end() && stop != lines.end()) << text;
  if (start == lines.end() || stop == lines.end()) return text;
  ++stop;
  if (stop != lines.end() && stop->empty()) ++stop;
  if (start != lines.begin() && std::prev(start)->empty()) --start;
  lines.erase(start, stop);
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  if (!final_line_feed && !out.empty()) out.pop_back();
  return out;
}

class CliInstallUndo : public testing::PlatformHome {
 protected:
  void SetUp() override {
    // The default places: ~/.local/bin, ~/.local/share/velmora and ~/.config/velmora.
    home.sys.env_vars.erase("VELMORA_CLI_INSTALL_DIR");
    home.sys.env_vars.erase("VELMORA_CLI_STATE_DIR");
    home.sys.env_vars["PATH"] = (home.dir / "no-such-folder").string();
    release.serve(platform, testing::Use::kOptional);
  }
  fs::path user_home() const { return home.dir / "home"; }

  void arrange(const Case& c) {
    fs::remove_all(user_home());
    fs::create_directories(user_home());
    for (const auto& [path, bytes] : c.files) {
      fs::create_directories((user_home() / path).parent_path());
      write(user_home() / path, bytes);
    }
    for (const auto& folder : c.empty_folders) fs::create_directories(user_home() / folder);
    for (const auto& [path, target] : c.links) fs::create_symlink(target, user_home() / path);
    if (c.shell) home.sys.env_vars["SHELL"] = c.shell;
    else home.sys.env_vars.erase("SHELL");
  }

  // The page's steps, from what `apply` printed and what the user knows of the home before:
  // which entries were there (where the file system keeps no birth times, only the user can
  // tell) and which last lines had no line feed.
  void undo_by_hand(const testing::Run& apply, const TreeEntries& before, const Case& c) {
    // Compared as the file system names them: the temporary folder may lie behind a link.
    const fs::path home_dir = fs::canonical(user_home());
    auto real = [](const fs::path& p) { return fs::weakly_canonical(p); };
    auto had = [&](const fs::path& p) { return before.contains(real(p).lexically_relative(home_dir).string()); };
    std::vector<fs::path> folders;

    // 1. Each listed profile; one that is a link holds the block in its target, and stays.
    for (const json::Value& listed : apply.find({"data", "install", "path_update", "files"})->as_array()) {
      const fs::path path = listed.find("path")->as_string();
      const fs::path file = fs::is_symlink(path) ? fs::canonical(path) : path;
      std::string text = without_block(read_file(file));
      if (c.without_final_line_feed.contains(path.lexically_relative(user_home()).string()) && text.ends_with('\n'))
        text.pop_back();
      bool holds_nothing = text.empty();
      if (path.filename() == ".bash_profile")
        for (const char* line : kSourcingLines) holds_nothing = holds_nothing || text == line;
      if (holds_nothing && !had(file)) {
        fs::remove(file);
        if (file != path) folders.push_back(file.parent_path());
      } else {
        write(file, text);
      }
    }

    // 2. The executable, its record beside it and the metadata file.
    const fs::path dir = apply.at({"data", "install", "plan", "install_dir"});
    const fs::path metadata = apply.at({"data", "install", "plan", "metadata_path"});
    for (const fs::path& p : {dir / "velmora", dir / "velmora.install.json", metadata}) EXPECT_TRUE(fs::remove(p)) << p;

    // 3. Folders `apply` made, deepest first, each with the parents it made for it, while empty.
    auto remove_made = [&](fs::path folder) {
      for (folder = real(folder); folder != home_dir && folder.string().starts_with(home_dir.string());
           folder = folder.parent_path()) {
        if (!fs::exists(folder)) continue;
        if (had(folder) || !fs::is_empty(folder)) return;
        fs::remove(folder);
      }
    };
    folders.insert(folders.begin(), {dir, metadata.parent_path(), home_dir / ".config" / "fish" / "conf.d"});
    for (const fs::path& folder : folders) remove_made(folder);

    // 4. Nothing was moved aside. 5. The state folder, with no sign-in to end here.
    const fs::path state = home_dir / ".config" / "velmora";
    EXPECT_TRUE(fs::exists(state / "state.lock"));
    fs::remove_all(state);
    remove_made(state.parent_path());
  }

  testing::FakeRelease release;
};

TEST_F(CliInstallUndo, ThePagesStepsGiveTheHomeBack) {
  const std::string user_block = shell_profile::posix_block("/opt/old/bin", std::nullopt);
  const Case cases[] = {
      {.name = "plain profiles, some missing",
       .shell = "/bin/bash",
       .files = {{".profile", "export A=1\n"}, {".bashrc", "alias ll='ls -l'\n\n# the end\n"}}},
      {.name = "a last line without a line feed, and folders the user had",
       .files = {{".profile", "export A=1"}, {".zshrc", "setopt autocd\n"}, {".local/bin/tool", "#!/bin/sh\n"}},
       .empty_folders = {".local/share"},
       .without_final_line_feed = {".profile"}},
      {.name = "a profile linked to a missing target",
       .shell = "/bin/bash",
       .files = {{".profile", "export A=1\n"}, {".bash_login", "echo login\n"}, {".config/fish/config.fish", "set x 1\n"}},
       .links = {{".bashrc", "dotfiles/bashrc"}}},
      {.name = "profiles linked to an existing file and into an existing folder",
       .shell = "/usr/bin/zsh",
       .files = {{"dotfiles/zshrc", "export Z=1\n"}, {"dotfiles/README", "mine\n"}},
       .links = {{".zshrc", "dotfiles/zshrc"}, {".profile", "dotfiles/profile"}}},
      {.name = "a user's lines before and after an existing block",
       .files = {{".profile", "export A=1\n" + user_block + "\nexport C=3\n"}, {".zprofile", "# mine\n"}},
       .after_undo = {{".profile", "export A=1\nexport C=3\n"}}},
      {.name = "fish, with no configuration folder yet", .shell = "/usr/bin/fish"},
      {.name = "an empty profile and an empty install directory the user had",
       .files = {{".zshrc", ""}},
       .empty_folders = {".local/bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    arrange(c);
    const TreeEntries before = tree_entries(user_home());
    auto applied = run({"cli", "install", "apply"});
    ASSERT_EQ(applied.exit_code, 0) << applied.text;
    ASSERT_NE(tree_entries(user_home()), before);

    undo_by_hand(applied, before, c);

    TreeEntries expected = before;
    for (const auto& [path, bytes] : c.after_undo) {
      const std::string& was = expected.at(path);
      expected[path] = was.substr(0, was.find(' ', 5) + 1) + bytes;  // its kind and mode kept
    }
    EXPECT_EQ(tree_entries(user_home()), expected);
  }
}

}  // namespace
}  // namespace velmora::cli_install_undo_test
