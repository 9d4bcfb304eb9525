/*
 * Checks shell profile editing. posix_block and fish_block produce text that puts an install
 * directory on PATH. with_block places that text into a profile so that repeating it changes
 * nothing and the user's bytes survive. require_profile_safe and ensure_user_path refuse unsafe
 * directories and pick and write the profile files for the user's shell, using the fixture's sys
 * environment. Several tests run the real /bin/sh and /bin/bash under env -i to show that the
 * generated text behaves as intended, not only as text. visible and without reduce a profile to
 * the user's non-white-space bytes, so a test can show that nothing of the user's was lost.
 */
#include "install/shell_profile.hpp"

#include <gtest/gtest.h>
#include <stdio.h>

#include "core/keys.hpp"
#include "support/profile_block_check.hpp"
#include "unit/install/install_fixture.hpp"

namespace velmora::shell_profile::shell_profile_test {
namespace {

namespace fs = std::filesystem;

// The expected block for ~/.local/bin. Wrapping PATH in colons on both sides matches the directory
// as a whole entry anywhere, including first and last, and the export prepends it only when no
// entry matched.
const std::string kHomeBlock =
    "# >>> velmora installer >>>\n"
    "case \":$PATH:\" in\n"
    "  *\":$HOME/.local/bin:\"*) ;;\n"
    "  *) export PATH=\"$HOME/.local/bin:$PATH\" ;;\n"
    "esac\n"
    "# <<< velmora installer <<<";

std::string sh_word(std::string_view text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so each quote closes the word, adds an escaped
  // quote and reopens it. For example, it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What the command line prints on standard output.
std::string output_of(const std::string& cmd) {
  // popen runs the command through the shell. If it cannot start, the result is empty output.
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) ::pclose(p);
  return out;
}

// What PATH reads in a new POSIX shell that sources `profile` twice with PATH set to `path`.
std::string shell_path_after(const fs::path& profile, const std::string& home, const std::string& path) {
  // Sourcing the profile twice shows that the block adds the directory only once.
  std::string script = ". " + sh_word(profile.string()) + "; . " + sh_word(profile.string()) +
                       "; printf %s \"$PATH\"";
  // env -i clears the environment, so the shell sees only the HOME and PATH given here.
  return output_of("env -i HOME=" + sh_word(home) + " PATH=" + sh_word(path) + " /bin/sh -c " + sh_word(script));
}

class ShellProfile : public install_test::TempDirTest {
 protected:
  fs::path home() const { return dir / "home"; }
  std::vector<std::string> handled(const PathUpdateResult& r) {
    std::vector<std::string> out;
    // Each entry becomes the path relative to home joined to its status, for example
    // ".profile:updated".
    for (const auto& f : r.files) out.push_back(fs::path(f.path).lexically_relative(home()).string() + ":" + f.status);
    return out;
  }
};

TEST_F(ShellProfile, TheBlockNamesADirectoryBelowHomeThroughHome) {
  // A directory below home is written through $HOME.
  EXPECT_EQ(posix_block("/h/.local/bin", fs::path("/h")), kHomeBlock);
  // A home given with a trailing slash still matches, and home itself becomes $HOME with nothing
  // after it.
  EXPECT_NE(posix_block("/h", fs::path("/h/")).find("*\":$HOME:\"*)"), std::string::npos);
  // A "$" in the directory is escaped inside the double quotes, so the shell does not expand it.
  EXPECT_NE(posix_block("/h/a$b", fs::path("/h")).find("$HOME/a\\$b"), std::string::npos);
}

TEST_F(ShellProfile, TheShellReadsExactlyTheDirectoryOnceWhateverItsCharacters) {
  // Directory names with quotes, $, backticks, backslashes, the block's own pattern text, marker
  // text and shell metacharacters. Some lie below home, and some outside it.
  for (std::string sub : {"outside/it's here", "home/we$ird `x` \"q\" \\b", "outside/bin'\":\"*) ;;",
                          "home/bin'\":\"*) ;; # >>> velmora", "outside/a;b|c&d(e)<f>*?[g] #h ~i"}) {
    fs::path install_dir = dir / sub;
    fs::path profile = dir / "profile";
    write(profile, with_block("", posix_block(install_dir, home())));
    std::string path = shell_path_after(profile, home().string(), "/usr/bin:/bin");
    // The directory is prepended exactly once, ahead of the existing PATH.
    EXPECT_EQ(path, install_dir.string() + ":/usr/bin:/bin") << sub;
    // The reading of the block that the fuzz target checks agrees with the shell's.
    EXPECT_EQ(testing::posix_path_entry(posix_block(install_dir, home()), home().string()), install_dir.string());
    // Already on PATH, even behind another directory: left alone.
    std::string behind = "/usr/bin:" + install_dir.string();
    // When the directory is already a PATH entry, in any position, PATH is left as it was.
    EXPECT_EQ(shell_path_after(profile, home().string(), behind), behind) << sub;
  }
}

// The text with every Unicode white-space character taken out: what must survive of a user's
// text, since only the white space next to the block is rewritten.
std::string visible(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // white_space_at gives the byte length of a white-space character at i, or 0. Whole multi-byte
    // characters are skipped, so none is split.
    std::size_t n = keys::white_space_at(text, i);
    if (n == 0) out += text[i];
    i += n == 0 ? 1 : n;
  }
  return out;
}

// `text` without the first occurrence of `owned` (nothing when `owned` is empty).
std::string without(std::string_view text, std::string_view owned) {
  std::string out(text);
  if (owned.empty()) return out;
  std::size_t at = out.find(owned);
  // A missing owned text fails the test but still returns the text unchanged.
  EXPECT_NE(at, std::string::npos) << owned;
  if (at != std::string::npos) out.erase(at, owned.size());
  return out;
}

// String copies of the markers, so they can be joined with + in the cases below.
const std::string kStart(kStartMarker);
const std::string kEnd(kEndMarker);

// A profile, and the block of ours it already holds (empty when it holds none): every other
// byte is the user's.
struct ProfileCase {
  const char* name;
  // The whole profile text before with_block runs.
  std::string text;
  // The exact text with_block may replace. Every other byte belongs to the user and must survive.
  std::string owned;
};

std::vector<ProfileCase> profile_cases() {
  // Two blocks for different directories. In "two blocks", only the first is owned, so a later
  // block stays as user text.
  const std::string old_block = posix_block("/opt/old/bin", fs::path("/h"));
  const std::string other_block = posix_block("/opt/other/bin", fs::path("/h"));
  std::string crlf_block;
  // The same block with CRLF line ends, to show that it is still found and replaced.
  for (char c : old_block) crlf_block += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // A start or end marker without its partner, or a lone marker inside a line, is not a block and
  // stays the user's. A start and an end on one line do count as a block and may be replaced.
  return {
      {"empty file", "", ""},
      {"white space only", " \n\t\r\n", ""},
      {"plain text", "export A=1\n", ""},
      {"orphan start", "alias ll='ls -l'\n" + kStart + "\nexport EDITOR=vim\n", ""},
      {"orphan start at the end", "alias ll='ls -l'\n" + kStart, ""},
      {"orphan end", "alias ll='ls -l'\n" + kEnd + "\nexport EDITOR=vim\n", ""},
      {"orphan end before a block", kEnd + "\nalias ll='ls -l'\n" + old_block + "\nz\n", old_block},
      {"orphan start before a block", kStart + "\nalias ll='ls -l'\n" + old_block + "\nz\n", old_block},
      {"orphan start after a block", "a\n" + old_block + "\n" + kStart + "\nexport EDITOR=vim\n", old_block},
      {"block between lines", "a\n\n\n" + old_block + "\n\n\nz\n", old_block},
      {"two blocks", "a\n" + old_block + "\nb\n" + other_block + "\nc\n", old_block},
      {"start marker inside a line", "echo '" + kStart + "' # note\nalias ll='ls -l'\n", ""},
      {"end marker inside a line", "echo '" + kEnd + "'\nalias ll='ls -l'\n", ""},
      {"both markers inside a line", "say '" + kStart + " x " + kEnd + "' done\n", kStart + " x " + kEnd},
      {"CRLF lines", "a\r\nb\r\n", ""},
      {"CRLF block", "a\r\n\r\n" + crlf_block + "\r\n\r\nz\r\n", crlf_block},
      {"Unicode white space before the end", "a\xc2\xa0\xe2\x80\xa8\xe3\x80\x80\n", ""},
      {"no line feed at the end", "export A=1", ""},
  };
}

TEST(WithBlock, ApplyingTwiceEqualsOnceAndKeepsEveryByteOfTheUsersText) {
  // Both block builders take home as an optional path.
  const std::optional<fs::path> home = fs::path("/h");
  // Each shell is tried with two directories, the second holding an apostrophe.
  const std::pair<std::string, std::string> shells[] = {
      {posix_block("/h/.local/bin", home), posix_block("/opt/it's here/bin", home)},
      {fish_block("/h/.local/bin", home), fish_block("/opt/it's here/bin", home)},
  };
  for (const ProfileCase& c : profile_cases()) {
    for (const auto& [b1, b2] : shells) {
      SCOPED_TRACE(c.name);
      // Each case is applied to both shells' blocks.
      std::string once = with_block(c.text, b1);
      // Applying the block twice gives the same text as applying it once.
      EXPECT_EQ(with_block(once, b1), once) << "applying twice equals applying once";
      // Exactly one copy of the block is left.
      EXPECT_EQ(testing::count_in(once, b1), 1u);
      // Apart from white space, the user's bytes are the same before and after.
      EXPECT_EQ(visible(without(once, b1)), visible(without(c.text, c.owned))) << once;
      EXPECT_TRUE(testing::keeps_users_text(c.text, once, b1)) << once;

      // A later install with another directory replaces the block where it stands.
      std::string moved = with_block(once, b2);
      // The expected result puts the new block exactly where the old one stood.
      std::string in_place = once;
      in_place.replace(in_place.find(b1), b1.size(), b2);
      EXPECT_EQ(moved, in_place);
      // Starting from the original text gives the same result, so the outcome does not depend on
      // earlier installs.
      EXPECT_EQ(moved, with_block(c.text, b2));
      EXPECT_EQ(visible(without(moved, b2)), visible(without(once, b1)));
      EXPECT_TRUE(testing::keeps_users_text(once, moved, b2)) << moved;
    }
  }
}

TEST(WithBlock, AppendsOnceThenReplacesInPlace) {
  // Small blocks with the real markers, so the expected texts can be written out in full.
  const std::string b = "# >>> velmora installer >>>\nnew\n# <<< velmora installer <<<";
  const std::string old_block = "# >>> velmora installer >>>\nold\n# <<< velmora installer <<<";
  // A new block is appended after one blank line and ends with a line feed. Runs of blank lines
  // around a block shrink to exactly one blank line on each side. A block at the start of the file
  // gets no blank line before it. A start marker without an end is kept, and the block goes after
  // it. Trailing white space before the block is dropped.
  const std::pair<std::string, std::string> cases[] = {
      {"", b + "\n"},
      {"export A=1\n", "export A=1\n\n" + b + "\n"},
      {"a\n\n\n" + old_block + "\n\n\nz\n", "a\n\n" + b + "\n\nz\n"},
      {old_block, b + "\n"},
      // The current block between lines with single line feeds gets its blank lines (the help
      // page tells that such a profile is reported "updated").
      {"a\n" + b + "\nz\n", "a\n\n" + b + "\n\nz\n"},
      {"a\n# >>> velmora installer >>>\npartial\n", "a\n# >>> velmora installer >>>\npartial\n\n" + b + "\n"},
      // Unicode white space before the block goes too, not only ASCII.
      {"a \xc2\xa0\xe2\x80\xa8\n\n" + old_block, "a\n\n" + b + "\n"},
  };
  for (const auto& [before, after] : cases) {
    EXPECT_EQ(with_block(before, b), after) << before;
    EXPECT_EQ(with_block(after, b), after) << "a second run changes nothing";
  }
}

// Refused directories must not cause any profile to be written.
TEST_F(ShellProfile, ADirectoryThatWouldSplitTheBlockIsRefusedBeforeAnythingIsWritten) {
  fs::create_directories(home());
  write(home() / ".profile", "export A=1\n");
  // Control characters are checked before markers and markers before colons: the path holding a
  // line feed and a marker reports the control character, and the one holding a marker and a colon
  // reports the marker. Truncated, overlong and surrogate UTF-8 sequences are all refused.
  const std::pair<std::string, std::string> refused[] = {
      {"/opt/a\nb", "holds a control character"},
      {"/opt/a\rb", "holds a control character"},
      {"/opt/a\x1b]0;x\x07", "holds a control character"},
      {"/opt/x\n# <<< velmora installer <<</bin'\":\"*) ;;", "holds a control character"},
      {"/opt/# >>> velmora installer >>>/bin", "holds a shell profile marker"},
      {"/opt/# <<< velmora installer <<</bin'\":\"*) ;;", "holds a shell profile marker"},
      // A colon would make two PATH entries of it, the second one relative.
      {"/opt/a:b", "holds a colon"},
      {"/opt/bin'\":\"*) ;;", "holds a colon"},
      {"/opt/a:", "holds a colon"},
      // Bytes that are not UTF-8 cannot be named exactly in a profile that stays readable.
      {"/opt/bad\xff", "is not valid UTF-8"},
      {"/opt/cut\xc3", "is not valid UTF-8"},
      {"/opt/long\xc0\xaf", "is not valid UTF-8"},
      {"/opt/surrogate\xed\xa0\x80", "is not valid UTF-8"},
  };
  for (const auto& [text, reason] : refused) {
    SCOPED_TRACE(text);
    // Each directory is tried both as written and below home, where it would be written through
    // $HOME.
    for (fs::path d : {fs::path(text), home() / fs::path(text).relative_path()}) {
      auto r = ensure_user_path(d, sys);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, "install_dir_invalid");
      // These refusals are usage errors.
      EXPECT_EQ(r.error().exit_kind, ExitKind::kUsage);
      EXPECT_EQ(r.error().detail("reason")->as_string(), reason);
    }
  }
  // The existing profile is untouched and no new profile was created.
  EXPECT_EQ(read(home() / ".profile"), "export A=1\n");
  EXPECT_FALSE(fs::exists(home() / ".zshrc"));

