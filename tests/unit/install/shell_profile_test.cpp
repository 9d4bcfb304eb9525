#include "install/shell_profile.hpp"

#include <gtest/gtest.h>
#include <stdio.h>

#include "unit/install/install_fixture.hpp"

namespace velmora::shell_profile {
namespace {

namespace fs = std::filesystem;

const std::string kHomeBlock =
    "# >>> velmora installer >>>\n"
    "case \":$PATH:\" in\n"
    "  *\":$HOME/.local/bin:\"*) ;;\n"
    "  *) export PATH=\"$HOME/.local/bin:$PATH\" ;;\n"
    "esac\n"
    "# <<< velmora installer <<<";

std::string sh_word(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What PATH reads in a new POSIX shell that sources `profile` twice with PATH set to `path`.
std::string shell_path_after(const fs::path& profile, const std::string& home, const std::string& path) {
  std::string script = ". " + sh_word(profile.string()) + "; . " + sh_word(profile.string()) +
                       "; printf %s \"$PATH\"";
  std::string cmd = "env -i HOME=" + sh_word(home) + " PATH=" + sh_word(path) + " /bin/sh -c " + sh_word(script);
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) ::pclose(p);
  return out;
}

class ShellProfile : public install_test::TempDirTest {
 protected:
  fs::path home() const { return dir / "home"; }
  std::vector<std::string> handled(const PathUpdateResult& r) {
    std::vector<std::string> out;
    for (const auto& f : r.files) out.push_back(fs::path(f.path).lexically_relative(home()).string() + ":" + f.status);
    return out;
  }
};

TEST_F(ShellProfile, TheBlockNamesADirectoryBelowHomeThroughHome) {
  EXPECT_EQ(posix_block("/h/.local/bin", fs::path("/h")), kHomeBlock);
  EXPECT_NE(posix_block("/h", fs::path("/h/")).find("*\":$HOME:\"*)"), std::string::npos);
  EXPECT_NE(posix_block("/h/a$b", fs::path("/h")).find("$HOME/a\\$b"), std::string::npos);
}

TEST_F(ShellProfile, TheShellReadsExactlyTheDirectoryOnceWhateverItsCharacters) {
  for (std::string sub : {"outside/it's here", "home/we$ird `x` \"q\" \\b"}) {
    fs::path install_dir = dir / sub;
    fs::path profile = dir / "profile";
    write(profile, with_block("", posix_block(install_dir, home())));
    std::string path = shell_path_after(profile, home().string(), "/usr/bin:/bin");
    EXPECT_EQ(path, install_dir.string() + ":/usr/bin:/bin") << sub;
    // Already on PATH, even behind another directory: left alone.
    std::string behind = "/usr/bin:" + install_dir.string();
    EXPECT_EQ(shell_path_after(profile, home().string(), behind), behind) << sub;
  }
}

TEST(WithBlock, AppendsOnceThenReplacesInPlace) {
  const std::string b = "# >>> velmora installer >>>\nnew\n# <<< velmora installer <<<";
  const std::string old_block = "# >>> velmora installer >>>\nold\n# <<< velmora installer <<<";
  const std::pair<std::string, std::string> cases[] = {
      {"", b + "\n"},
      {"export A=1\n", "export A=1\n\n" + b + "\n"},
      {"a\n\n\n" + old_block + "\n\n\nz\n", "a\n\n" + b + "\n\nz\n"},
      {old_block, b + "\n"},
      {"a\n# >>> velmora installer >>>\npartial\n", "a\n# >>> velmora installer >>>\npartial\n\n" + b + "\n"},
  };
  for (const auto& [before, after] : cases) {
    EXPECT_EQ(with_block(before, b), after) << before;
    if (before.find("partial") == std::string::npos) {
      EXPECT_EQ(with_block(after, b), after) << "a second run changes nothing";
    }
  }
}

TEST_F(ShellProfile, TheProfilesFollowTheShellAndASecondRunChangesNothing) {
  fs::path install_dir = home() / ".local" / "bin";
  write(home() / ".profile", "export A=1\n");
  sys.env_vars["SHELL"] = "/bin/bash";
  auto first = ensure_user_path(install_dir, sys);
  ASSERT_TRUE(first);
  EXPECT_EQ(handled(*first), (std::vector<std::string>{".profile:updated", ".bashrc:created",
                                                       ".bash_profile:created", ".zshrc:created",
                                                       ".zprofile:created"}));
  EXPECT_EQ(first->status, "updated");
  EXPECT_EQ(read(home() / ".profile"), "export A=1\n\n" + kHomeBlock + "\n");
  EXPECT_EQ(read(home() / ".zshrc"), kHomeBlock + "\n");
  // A new ~/.bash_profile keeps bash login shells reading ~/.profile.
  EXPECT_TRUE(read(home() / ".bash_profile").starts_with("if [ -f \"$HOME/.profile\" ]; then . \"$HOME/.profile\"; fi\n\n"));

  auto second = ensure_user_path(install_dir, sys);
  ASSERT_TRUE(second);
  for (const auto& f : second->files) EXPECT_EQ(f.status, "unchanged") << f.path;
  EXPECT_TRUE(second->shell_reload_required);

  sys.env_vars.erase("SHELL");
  fs::create_directories(home() / ".config" / "fish");
  auto fish = ensure_user_path(install_dir, sys);
  ASSERT_TRUE(fish);
  EXPECT_EQ(handled(*fish), (std::vector<std::string>{".profile:unchanged", ".zshrc:unchanged",
                                                      ".zprofile:unchanged",
                                                      ".config/fish/conf.d/velmora.fish:created"}));
  EXPECT_NE(read(home() / ".config/fish/conf.d/velmora.fish").find("if not contains -- \"$HOME/.local/bin\" $PATH"),
            std::string::npos);
  EXPECT_EQ(json::write_compact(PathUpdateResult::skipped("skip_path_update").to_json()),
            R"({"files":[],"method":"skip_path_update","shell_reload_required":false,"status":"skipped","warnings":[]})");
}

TEST_F(ShellProfile, ALinkedProfileStaysALinkAndAnUnreadableOneIsLeftAlone) {
  write(dir / "dotfiles" / "zshrc", "# mine\n");
  fs::create_directories(home());
  fs::create_symlink(dir / "dotfiles" / "zshrc", home() / ".zshrc");
  write(home() / ".zprofile", "bad \xff bytes\n");
  auto r = ensure_user_path(home() / "bin", sys);
  ASSERT_TRUE(r);
  EXPECT_TRUE(fs::is_symlink(home() / ".zshrc"));
  EXPECT_NE(read(dir / "dotfiles" / "zshrc").find("# >>> velmora installer >>>"), std::string::npos);
  EXPECT_EQ(read(home() / ".zprofile"), "bad \xff bytes\n");
  ASSERT_EQ(r->warnings.size(), 1u);

  sys.env_vars.erase("HOME");
  EXPECT_EQ(ensure_user_path(home() / "bin", sys).error().code, "install_home_dir_unavailable");
}

}  // namespace
}  // namespace velmora::shell_profile
