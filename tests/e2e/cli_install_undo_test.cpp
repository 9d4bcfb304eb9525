// "Undo an install by hand" of `velmora help install`, carried out as a script would after a
// real `apply`: the home must come back as it was, entry for entry and byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "install/shell_profile.hpp"
#include "support/fake_release.hpp"
#include "support/platform_home.hpp"
#include "support/read_file.hpp"

namespace velmora::cli_install_undo_test {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Every entry below a folder, by its path relative to it: its kind, its permission bits and
// what it holds (a file's bytes, a link's target as written).
using Entries = std::map<std::string, std::string>;

Entries entries_of(const fs::path& root) {
  Entries out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st{};
    ::lstat(e.path().c_str(), &st);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    std::string& entry = out[e.path().lexically_relative(root).string()];
    if (e.is_symlink()) entry = "link -> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory()) entry = std::string("dir ") + mode;
    else entry = std::string("file ") + mode + " " + read_file(e.path());
  }
  return out;
}

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string block_for(const fs::path& dir) { return shell_profile::posix_block(dir, std::nullopt); }

// One home before the install, and what its user knows of it that the install does not record.
struct Case {
  const char* name;
  const char* shell;  // null: SHELL unset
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
  void undo_by_hand(const testing::Run& apply, const Entries& before, const Case& c) {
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
  const std::string user_block = block_for("/opt/old/bin");
  const Case cases[] = {
      {"plain profiles, some missing",
       "/bin/bash",
       {{".profile", "export A=1\n"}, {".bashrc", "alias ll='ls -l'\n\n# the end\n"}},
       {},
       {},
       {},
       {}},
      {"a last line without a line feed, and folders the user had",
       nullptr,
       {{".profile", "export A=1"}, {".zshrc", "setopt autocd\n"}, {".local/bin/tool", "#!/bin/sh\n"}},
       {},
       {".local/share"},
       {".profile"},
       {}},
      {"a profile linked to a missing target",
       "/bin/bash",
       {{".profile", "export A=1\n"}, {".bash_login", "echo login\n"}, {".config/fish/config.fish", "set x 1\n"}},
       {{".bashrc", "dotfiles/bashrc"}},
       {},
       {},
       {}},
      {"profiles linked to an existing file and into an existing folder",
       "/usr/bin/zsh",
       {{"dotfiles/zshrc", "export Z=1\n"}, {"dotfiles/README", "mine\n"}},
       {{".zshrc", "dotfiles/zshrc"}, {".profile", "dotfiles/profile"}},
       {},
       {},
       {}},
      {"a user's lines before and after an existing block",
       nullptr,
       {{".profile", "export A=1\n" + user_block + "\nexport C=3\n"}, {".zprofile", "# mine\n"}},
       {},
       {},
       {},
       {{".profile", "export A=1\nexport C=3\n"}}},
      {"fish, with no configuration folder yet", "/usr/bin/fish", {}, {}, {}, {}, {}},
      {"an empty profile and an empty install directory the user had",
       nullptr,
       {{".zshrc", ""}},
       {},
       {".local/bin"},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    arrange(c);
    const Entries before = entries_of(user_home());
    auto applied = run({"cli", "install", "apply"});
    ASSERT_EQ(applied.exit_code, 0) << applied.text;
    ASSERT_NE(entries_of(user_home()), before);

    undo_by_hand(applied, before, c);

    Entries expected = before;
    for (const auto& [path, bytes] : c.after_undo) {
      const std::string& was = expected.at(path);
      expected[path] = was.substr(0, was.find(' ', 5) + 1) + bytes;  // its kind and mode kept
    }
    EXPECT_EQ(entries_of(user_home()), expected);
  }
}

}  // namespace
}  // namespace velmora::cli_install_undo_test
