/*
 * Runs command lines below `filesystem` through the shared test helpers and compares what comes
 * back. parse_filesystem turns a word list into matches or a typed error, and outcome folds either
 * into one string. filesystem_line<T> reads an argument record back from an accepted line.
 * command() exposes the declared command tree for the alias, hidden-word and ordering checks. No
 * test shares state with another.
 */
#include "filesystem/filesystem_args.hpp"

#include <gtest/gtest.h>

#include "unit/filesystem/fs_words.hpp"

// The `filesystem` command line: every sub-command's id, aliases and hidden words, the scope
// options at any depth, the numbers the parser checks and the lines it refuses.
namespace velmora::filesystem_args::filesystem_args_test {
namespace {

using testing::filesystem_line;
using testing::joined;
using testing::parse_filesystem;
using testing::Words;

// A well-formed identifier given wherever a sub-command takes a filesystem, so each row differs
// from an accepted line only in what it sets out to test.
constexpr const char* kF = "0192f3a4-5b6c-7d8e-9fa0-b1c2d3e4f5a6";

// The id the program's own command-id rule gives the line, or "error:<kind>".
std::string outcome(const Words& words) {
  auto m = parse_filesystem(words);
  // Turning both results into one string lets a single table hold accepted lines and refusals, and
  // a wrong outcome prints as a plain mismatch, such as an error kind where an id was expected.
  if (!m) return "error:" + std::string(argparse::error_kind_name(m.error().kind));
  return argparse::command_id(*m->subcommand());
}

TEST(FilesystemArgs, EveryCommandHasItsId) {
  const std::pair<Words, const char*> table[] = {
      {{"create", "docs"}, "filesystem.create"},
      {{"fork", kF, "copy"}, "filesystem.fork"},
      {{"policy", "show", kF}, "filesystem.policy.show"},
      {{"policy", "grant", kF, "p", "--role", "viewer", "--expected-policy-revision", "0"},
       "filesystem.policy.grant"},
      {{"policy", "revoke", kF, "g", "--expected-policy-revision", "0"}, "filesystem.policy.revoke"},
      {{"policy", "restrict", kF, "/a", "--restricted", "true", "--expected-policy-revision", "0"},
       "filesystem.policy.restrict"},
      {{"apply", kF, "--source", "s", "--snapshot", "n", "--changes-file", "c",
        "--expected-revision", "1"},
       "filesystem.publish"},
      {{"publish", kF, "--source", "s", "--snapshot", "n", "--changes-file", "c",
        "--expected-revision", "1", "--preview"},
       "filesystem.preview"},
      {{"snapshot", "create", kF, "n", "--expected-revision", "1"}, "filesystem.snapshot.create"},
      {{"snapshot", "list", kF}, "filesystem.snapshot.list"},
      {{"snapshot", "show", kF, "s"}, "filesystem.snapshot.show"},
      {{"snapshot", "release", kF, "s", "--expected-revision", "1"}, "filesystem.snapshot.release"},
      {{"list"}, "filesystem.list"},
      {{"show", kF}, "filesystem.show"},
      {{"ls", kF}, "filesystem.ls"},
      {{"stat", kF, "/a"}, "filesystem.stat"},
      {{"mkdir", kF, "/a", "--expected-revision", "0"}, "filesystem.mkdir"},
      {{"mv", kF, "/a", "/b", "--expected-revision", "0"}, "filesystem.mv"},
      {{"rm", kF, "/a", "--expected-revision", "0"}, "filesystem.rm"},
      {{"delete", kF, "--expected-revision", "0"}, "filesystem.delete"},
      {{"retire", kF, "--expected-revision", "0"}, "filesystem.delete"},
      {{"storage"}, "filesystem.storage.show"},
      {{"cleanup"}, "filesystem.cleanup.run"},
      {{"configure-retention", "--recovery-seconds", "0", "--expected-policy-revision", "0"},
       "filesystem.retention.configure"},
      {{"release", kF, "--expected-revision", "0"}, "filesystem.release"},
      {{"retention", kF}, "filesystem.retention.show"},
      {{"usage", kF}, "filesystem.usage.show"},
      {{"hold", "create", kF, "why", "--expected-revision", "0"}, "filesystem.hold.create"},
      {{"hold", "release", kF, "h", "--expected-revision", "0"}, "filesystem.hold.release"},
      {{"collection", "preview", kF}, "filesystem.collection.preview"},
      {{"collection", "run", kF}, "filesystem.collection.run"},
      {{"put", kF, "/a", "--file", "x", "--expected-revision", "0"}, "filesystem.put"},
      {{"get", kF, "/a", "--output-file", "x"}, "filesystem.get"},
      {{"upload-status", kF, "u"}, "filesystem.upload_status"},
      {{"upload-commit", kF, "u"}, "filesystem.upload_commit"},
      {{"upload-abort", kF, "u"}, "filesystem.upload_abort"},
  };
  for (const auto& [words, id] : table) EXPECT_EQ(outcome(words), id) << joined(words);
}

// Option values are checked by the parser itself. A -1 after --limit counts as a missing value,
// while --limit=-1 is an invalid one. 4294967296 is refused for both --limit and
// --recovery-seconds. A repeated --limit conflicts. restrict accepts false but not yes, and grant
// refuses the role owner. Scope options alone, or a group word with no leaf, still lack a
// sub-command.
TEST(FilesystemArgs, RefusedLines) {
  const std::pair<Words, const char*> table[] = {
      {{}, "error:missing_subcommand"},
      {{"--org", "acme", "--project", "apps", "--instance", "dev"}, "error:missing_subcommand"},
      {{"policy"}, "error:missing_subcommand"},
      {{"snapshot", "--org", "a"}, "error:missing_subcommand"},
      {{"hold"}, "error:missing_subcommand"},
      {{"collection"}, "error:missing_subcommand"},
      {{"frobnicate"}, "error:unrecognized_subcommand"},
      {{"list", "extra"}, "error:unknown_argument"},
      {{"list", "--limit", "-1"}, "error:missing_value"},
      {{"list", "--limit=-1"}, "error:invalid_value"},
      {{"list", "--limit", "4294967296"}, "error:invalid_value"},
      {{"list", "--limit", "1", "--limit", "2"}, "error:argument_conflict"},
      {{"delete", kF}, "error:missing_required_argument"},
      {{"mv", kF, "/a", "/b", "--preview"}, "error:missing_required_argument"},
      {{"stat", kF}, "error:missing_required_argument"},
      {{"snapshot", "create", kF, "n"}, "error:missing_required_argument"},
      {{"policy", "restrict", kF, "/a", "--restricted", "yes", "--expected-policy-revision", "0"},
       "error:invalid_value"},
      {{"policy", "grant", kF, "p", "--role", "owner", "--expected-policy-revision", "0"},
       "error:invalid_value"},
      {{"policy", "revoke", kF, "g", "--expected-policy-revision", "1.5"}, "error:invalid_value"},
      {{"configure-retention", "--recovery-seconds", "4294967296", "--expected-policy-revision",
        "0"},
       "error:invalid_value"},
      {{"configure-retention", "--recovery-seconds", "1"}, "error:missing_required_argument"},
      {{"ls", kF, "-s"}, "error:unknown_argument"},
  };
  // Among the refusals, mv still needs --expected-revision when --preview is given, and ls refuses
  // -s, in line with the check below that every argument has short_name 0.
  for (const auto& [words, expected] : table) EXPECT_EQ(outcome(words), expected) << joined(words);
}

// The same scope values must come back whether the options stand before the sub-command, after it,
// or after a nested leaf and its filesystem.
TEST(FilesystemArgs, ScopeOptionsStandAtAnyDepth) {
  const Words before = {"--org", "acme", "--project", "apps", "--instance", "dev", "list"};
  const Words after = {"list", "--org", "acme", "--project", "apps", "--instance", "dev"};
  const Words deep = {"snapshot", "list", kF, "--org", "acme", "--project", "apps",
                      "--instance", "dev"};
  for (const auto* words : {&before, &after, &deep}) {
    auto a = filesystem_line<Scope>(*words);
    EXPECT_EQ(a.org, "acme");
    EXPECT_EQ(a.project, "apps");
    EXPECT_EQ(a.instance, "dev");
  }
  // With no --limit on the line the page size is its default of 100, and an absent --after or
  // --org reads back unset.
  EXPECT_EQ(filesystem_line<Page>(before).limit, 100u);
  EXPECT_FALSE(filesystem_line<Page>(after).after);
  EXPECT_FALSE(filesystem_line<Scope>({"list"}).org);
}

TEST(FilesystemArgs, RecordsReadBack) {
  // Zero and 4294967295 are both accepted, so the refusal of 4294967296 above is the upper edge of
  // the range.
  EXPECT_EQ(filesystem_line<Page>({"list", "--limit", "0"}).limit, 0u);
  EXPECT_EQ(filesystem_line<Page>({"list", "--limit", "4294967295"}).limit,
            4294967295u);

  // Without a path argument ls reads the root path, and no snapshot is set.
  auto ls = filesystem_line<ListEntries>({"ls", kF});
  EXPECT_EQ(ls.path, "/");
  EXPECT_FALSE(ls.snapshot);

  // 18446744073709551615 is the largest 64-bit unsigned value; it must read back unchanged,
  // together with the preview flag and the confirmation text.
  auto mv = filesystem_line<Move>({"mv", kF, "/a", "/b", "--expected-revision",
                                            "18446744073709551615", "--preview",
                                            "--move-confirmation", "T"});
  EXPECT_EQ(mv.change.entry.path, "/a");
  EXPECT_EQ(mv.destination, "/b");
  EXPECT_EQ(mv.change.mutation.expected_revision, 18446744073709551615u);
  EXPECT_TRUE(mv.preview);
  EXPECT_EQ(mv.move_confirmation, "T");

  auto fork = filesystem_line<Fork>({"fork", kF, "copy"});
  EXPECT_FALSE(fork.expected_revision);
  EXPECT_FALSE(fork.snapshot);

  // The word false must read back as a false flag, not merely as a present option.
  auto restrict = filesystem_line<Restrict>({"policy", "restrict", kF, "/a",
                                                      "--restricted", "false",
                                                      "--expected-policy-revision", "3"});
  EXPECT_FALSE(restrict.restricted);
  EXPECT_EQ(restrict.mutation.expected_policy_revision, 3u);

  // put falls back to application/octet-stream when the line gives no content type.
  auto put = filesystem_line<Put>({"put", kF, "/a", "--file", "x", "--expected-revision", "0"});
  EXPECT_EQ(put.content_type, "application/octet-stream");
}

TEST(FilesystemArgs, AliasesAndHiddenWords) {
  // The tree is searched by any of a sub-command's names: retire finds delete through its one
  // hidden alias, while publish is a visible alias of apply.
  const args::Command fs = command();
  const auto* del = fs.find_subcommand("retire");
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del->name, "delete");
  ASSERT_EQ(del->aliases.size(), 1u);
  EXPECT_FALSE(del->aliases[0].visible);

