// "Undo an install by hand" of `velmora help install`, carried out as a script would after a
// real `apply`: the home must come back as it was, entry for entry and byte for byte, but for
// what the page says cannot come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <utility>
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

// One home before the install, what its user does to it after the install, and what the user
// knows of it that the install does not record.
struct Case {
  const char* name;
  const char* shell = nullptr;  // null: SHELL unset
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::pair<std::string, std::string>> links;       // where, and the target as written
  std::vector<std::pair<std::string, std::string>> hard_links;  // a second name, and the file it names
  std::vector<std::string> empty_folders;
  // One `apply` each, in order: its --install-dir below the home, or "" for the default.
  std::vector<std::string> install_dirs = {""};
  // Text the user appends to a profile once the installs are done.
  std::vector<std::pair<std::string, std::string>> added_after_install;
  // Profiles whose last line had no line feed.
  std::set<std::string> without_final_line_feed;
  // Files that are to differ after the undo: a block the home held before is gone, white space
  // `apply` dropped stays dropped, lines added after the install stay.
  std::vector<std::pair<std::string, std::string>> after_undo;
};

// Lines a new ~/.bash_profile starts with, as the page shows them.
const char* const kSourcingLines[] = {
    "if [ -f \"$HOME/.bash_login\" ]; then . \"$HOME/.bash_login\"; fi\n",
    "if [ -f \"$HOME/.profile\" ]; then . \"$HOME/.profile\"; fi\n",
};

// The page's edit of one profile: the lines from the start marker through the end marker go,
// with the blank line just before them where there is one, and the blank line just after them
// when `apply` put it there.
std::string without_block(std::string text, bool blank_line_after_is_applys) {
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
  if (blank_line_after_is_applys && stop != lines.end() && stop->empty()) ++stop;
  if (start != lines.begin() && std::prev(start)->empty()) --start;
  lines.erase(start, stop);
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  if (!final_line_feed && !out.empty()) out.pop_back();
  return out;
}

// Whether lines follow the block in a profile as `apply` wrote it.
bool lines_after_block(std::string_view text) {
  const std::size_t end = text.find(shell_profile::kEndMarker);
  return end != std::string_view::npos && text.substr(end + shell_profile::kEndMarker.size()) != "\n";
}

