/*
 * Tests `branch filesystems`. `line_outcome` checks command ids and usage errors, and `read`
 * parses a line into a typed argument struct so the UUID normalisation can be checked. `entry`
 * turns the parsed entry arguments into JSON holding only the fields that were given.
 * `provisioning::check_key` applies the filesystem key rule, and `lane` maps an operation name and
 * the --write flag to "read" or "write", or refuses it.
 */
#include "branch/branch_filesystems.hpp"

#include <gtest/gtest.h>

#include "branch/branch_filesystems_args.hpp"
#include "cli/args.hpp"
#include "support/command_line.hpp"
#include "support/words.hpp"

// The `branch filesystems` command line, the key rule of `create`, the lanes of the operation
// table and the entry input.
namespace velmora::branch_filesystems::branch_filesystems_test {
namespace {

using testing::joined;

using Words = std::vector<std::string>;

constexpr const char* kFs = "0192f3a4-5b6c-7d8e-9fa0-b1c2d3e4f5a6";
// This is the same UUID as kFs in upper case, used to show that ids are stored lower-cased.
constexpr const char* kFsUpper = "0192F3A4-5B6C-7D8E-9FA0-B1C2D3E4F5A6";
constexpr const char* kEntry = "11111111-2222-4333-8444-555555555555";

const Words kFilesystems = {"branch", "filesystems"};

// Answers the command id, with " stdin" when standard input is read, or "error:<kind>", as the
// table below expects.
std::string outcome(const Words& words) { return testing::line_outcome(kFilesystems, words); }

// The typed arguments the command of `velmora branch filesystems <words>` reads.
template <class Args>
Args read(const Words& words) {
  // If no leaf is chosen, a default-constructed struct is returned so the checks that follow still
  // run.
  auto leaf = testing::chosen_leaf(kFilesystems, words);
  return leaf ? Args::from(*leaf) : Args{};
}

TEST(BranchFilesystemsArgs, CommandIdsAndUsageErrors) {
  const std::string fs = kFs;
  // Filesystem, entry and idempotency ids must be UUIDs: "not-a-uuid", "e" and "k-1" are invalid
  // values. `stat` takes either a path or --entry-id, never both.
  const std::pair<Words, std::string> table[] = {
      {{}, "branch.filesystems"},
      {{"create", "Manual audio", "--key", "x", "--idempotency-key", fs}, "branch.filesystems.create"},
      {{"bindings"}, "branch.filesystems.bindings"},
      {{"list"}, "branch.filesystems.list"},
      {{"show", fs}, "branch.filesystems.show"},
      {{"ls", fs, "--limit", "0"}, "branch.filesystems.ls"},
      {{"stat", fs, "/a"}, "branch.filesystems.stat"},
      {{"download", fs, "--entry-id", kEntry}, "branch.filesystems.download"},
      {{"execute", "entry.list", "--body-stdin"}, "branch.filesystems.execute stdin"},
      // Refused by the parser.
      {{"help"}, "error:unrecognized_subcommand"},
      {{"bindings", "x"}, "error:unknown_argument"},
      {{"list", "--limit", "1"}, "error:unknown_argument"},
      {{"show"}, "error:missing_required_argument"},
      {{"show", "not-a-uuid"}, "error:invalid_value"},
      {{"ls", fs, "--limit=-1"}, "error:invalid_value"},
      {{"ls", fs, "--limit", "4294967296"}, "error:invalid_value"},
      {{"stat", fs}, "error:missing_required_argument"},
      {{"stat", fs, "/a", "--entry-id", kEntry}, "error:argument_conflict"},
      {{"download", fs, "--entry-id", "e"}, "error:invalid_value"},
      {{"create", "n", "--key", "k"}, "error:missing_required_argument"},
      {{"create", "n", "--key", "k", "--idempotency-key", "k-1"}, "error:invalid_value"},
      {{"create", "--key", "k", "--idempotency-key", fs}, "error:missing_required_argument"},
      {{"execute", "--body-json", "{}"}, "error:missing_required_argument"},
  };
  for (const auto& [words, wanted] : table) EXPECT_EQ(outcome(words), wanted) << joined(words);
}

TEST(BranchFilesystemsArgs, UuidsAreHeldInCanonicalForm) {
  // A UUID without hyphens, and one in upper case inside braces, are both held in the canonical
  // lower-case hyphenated form. An `ls` without a path gets "/".
  const auto path = read<branch_filesystems_args::FilesystemPath>(
      {"ls", "0192f3a45b6c7d8e9fa0b1c2d3e4f5a6", "--snapshot-id",
       std::string("{") + kFsUpper + "}", "--limit", "4294967295", "--after", "c"});
  EXPECT_EQ(path.filesystem_id, kFs);
  EXPECT_EQ(path.path, "/");
  EXPECT_EQ(path.snapshot_id, kFs);
  EXPECT_EQ(path.limit, 4294967295u);
  EXPECT_EQ(path.after, "c");

  const auto c = read<branch_filesystems_args::FilesystemCreate>(
      {"create", "Manual audio", "--key", "System", "--idempotency-key",
       std::string("URN:uuid:") + kFsUpper});
  EXPECT_EQ(c.name, "Manual audio");
  // Parsing does not apply the key rule, so "System" is kept here even though check_key refuses
  // it.
  EXPECT_EQ(c.key, "System");  // the executor judges it
  // A "URN:uuid:" prefix in any case is accepted and removed, and the rest is lower-cased.
  EXPECT_EQ(c.idempotency_key, kFs);

  const auto e = read<branch_filesystems_args::FilesystemExecute>(
      {"execute", "entry.remove", "--write", "--body-json", "{}"});
  EXPECT_EQ(e.operation, "entry.remove");
  EXPECT_TRUE(e.write);
}

TEST(BranchFilesystems, EntryInputHoldsOnlyWhatWasGiven) {
  auto stat =
      read<branch_filesystems_args::FilesystemEntry>({"stat", kFsUpper, "--entry-id", kEntry});
  // Only entry_id and filesystem_id appear; no path or snapshot_id keys are written when they were
  // not given.
  EXPECT_EQ(json::write_compact(entry(stat)),
            std::string(R"({"entry_id":")") + kEntry + R"(","filesystem_id":")" + kFs + R"("})");

  auto download = read<branch_filesystems_args::FilesystemEntry>(
      {"download", kFs, "docs/a b.txt", "--snapshot-id", kFsUpper});
  // The path is copied verbatim, space included, and the upper-case snapshot id comes out in lower
  // case.
  EXPECT_EQ(json::write_compact(entry(download)),
            std::string(R"({"filesystem_id":")") + kFs + R"(","path":"docs/a b.txt","snapshot_id":")" +
                kFs + R"("})");
}

TEST(BranchFilesystems, KeyRule) {
  // 120 characters is the longest key accepted; adding one more character, as below, is refused.
  const std::string longest(120, 'a');
  for (std::string good : {std::string("a"), std::string("a-b_1"), std::string("systems"),
                           std::string("manual-audio"), longest}) {
    EXPECT_TRUE(provisioning::check_key(good)) << good;
  }
  // "system" is reserved but "systems" passes. Upper case, a leading digit, hyphen or underscore,
  // spaces, dots and non-ASCII letters are all refused.
  for (std::string bad : {std::string(""), std::string("system"), std::string("System"),
                          std::string("1abc"), std::string("-a"), std::string("_a"),
                          std::string("a b"), std::string(" a"), std::string("a."),
                          std::string("Ab"), longest + "a", std::string("é")}) {
    auto checked = provisioning::check_key(bad);
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error().code, "filesystem_key_invalid");
    EXPECT_EQ(checked.error().message,
              "Use a 1–120 character key starting with a lowercase letter and containing lowercase "
              "letters, digits, hyphens or underscores; system is reserved.");
    // A bad key is a usage error, so it exits with the usage kind.
    EXPECT_EQ(checked.error().exit_kind, ExitKind::kUsage);
  }
}

TEST(BranchFilesystems, LanesFollowTheOperationClass) {
  // Read operations run in the "read" lane, but move to "write" when --write is given.
  const char* reads[] = {"filesystem.list", "entry.list", "entry.download.renew",
                         "recovery.restore.preview", "changes.watch", "upload.status"};
  for (const char* op : reads) {
    EXPECT_EQ(lane(op, false), "read") << op;
    EXPECT_EQ(lane(op, true), "write") << op;
  }
  // Mutations are accepted only with --write; without it they fail with status 400.
  const char* mutations[] = {"entry.move", "entry.remove", "filesystem.release", "upload.small",
                             "recovery.discard", "directory.create"};
  for (const char* op : mutations) {
    EXPECT_EQ(lane(op, true), "write") << op;
    auto refused = lane(op, false);
    ASSERT_FALSE(refused) << op;
    EXPECT_EQ(refused.error().code, "filesystem_write_required");
    EXPECT_EQ(refused.error().message,
              "This mutation requires --write and an explicit governed write admission.");
    EXPECT_EQ(refused.error().status, 400);
  }
  // Names are matched exactly, so a change of case, a trailing space, an extra prefix or a partial
  // name is unknown, whatever the write flag.
  const char* unknown[] = {"Entry.list", "entry.list ", "", "filesystem.entry.list",
                           "entry.read", "filesystem.", "upload"};
  for (const char* op : unknown) {
    for (bool write : {false, true}) {
      auto refused = lane(op, write);
      ASSERT_FALSE(refused) << op;
      EXPECT_EQ(refused.error().code, "filesystem_operation_invalid");
      EXPECT_EQ(refused.error().message,
                "Unknown branch filesystem operation; use velmora help branch filesystems.");
      EXPECT_EQ(refused.error().exit_kind, ExitKind::kUsage);
    }
  }
}

}  // namespace
}  // namespace velmora::branch_filesystems::branch_filesystems_test