  // What the shells can quote stays allowed, and each block holds each marker exactly once.
  for (std::string text : {"/opt/bin'\"*) ;;", "/opt/# >>> velmora/\"$x\"/`y`/\\", "/opt/caf\xc3\xa9 \xe2\x80\xa8",
                           "/opt/\xf0\x9f\x90\x8d;a=b"}) {
    // Allowed are quotes, an incomplete marker, the Unicode line separator and a four-byte
    // character.
    SCOPED_TRACE(text);
    for (fs::path d : {fs::path(text), home() / fs::path(text).relative_path()}) {
      // Every allowed directory passes the check and reads back exactly from the POSIX block.
      ASSERT_TRUE(require_profile_safe(d));
      EXPECT_EQ(testing::posix_path_entry(posix_block(d, home()), home().string()), d.string());
      for (const std::string& block : {posix_block(d, home()), fish_block(d, home())}) {
        // A partial marker inside the directory name does not add a second marker to the block.
        EXPECT_EQ(testing::count_in(block, kStart), 1u) << block;
        EXPECT_EQ(testing::count_in(block, kEnd), 1u) << block;
        std::string once = with_block("export A=1\n", block);
        EXPECT_EQ(with_block(once, block), once);
      }
    }
  }
}

TEST_F(ShellProfile, TheProfilesFollowTheShellAndASecondRunChangesNothing) {
  // The install directory lies below home, so the block takes the $HOME form that kHomeBlock
  // expects.
  fs::path install_dir = home() / ".local" / "bin";
  write(home() / ".profile", "export A=1\n");
  // With bash as the shell, bash's files are handled in addition to .profile and zsh's files.
  sys.env_vars["SHELL"] = "/bin/bash";
  auto first = ensure_user_path(install_dir, sys);
  ASSERT_TRUE(first);
  // Files are reported in a fixed order. Only .profile existed, so it is "updated" and the others
  // are "created".
  EXPECT_EQ(handled(*first), (std::vector<std::string>{".profile:updated", ".bashrc:created",
                                                       ".bash_profile:created", ".zshrc:created",
                                                       ".zprofile:created"}));
  EXPECT_EQ(first->status, "updated");
  // The block is appended after one blank line, below the user's line.
  EXPECT_EQ(read(home() / ".profile"), "export A=1\n\n" + kHomeBlock + "\n");
  EXPECT_EQ(read(home() / ".zshrc"), kHomeBlock + "\n");
  // A new ~/.bash_profile keeps bash login shells reading ~/.profile.
  EXPECT_TRUE(read(home() / ".bash_profile").starts_with("if [ -f \"$HOME/.profile\" ]; then . \"$HOME/.profile\"; fi\n\n"));

  // A second run changes no file.
  auto second = ensure_user_path(install_dir, sys);
  ASSERT_TRUE(second);
  for (const auto& f : second->files) EXPECT_EQ(f.status, "unchanged") << f.path;
  // Reload is still reported as required even though nothing changed.
  EXPECT_TRUE(second->shell_reload_required);

  // Without SHELL, bash's files are no longer listed. The fish config folder's presence adds a
  // conf.d file.
  sys.env_vars.erase("SHELL");
  fs::create_directories(home() / ".config" / "fish");
  auto fish = ensure_user_path(install_dir, sys);
  ASSERT_TRUE(fish);
  EXPECT_EQ(handled(*fish), (std::vector<std::string>{".profile:unchanged", ".zshrc:unchanged",
                                                      ".zprofile:unchanged",
                                                      ".config/fish/conf.d/velmora.fish:created"}));
  EXPECT_NE(read(home() / ".config/fish/conf.d/velmora.fish").find("if not contains -- \"$HOME/.local/bin\" $PATH"),
            std::string::npos);
  // A skipped update serialises with empty files and warnings, and with no reload.
  EXPECT_EQ(json::write_compact(PathUpdateResult::skipped("skip_path_update").to_json()),
            R"({"files":[],"method":"skip_path_update","shell_reload_required":false,"status":"skipped","warnings":[]})");
}