// The names of the page's numbered steps of "Undo an install by hand", in its order.
std::vector<std::string> undo_steps_of_page(std::string_view page) {
  const std::size_t section = page.find("## Undo an install by hand");
  EXPECT_NE(section, std::string_view::npos);
  const std::string rest(page.substr(section == std::string_view::npos ? page.size() : section));
  const std::regex step(R"(\n\d+\. \*\*([^*]+?)\.?\*\*)");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(rest.begin(), rest.end(), step); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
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
    for (const auto& [name, file] : c.hard_links) fs::create_hard_link(user_home() / file, user_home() / name);
    for (const auto& folder : c.empty_folders) fs::create_directories(user_home() / folder);
    for (const auto& [path, target] : c.links) fs::create_symlink(target, user_home() / path);
    if (c.shell) home.sys.env_vars["SHELL"] = c.shell;
    else home.sys.env_vars.erase("SHELL");
  }

  // What the user has at hand when undoing: the result of every `apply`, which entries the home
  // held before (where the file system keeps no birth times, only the user can tell), and which
  // profiles had lines after the block as `apply` last wrote them.
  struct Known {
    std::vector<testing::Run> applies;
    TreeEntries before;
    std::set<std::string> lines_after_block;  // profiles as listed
  };

  // The page's steps, in its order and by its names; returns the names of the steps taken.
  std::vector<std::string> undo_by_hand(const Known& known, const Case& c) {
    // Compared as the file system names them: the temporary folder may lie behind a link.
    const fs::path home_dir = fs::canonical(user_home());
    auto real = [](const fs::path& p) { return fs::weakly_canonical(p); };
    auto had = [&](const fs::path& p) {
      return known.before.contains(real(p).lexically_relative(home_dir).string());
    };
    auto field = [](const testing::Run& r, std::string_view name) {
      return fs::path(r.at({"data", "install", "plan", name}));
    };
    std::vector<fs::path> deleted_targets;

    const std::pair<std::string, std::function<void()>> steps[] = {
        {"The sign-in",
         [&] {
           auto revoked = run({"auth", "revoke"});
           EXPECT_EQ(revoked.exit_code, 0) << revoked.text;
         }},
        {"The shell profiles",
         [&] {
           // Each listed file once, with its status in the result of the first `apply` listing it.
           std::vector<std::pair<fs::path, std::string>> listed;
           for (const testing::Run& apply : known.applies)
             for (const json::Value& f : apply.find({"data", "install", "path_update", "files"})->as_array()) {
               const fs::path path = f.find("path")->as_string();
               if (std::ranges::none_of(listed, [&](const auto& l) { return l.first == path; }))
                 listed.emplace_back(path, f.find("status")->as_string());
             }
           for (const auto& [path, status] : listed) {
             const fs::path file = fs::is_symlink(path) ? fs::canonical(path) : path;
             std::string text = without_block(read_file(file), known.lines_after_block.contains(path.string()));
             if (c.without_final_line_feed.contains(path.lexically_relative(user_home()).string()) &&
                 text.ends_with('\n'))
               text.pop_back();
             // "created": missing or empty before; only the user knows which.
             const bool made_by_apply = status == "created" && !had(file);
             const bool only_sourcing = path.filename() == ".bash_profile" &&
                                        std::ranges::find(kSourcingLines, text) != std::end(kSourcingLines);
             if ((text.empty() && made_by_apply) || only_sourcing) {
               fs::remove(file);
               if (file != path) deleted_targets.push_back(file.parent_path());
             } else {
               write(file, text);
             }
           }
         }},
        {"The executables",
         [&] {
           std::set<fs::path> files;
           for (const testing::Run& apply : known.applies) {
             const fs::path dir = field(apply, "install_dir");
             files.insert({dir / "velmora", dir / "velmora.install.json", field(apply, "metadata_path")});
           }
           for (const fs::path& f : files) EXPECT_TRUE(fs::remove(f)) << f;
         }},
        {"Copies moved aside",
         [&] {
           for (const testing::Run& apply : known.applies)
             for (const json::Value& r : apply.find({"data", "install", "removals"})->as_array())
               if (const json::Value* backup = r.find("backup_path"))
                 fs::rename(backup->as_string(), r.find("path")->as_string());
         }},
        {"The state folder",
         [&] {
           EXPECT_TRUE(fs::exists(home_dir / ".config" / "velmora" / "state.lock"));
           for (const char* folder : {".config/velmora", ".cache/velmora"}) fs::remove_all(home_dir / folder);
         }},
        {"The folders",
         [&] {
           // Those `apply` (or the state folder) made, with the parents made for them, each only
           // after the folders inside it: every one of them must be empty by its turn.
           std::vector<fs::path> starts = deleted_targets;
           for (const testing::Run& apply : known.applies)
             starts.insert(starts.end(), {field(apply, "install_dir"), field(apply, "metadata_path").parent_path()});
           starts.insert(starts.end(), {home_dir / ".config" / "fish" / "conf.d", home_dir / ".config",
                                        home_dir / ".cache"});
           std::set<fs::path> made;
           for (const fs::path& start : starts)
             for (fs::path f = real(start); f != home_dir && f.string().starts_with(home_dir.string());
                  f = f.parent_path())
               if (fs::exists(f) && !had(f)) made.insert(f);
           std::vector<fs::path> order(made.begin(), made.end());
           std::ranges::stable_sort(order, std::greater{}, [](const fs::path& f) {
             return std::distance(f.begin(), f.end());
           });
           for (const fs::path& folder : order) {
             std::error_code ec;
             fs::remove(folder, ec);  // as rmdir: only an empty folder goes
             EXPECT_FALSE(ec) << folder << ": " << ec.message();
           }
         }},
    };
    std::vector<std::string> taken;
    for (const auto& [name, step] : steps) {
      SCOPED_TRACE(name);
      step();
      taken.push_back(name);
    }
    return taken;
  }

  testing::FakeRelease release;
};