  const auto* apply = fs.find_subcommand("publish");
  ASSERT_NE(apply, nullptr);
  EXPECT_EQ(apply->name, "apply");
  EXPECT_TRUE(apply->aliases[0].visible);

  ASSERT_NE(fs.find_subcommand("release"), nullptr);
  // release can be found and parsed, but it is marked hidden.
  EXPECT_TRUE(fs.find_subcommand("release")->hidden);

  // The order of the command reference.
  std::vector<std::string> words;
  // Comparing the joined names fixes both the set of sub-commands and their order, so adding,
  // removing or moving one must update this string.
  for (const auto& sub : fs.subcommands) words.push_back(sub.name);
  EXPECT_EQ(joined(words),
            "create fork policy apply snapshot list show ls stat mkdir mv rm delete storage "
            "cleanup configure-retention release retention usage hold collection put get "
            "upload-status upload-commit upload-abort");
  // Only each top-level sub-command's own arguments are walked here, and each must have short_name
  // 0 and help unset.
  for (const auto& sub : fs.subcommands)
    for (const auto& a : sub.args) {
      EXPECT_EQ(a.short_name, 0) << sub.name << " " << a.id;
      EXPECT_FALSE(a.help) << sub.name << " " << a.id;
    }
}

}  // namespace
}  // namespace velmora::filesystem_args::filesystem_args_test