TEST_F(ShellProfile, AnOrphanStartMarkerNeverCostsTheUserTheLinesAfterIt) {
  // A start marker with no end, between two lines of the user's.
  const std::string mine = "alias ll='ls -l'\n" + kStart + "\nexport EDITOR=vim\n";
  write(home() / ".profile", mine);
  // The last two runs use the same directory. Each run must end with exactly one block after the
  // user's text, so the block is replaced in place and never duplicated.
  for (const fs::path& install_dir : {home() / ".local" / "bin", dir / "opt" / "bin", dir / "opt" / "bin"}) {
    ASSERT_TRUE(ensure_user_path(install_dir, sys));
    EXPECT_EQ(read(home() / ".profile"), mine + "\n" + posix_block(install_dir, home()) + "\n");
  }
  auto again = ensure_user_path(dir / "opt" / "bin", sys);
  ASSERT_TRUE(again);
  // Another run with the same directory leaves .profile unchanged.
  EXPECT_EQ(handled(*again)[0], ".profile:unchanged");
}

TEST_F(ShellProfile, ALinkedProfileStaysALinkAndAnUnreadableOneIsLeftAlone) {
  write(dir / "dotfiles" / "zshrc", "# mine\n");
  fs::create_directories(home());
  // .zshrc is a symlink into a dotfiles folder.
  fs::create_symlink(dir / "dotfiles" / "zshrc", home() / ".zshrc");
  // A profile holding bytes that are not UTF-8.
  write(home() / ".zprofile", "bad \xff bytes\n");
  auto r = ensure_user_path(home() / "bin", sys);
  ASSERT_TRUE(r);
  // The link is written through and stays a link; the file it points to receives the block.
  EXPECT_TRUE(fs::is_symlink(home() / ".zshrc"));
  EXPECT_NE(read(dir / "dotfiles" / "zshrc").find("# >>> velmora installer >>>"), std::string::npos);
  // The profile with bytes that are not UTF-8 is left byte for byte, and this run reports exactly
  // one warning.
  EXPECT_EQ(read(home() / ".zprofile"), "bad \xff bytes\n");
  ASSERT_EQ(r->warnings.size(), 1u);

  sys.env_vars.erase("HOME");
  // Without HOME, the update fails with install_home_dir_unavailable.
  EXPECT_EQ(ensure_user_path(home() / "bin", sys).error().code, "install_home_dir_unavailable");
}