TEST_F(CliInstallUndo, ThePagesStepsGiveTheHomeBack) {
  const std::vector<std::string> page_steps = undo_steps_of_page(home.run({"help", "install"}).text);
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
      {.name = "an existing block set off by white space, carriage returns among it",
       .files = {{".profile", "export A=1 \t\n\n" + user_block + "\r\n\r\n\nexport C=3\n"}},
       .after_undo = {{".profile", "export A=1\nexport C=3\n"}}},
      {.name = "fish, with no configuration folder yet", .shell = "/usr/bin/fish"},
      {.name = "an empty profile and an empty install directory the user had",
       .files = {{".zshrc", ""}},
       .empty_folders = {".local/bin"}},
      {.name = "the user's own empty bash profiles, listed \"created\", and one of white space only",
       .shell = "/bin/bash",
       .files = {{".bashrc", ""}, {".bash_profile", ""}, {".zprofile", "\n \n"}},
       .after_undo = {{".zprofile", ""}}},
      {.name = "every white space apply drops at a profile's end, and a zero-width space it keeps",
       .files = {{".zshrc",
                  "setopt autocd\u200b \t\r\n\v\f\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\n"}},
       .after_undo = {{".zshrc", "setopt autocd\u200b\n"}}},
      {.name = "lines the user added after the block, with and without a blank line",
       .files = {{".profile", "export A=1\n"}, {".zprofile", "# mine\n"}},
       .added_after_install = {{".profile", "\n# added\nexport B=2\n"}, {".zprofile", "export C=3\n"}},
       .after_undo = {{".profile", "export A=1\n\n# added\nexport B=2\n"}, {".zprofile", "# mine\nexport C=3\n"}}},
      {.name = "two installs into different directories",
       .files = {{".profile", "export A=1\n"}},
       .install_dirs = {"bin", ""}},
      {.name = "a profile that is a hard link",
       .files = {{"dotfiles/profile", "export A=1\n"}},
       .hard_links = {{".profile", "dotfiles/profile"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    arrange(c);
    Known known{.before = tree_entries(user_home())};
    for (const std::string& dir : c.install_dirs) {
      std::vector<std::string> words{"cli", "install", "apply"};
      if (!dir.empty()) words.insert(words.end(), {"--install-dir", (user_home() / dir).string()});
      known.applies.push_back(run(words));
      ASSERT_EQ(known.applies.back().exit_code, 0) << known.applies.back().text;
    }
    ASSERT_NE(tree_entries(user_home()), known.before);

    // Where the page says `status` shows the last install later.
    auto status = run({"cli", "install", "status"});
    EXPECT_EQ(status.at({"data", "install", "managed", "metadata_path"}),
              known.applies.back().at({"data", "install", "plan", "metadata_path"}));
    EXPECT_EQ(status.at({"data", "install", "managed", "metadata", "install_dir"}),
              known.applies.back().at({"data", "install", "plan", "install_dir"}));

    for (const json::Value& f : known.applies.back().find({"data", "install", "path_update", "files"})->as_array()) {
      const fs::path path = f.find("path")->as_string();
      if (lines_after_block(read_file(path))) known.lines_after_block.insert(path.string());
    }
    for (const auto& [path, text] : c.added_after_install)
      std::ofstream(user_home() / path, std::ios::binary | std::ios::app) << text;

    EXPECT_EQ(undo_by_hand(known, c), page_steps);

    TreeEntries expected = known.before;
    for (const auto& [path, bytes] : c.after_undo) {
      const std::string& was = expected.at(path);
      expected[path] = was.substr(0, was.find(' ', 5) + 1) + bytes;  // its kind and mode kept
    }
    EXPECT_EQ(tree_entries(user_home()), expected);

    // A hard link comes back as a file of its own with the text it had; `ln -f` joins them again.
    for (const auto& [name, file] : c.hard_links) {
      EXPECT_FALSE(fs::equivalent(user_home() / name, user_home() / file)) << name;
      EXPECT_EQ(fs::hard_link_count(user_home() / name), 1u) << name;
      fs::remove(user_home() / name);
      fs::create_hard_link(user_home() / file, user_home() / name);
      EXPECT_EQ(tree_entries(user_home()), expected);
    }
  }
}

}  // namespace
}  // namespace velmora::cli_install_undo_test