// A profile linked into a dotfiles folder, however the link is made, is written through to
// the file at the end of its links; the links stay as they were.
TEST_F(ShellProfile, ALinkIsWrittenThroughToItsTargetWhereverThatLies) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link (below dir), its target text
    std::vector<std::string> folders;                         // below dir, made first
    std::string target;                                       // below dir: the file written
  };
  // A prefix for the absolute link targets.
  const std::string abs = dir.string() + "/";
  const Case cases[] = {
      {"absolute target whose folders do not exist yet", {{"home/.zshrc", abs + "dotfiles/zsh/zshrc"}}, {},
       "dotfiles/zsh/zshrc"},
      {"relative target whose folder does not exist yet", {{"home/.zshrc", "../dotfiles/zshrc"}}, {},
       "dotfiles/zshrc"},
      {"dangling link whose folder exists", {{"home/.zshrc", abs + "dotfiles/zshrc"}}, {"dotfiles"},
       "dotfiles/zshrc"},
      {"chain of links, absolute then relative",
       {{"home/.zshrc", abs + "links/one"}, {"links/one", "two"}, {"links/two", "../dotfiles/zshrc"}},
       {"links"},
       "dotfiles/zshrc"},
      // home/config is a link to real/config: "../dotfiles" climbs from real/config, not from
      // home/config as a lexical join would.
      {"relative target read from where its link really lies",
       {{"home/config", abs + "real/config"}, {"home/.zshrc", "config/zshrc"}, {"real/config/zshrc", "../dotfiles/zshrc"}},
       {"real/config"},
       "real/dotfiles/zshrc"},
  };
  const fs::path install_dir = home() / "bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty tree.
    for (const char* top : {"home", "dotfiles", "links", "real"}) fs::remove_all(dir / top);
    fs::create_directories(home());
    for (const std::string& f : c.folders) fs::create_directories(dir / f);
    // Link targets are stored as given, so relative ones resolve from the folder where the link
    // lies.
    for (const auto& [link, to] : c.links) fs::create_symlink(to, dir / link);

    auto first = ensure_user_path(install_dir, sys);
    ASSERT_TRUE(first) << first.error().code;
    // Without SHELL, .zshrc is the second file handled, so it sits at index 1.
    EXPECT_EQ(handled(*first)[1], ".zshrc:created");
    // Missing folders on the way to the final target are created, and the block is written there.
    EXPECT_EQ(read(dir / c.target), posix_block(install_dir, home()) + "\n");
    auto second = ensure_user_path(install_dir, sys);
    ASSERT_TRUE(second);
    EXPECT_EQ(handled(*second)[1], ".zshrc:unchanged");
    for (const auto& [link, to] : c.links) {
      ASSERT_TRUE(fs::is_symlink(dir / link)) << link;
      // Every link still holds its original target text.
      EXPECT_EQ(fs::read_symlink(dir / link).string(), to);
    }
    // The last case writes below real/, so no dotfiles folder may appear.
    if (!c.target.starts_with("dotfiles/")) {
      EXPECT_FALSE(fs::exists(dir / "dotfiles"));
    }
  }
}

// A link that cannot be written through fails the update and is never replaced by a file.
TEST_F(ShellProfile, ALinkThatCannotBeWrittenThroughFailsAndStaysALink) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // below home: link, its target text
    std::optional<std::string> target;                        // the file it would have written
    std::string reason;
    bool before_any_write;
  };
  // A regular file, so that a folder cannot be made below it.
  write(dir / "file", "x");
  // The reasons are the system's error texts. A trailing slash makes the target name a folder.
  const Case cases[] = {
      {"links that go round", {{".zshrc", ".zshrc-loop"}, {".zshrc-loop", ".zshrc"}}, std::nullopt,
       "Too many levels of symbolic links", true},
      {"target folder cannot be made", {{".zshrc", dir.string() + "/file/zshrc"}}, dir.string() + "/file/zshrc",
       "Not a directory", false},
      {"target names a folder", {{".zshrc", "dotfiles/"}}, (home() / "dotfiles/").string(), "Is a directory", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home());
    write(home() / ".profile", "export A=1\n");
    for (const auto& [link, to] : c.links) fs::create_symlink(to, home() / link);

    auto r = ensure_user_path(home() / "bin", sys);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "install_profile_write_failed");
    // The path detail names the link in home, and target names the file it resolved to.
    EXPECT_EQ(r.error().detail("path")->as_string(), (home() / ".zshrc").string());
    EXPECT_EQ(r.error().detail("reason")->as_string(), c.reason);
    if (c.target) {
      EXPECT_EQ(r.error().detail("target")->as_string(), *c.target);
    }
    for (const auto& [link, to] : c.links) {
      ASSERT_TRUE(fs::is_symlink(home() / link)) << link;
      EXPECT_EQ(fs::read_symlink(home() / link).string(), to);
    }
    // The loop fails before any write, so .profile is unchanged. In the other cases .profile may
    // already have been written.
    if (c.before_any_write) {
      EXPECT_EQ(read(home() / ".profile"), "export A=1\n");
    }
    EXPECT_FALSE(fs::exists(home() / "dotfiles"));
    // .zprofile comes after .zshrc, so the failure stops the run before it.
    EXPECT_FALSE(fs::exists(home() / ".zprofile"));
  }
}

// What a bash login shell started with `home` as its home prints for `$FROM|$PATH`.
std::string login_bash(const fs::path& home) {
  // bash -l reads the first of .bash_profile, .bash_login and .profile that it finds, and FROM
  // shows which one it was. The error stream is discarded so only the printed text is compared.
  return output_of("env -i HOME=" + sh_word(home.string()) +
                   " PATH=/usr/bin:/bin /bin/bash -l -c 'printf %s \"$FROM|$PATH\"' 2>/dev/null");
}

// A new ~/.bash_profile must not end bash's reading of the file it read before.
TEST_F(ShellProfile, ANewBashProfileKeepsBashReadingTheFileItReadBefore) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool dangling_bash_login;
    std::string sourced;  // what the new .bash_profile sources first
    std::string from;     // what bash login shells read before and after
  };
  const Case cases[] = {
      {"only .profile", {{".profile", "export FROM=profile\n"}}, false, ".profile", "profile"},
      {".bash_login beside .profile",
       {{".profile", "export FROM=profile\n"}, {".bash_login", "export FROM=bash_login\n"}}, false,
       ".bash_login", "bash_login"},
      {".bash_login alone", {{".bash_login", "export FROM=bash_login\n"}}, false, ".bash_login", "bash_login"},
      {".bash_login a dangling link", {{".profile", "export FROM=profile\n"}}, true, ".profile", "profile"},
  };
  sys.env_vars["SHELL"] = "/bin/bash";
  const fs::path install_dir = home() / "bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home());
    fs::create_directories(home());
    for (const auto& [name, text] : c.files) write(home() / name, text);
    // A dangling .bash_login is skipped by bash, so .profile is still the file read, and the new
    // .bash_profile sources .profile.
    if (c.dangling_bash_login) fs::create_symlink("nowhere", home() / ".bash_login");
    // This first confirms with the real bash which file a login shell reads before anything is
    // installed.
    ASSERT_EQ(login_bash(home()).substr(0, c.from.size() + 1), c.from + "|");

    ASSERT_TRUE(ensure_user_path(install_dir, sys));
    // The expected source line names the file through $HOME.
    const std::string word = "\"$HOME/" + c.sourced + "\"";
    EXPECT_EQ(read(home() / ".bash_profile"), "if [ -f " + word + " ]; then . " + word + "; fi\n\n" +
                                                  posix_block(install_dir, home()) + "\n");
    // After the install, bash still reads the same file first, and the install directory leads
    // PATH.
    EXPECT_TRUE(login_bash(home()).starts_with(c.from + "|" + install_dir.string() + ":"))
        << login_bash(home());
    for (const auto& [name, text] : c.files) {
      // A .bash_login is only sourced, never written.
      if (name != ".bash_login") continue;
      EXPECT_EQ(read(home() / name), text) << "never written";
    }

    // A second run changes none of the files.
    auto again = ensure_user_path(install_dir, sys);
    ASSERT_TRUE(again);
    for (const auto& f : again->files) EXPECT_EQ(f.status, "unchanged") << f.path;
  }
}

}  // namespace
}  // namespace velmora::shell_profile::shell_profile_test
