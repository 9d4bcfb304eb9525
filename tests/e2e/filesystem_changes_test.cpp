/*
 * Drives the filesystem command group through FilesystemHome, whose fs() runs one invocation and
 * whose platform answers the command endpoints. Most tests pass tables of Cases to expect_sent and
 * then refusal lines to expect_refused. expect_sent clears recorded requests, runs each line and
 * compares the exact posted body and command-id header. expect_refused checks that bad identifiers
 * stop each line before any request. Other tests cover a retry of a failed instance-level change
 * with the reported idempotency key, platform conflicts seen through a second Home, and change
 * sets read from a JSON file.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/filesystem_home.hpp"
#include "support/words.hpp"

// Whole `filesystem` invocations on one filesystem: entries, snapshots, retention and holds,
// the access policy and change sets. Each command is one envelope posted to the filesystem's
// command endpoint; its input goes out with sorted keys, canonical ids and revisions as exact
// integers, and what the platform answers is printed as the envelope's "data".
namespace velmora::filesystem_changes_test {
namespace {

using testing::Answer;
using testing::joined;
using testing::Words;

// The instance's filesystem collection: each filesystem's commands go to kBase/<id>/commands, and
// the instance's own commands go to kBase/commands.
constexpr const char* kBase = "/api/orgs/acme/projects/apps/instances/dev/filesystems";
// kF is the canonical lower-case form; kFBraced is the same id braced and upper-cased, accepted on
// the line and sent as kF.
constexpr const char* kF = "0192f3a4-5b6c-7d8e-9fa0-b1c2d3e4f5a6";
constexpr const char* kFBraced = "{0192F3A4-5B6C-7D8E-9FA0-B1C2D3E4F5A6}";
// kSUpper, and the urn:uuid: form built from it, must go out as the lower-case kS.
constexpr const char* kS = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
constexpr const char* kSUpper = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
// kKHex is kK without hyphens; a key given that way is sent as kK in request_id.
constexpr const char* kK = "11111111-2222-4333-8444-555555555555";
constexpr const char* kKHex = "11111111222243338444555555555555";
// Above 2^53: a double would round it.
constexpr const char* kBig = "9007199254740993";
// The answer to every command; the printed data shows its keys sorted.
constexpr const char* kData = R"({"data":{"page":[],"next":null}})";

std::string commands() { return std::string(kBase) + "/" + kF + "/commands"; }

// One command line with its operation name, the input as the exact compact JSON expected, and the
// value of the command-id header.
struct Case {
  Words words;
  const char* operation;
  std::string input;
  const char* id;  // the command id
};

class FilesystemChanges : public testing::FilesystemHome {
 protected:
  void SetUp() override {
    FilesystemHome::SetUp();
    // Every test of the group gets the answer; those refused before any request leave it.
    platform.on("POST", commands(), Answer::json(200, kData), testing::Use::kOptional);
  }

  // Each case sends exactly its envelope and prints the answer's data.
  void expect_sent(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(joined(c.words));
      // Cleared for each case so only_request sees just this line's request.
      platform.clear_requests();
      auto r = fs(c.words);
      ASSERT_EQ(r.exit_code, 0) << r.text;
      // The printed data has sorted keys, so next comes before page.
      EXPECT_EQ(r.at({"data"}), R"({"next":null,"page":[]})");
      auto sent = platform.only_request();
      EXPECT_EQ(sent.path, commands());
      // The top-level keys are sorted too, so input comes before operation.
      EXPECT_EQ(sent.body, R"({"input":)" + c.input + R"(,"operation":")" + c.operation + "\"}");
      EXPECT_EQ(sent.header("x-velmora-client-command-id"), c.id);
    }
  }

  // Each line is refused with "filesystem_identifier_invalid" before anything is sent;
  // `retry` tells whether the error carries the retry details.
  void expect_refused(const std::vector<std::pair<Words, bool>>& lines) {
    platform.clear_requests();
    for (const auto& [words, retry] : lines) {
      SCOPED_TRACE(joined(words));
      auto r = fs(words);
      EXPECT_EQ(r.at({"error", "code"}), "filesystem_identifier_invalid");
      EXPECT_EQ(r.exit_code, 2);
      // find returns null when the path is absent, so this compares whether retry details are
      // present with the expected flag.
      EXPECT_EQ(r.find({"error", "details", "retry"}) != nullptr, retry) << r.text;
    }
    // Checked once after all lines, since every refusal must come before any request.
    EXPECT_TRUE(platform.requests().empty());
  }
};

TEST_F(FilesystemChanges, Entries) {
  const std::string k = kK;
  const std::string s = kS;
  // Ids in any accepted form are sent canonical; ls defaults to limit 100 and path /, while its
  // --after is passed as free text; kBig goes out digit for digit.
  expect_sent({
      {{"ls", kF}, "entry.list", R"({"limit":100,"path":"/"})", "filesystem.ls"},
      {{"ls", kFBraced, "/src", "--limit", "0", "--after", "xyz", "--snapshot", kSUpper},
       "entry.list", R"({"after":"xyz","limit":0,"path":"/src","snapshot_id":")" + s + "\"}",
       "filesystem.ls"},
      {{"stat", kF, "/a", "--snapshot", kSUpper}, "entry.stat",
       R"({"path":"/a","snapshot_id":")" + s + "\"}", "filesystem.stat"},
      {{"mkdir", kF, "/src", "--expected-revision", "0", "--idempotency-key", kKHex},
       "directory.create", R"({"expected_revision":0,"path":"/src","request_id":")" + k + "\"}",
       "filesystem.mkdir"},
      {{"rm", kF, "/public/index.html", "--expected-revision", kBig, "--idempotency-key", k},
       "entry.remove",
       R"({"expected_revision":)" + std::string(kBig) + R"(,"path":"/public/index.html","request_id":")" + k + "\"}",
       "filesystem.rm"},
      {{"mv", kF, "/a", "/b", "--expected-revision", "2", "--preview", "--idempotency-key", k},
       "entry.move.preview",
       R"({"destination":"/b","expected_revision":2,"path":"/a","request_id":")" + k + "\"}",
       "filesystem.mv"},
      {{"mv", kF, "/a", "/b", "--expected-revision", "2", "--move-confirmation", "T",
        "--idempotency-key", k},
       "entry.move",
       R"({"destination":"/b","expected_revision":2,"move_confirmation":"T","path":"/a","request_id":")" + k + "\"}",
       "filesystem.mv"},
  });
  // Read-only lines carry no retry details, and neither does mkdir with the invalid key k. mv
  // without a key and rm with kK do carry them.
  expect_refused({
      {{"ls", kF, "/", "--snapshot", "s"}, false},
      {{"stat", "f", "/a"}, false},
      {{"mkdir", "f", "/a", "--expected-revision", "0", "--idempotency-key", "k"}, false},
      {{"mv", "f", "/a", "/b", "--expected-revision", "0"}, true},
      {{"rm", "f", "/a", "--expected-revision", "0", "--idempotency-key", kK}, true},
  });
}

TEST_F(FilesystemChanges, Snapshots) {
  const std::string k = kK;
  const std::string s = kS;
  // snapshot list canonicalises its --after cursor as an id, takes 4294967295 as the limit
  // unchanged, and show accepts the urn:uuid: form.
  expect_sent({
      {{"snapshot", "list", kF}, "snapshot.list", R"({"limit":100})", "filesystem.snapshot.list"},
      {{"snapshot", "list", kF, "--after", kSUpper, "--limit", "4294967295"}, "snapshot.list",
       R"({"after":")" + s + R"(","limit":4294967295})", "filesystem.snapshot.list"},
      {{"snapshot", "create", kF, "checkpoint", "--expected-revision", kBig, "--idempotency-key", k},
       "snapshot.create",
       R"({"expected_revision":)" + std::string(kBig) + R"(,"name":"checkpoint","request_id":")" + k + "\"}",
       "filesystem.snapshot.create"},
      {{"snapshot", "show", kF, "urn:uuid:" + std::string(kSUpper)}, "snapshot.show",
       R"({"snapshot_id":")" + s + "\"}", "filesystem.snapshot.show"},
      {{"snapshot", "release", kF, kSUpper, "--expected-revision", "2", "--idempotency-key", k},
       "snapshot.release",
       R"({"expected_revision":2,"request_id":")" + k + R"(","snapshot_id":")" + s + "\"}",
       "filesystem.snapshot.release"},
  });
  // xyz is refused here because this cursor must be an id, unlike ls's.
  expect_refused({
      {{"snapshot", "list", kF, "--after", "xyz"}, false},
      {{"snapshot", "show", "f", kS}, false},
      {{"snapshot", "release", "f", "s", "--expected-revision", "0", "--idempotency-key", "k"}, false},
      {{"snapshot", "release", "f", kS, "--expected-revision", "0", "--idempotency-key", kK}, true},
      {{"snapshot", "create", "f", "n", "--expected-revision", "0"}, true},
  });
}

TEST_F(FilesystemChanges, RetentionHoldsAndCollection) {
  const std::string k = kK;
  const std::string s = kS;
  // Commands with no options send an empty input object, and hold create adds snapshot_id only
  // when --snapshot is given.
  expect_sent({
      {{"release", kF, "--expected-revision", "2", "--idempotency-key", k}, "filesystem.release",
       R"({"expected_revision":2,"request_id":")" + k + "\"}", "filesystem.release"},
      {{"retention", kF}, "retention.show", "{}", "filesystem.retention.show"},
      {{"usage", kF}, "usage.show", "{}", "filesystem.usage.show"},
      {{"collection", "preview", kF}, "collection.preview", "{}", "filesystem.collection.preview"},
      {{"collection", "run", kF}, "collection.run", "{}", "filesystem.collection.run"},
      {{"hold", "create", kF, "integration checkpoint", "--expected-revision", "2",
        "--idempotency-key", k},
       "hold.create",
       R"({"expected_revision":2,"purpose":"integration checkpoint","request_id":")" + k + "\"}",
       "filesystem.hold.create"},
      {{"hold", "create", kF, "p", "--snapshot", kSUpper, "--expected-revision", kBig,
        "--idempotency-key", k},
       "hold.create",
       R"({"expected_revision":)" + std::string(kBig) + R"(,"purpose":"p","request_id":")" + k +
           R"(","snapshot_id":")" + s + "\"}",
       "filesystem.hold.create"},
      {{"hold", "release", kF, kSUpper, "--expected-revision", "2", "--idempotency-key", k},
       "hold.release",
       R"({"expected_revision":2,"hold_id":")" + s + R"(","request_id":")" + k + "\"}",
       "filesystem.hold.release"},
  });
  // configure-retention names no filesystem, yet its invalid key k is still refused as an
  // identifier.
  expect_refused({
      {{"retention", "f"}, false},
      {{"hold", "create", kF, "p", "--snapshot", "s", "--expected-revision", "0",
        "--idempotency-key", "k"},
       false},
      {{"hold", "release", kF, "h", "--expected-revision", "2"}, false},
      {{"release", "f", "--expected-revision", "2"}, true},
      {{"configure-retention", "--recovery-seconds", "1", "--expected-policy-revision", "0",
        "--idempotency-key", "k"},
       false},
  });
}

// The instance's retention period goes to the instance's endpoint and needs no filesystem;
// a failure reports the id that repeats it with an identical body.
TEST_F(FilesystemChanges, ConfigureRetention) {
  const std::string inst = std::string(kBase) + "/commands";
  // The first attempt gets a 502 and the second a success, so the repeat completes.
  platform.on_sequence("POST", inst,
                       {Answer::empty(502), Answer::json(200, R"({"data":{"recovery_seconds":0}})")});
  Words words = {"configure-retention", "--recovery-seconds", "4294967295",
                 "--expected-policy-revision", kBig};
  auto failed = fs(words);
  EXPECT_EQ(failed.at({"error", "code"}), "upstream_gateway_failure");
  // The key generated for the failed attempt is read from the error and passed back on the repeat.
  std::string id = failed.at({"error", "details", "idempotency_key"});
  words.insert(words.end(), {"--idempotency-key", id});
  auto repeated = fs(words);
  EXPECT_EQ(repeated.exit_code, 0) << repeated.text;
  EXPECT_EQ(repeated.at({"meta", "client", "command_id"}), "filesystem.retention.configure");
  auto sent = platform.requests();
  ASSERT_EQ(sent.size(), 2u);
  // Identical bodies show the repeat reused the same request_id and changed nothing else in the
  // input.
  EXPECT_EQ(sent[0].body, sent[1].body);
  EXPECT_EQ(sent[0].body, R"({"input":{"expected_policy_revision":)" + std::string(kBig) +
                              R"(,"recovery_seconds":4294967295,"request_id":")" + id +
                              R"("},"operation":"retention.configure"})");
}

TEST_F(FilesystemChanges, AccessPolicy) {
  const std::string k = kK;
  const std::string s = kS;
  // include_history is sent as false when not given, an explicit empty --path is kept as an empty
  // string, the largest unsigned 64-bit value is sent exactly, and revoke sends its id as
  // grant_id.
  expect_sent({
      {{"policy", "show", kF}, "policy.show", "{}", "filesystem.policy.show"},
      {{"policy", "show", kF, "--path", "/courses"}, "policy.show", R"({"path":"/courses"})",
       "filesystem.policy.show"},
      {{"policy", "grant", kF, kSUpper, "--role", "viewer", "--expected-policy-revision", "0",
        "--idempotency-key", k},
       "policy.grant",
       R"({"expected_policy_revision":0,"include_history":false,"principal_id":")" + s +
           R"(","request_id":")" + k + R"(","role":"viewer"})",
       "filesystem.policy.grant"},
      {{"policy", "grant", kF, s, "--role", "editor", "--include-history", "--path", "",
        "--expected-policy-revision", "18446744073709551615", "--idempotency-key", k},
       "policy.grant",
       R"({"expected_policy_revision":18446744073709551615,"include_history":true,"path":"","principal_id":")" +
           s + R"(","request_id":")" + k + R"(","role":"editor"})",
       "filesystem.policy.grant"},
      {{"policy", "revoke", kF, kSUpper, "--expected-policy-revision", kBig, "--idempotency-key", k},
       "policy.revoke",
       R"({"expected_policy_revision":)" + std::string(kBig) + R"(,"grant_id":")" + s +
           R"(","request_id":")" + k + "\"}",
       "filesystem.policy.revoke"},
      {{"policy", "restrict", kF, "/private", "--restricted", "true",
        "--expected-policy-revision", "3", "--idempotency-key", k},
       "policy.restrict",
       R"({"expected_policy_revision":3,"path":"/private","request_id":")" + k +
           R"(","restricted":true})",
       "filesystem.policy.restrict"},
  });
  expect_refused({
      {{"policy", "show", "f"}, false},
      {{"policy", "grant", kF, "p", "--role", "viewer", "--expected-policy-revision", "0",
        "--idempotency-key", "k"},
       false},
      {{"policy", "revoke", kF, "g", "--expected-policy-revision", "0"}, false},
      {{"policy", "restrict", kF, "/a", "--restricted", "false", "--expected-policy-revision",
        "0", "--idempotency-key", "k"},
       false},
      {{"policy", "grant", "f", kS, "--role", "viewer", "--expected-policy-revision", "0"}, true},
  });
}

// A stale revision is the platform's error, printed with its own code and the id to repeat
// the change with.
TEST_F(FilesystemChanges, PlatformRefusalsOfChanges) {
  // A separate Home whose stored prod credential points at another fake platform that answers
  // every command with a 409 conflict.
  testing::FakePlatform other;
  testing::Home h;
  h.store_credential("prod", other.base_url());
  other.on("POST", commands(),
           Answer::json(409, R"({"error":{"code":"filesystem_revision_conflict","message":"Stale"}})"));
  const Words lines[] = {
      {"mkdir", kF, "/a", "--expected-revision", "1", "--idempotency-key", kK},
      {"policy", "restrict", kF, "/a", "--restricted", "true", "--expected-policy-revision", "1",
       "--idempotency-key", kK},
      {"hold", "release", kF, kS, "--expected-revision", "1", "--idempotency-key", kK},
  };
  for (const auto& words : lines) {
    SCOPED_TRACE(joined(words));
    // run takes the whole line, so the group word and the org, project and instance options are
    // written out here.
    Words line = {"filesystem", "--org", "acme", "--project", "apps", "--instance", "dev"};
    line.insert(line.end(), words.begin(), words.end());
    auto r = h.run(line);
    // The conflict exits with 6 and keeps the platform's own code and status.
    EXPECT_EQ(r.exit_code, 6);
    EXPECT_EQ(r.at({"error", "code"}), "filesystem_revision_conflict");
    EXPECT_EQ(r.at({"error", "status"}), "409");
    EXPECT_EQ(r.at({"error", "details", "idempotency_key"}), kK);
    EXPECT_NE(r.at({"error", "details", "retry"}), "<absent>");
  }
  // A read meeting the same answer reports its code but no details, having no change to repeat.
  auto read = h.run({"filesystem", "--org", "acme", "--project", "apps", "--instance", "dev",
                     "stat", kF, "/a"});
  EXPECT_EQ(read.at({"error", "code"}), "filesystem_revision_conflict");
  EXPECT_EQ(read.find({"error", "details"}), nullptr);
}

TEST_F(FilesystemChanges, ChangeSets) {
  const std::string changes = (home.dir / "changes.json").string();
  // The file lists each change's keys unsorted; the sent input must have them sorted.
  std::ofstream(changes) << R"([{"operation":"copy","source_path":"/draft.md","path":"/published.md"},
                               {"operation":"mkdir","path":"/docs"}])";
  const std::string k = kK;
  const std::string s = kS;
  // Source and snapshot both go out as the canonical kS, and the key given as kKHex goes out as
  // kK.
  const std::string input =
      R"({"changes":[{"operation":"copy","path":"/published.md","source_path":"/draft.md"},)"
      R"({"operation":"mkdir","path":"/docs"}],"expected_revision":)" + std::string(kBig) +
      R"(,"request_id":")" + k + R"(","snapshot_id":")" + s + R"(","source_filesystem_id":")" + s + "\"}";
  // apply and publish send the same command, and --preview switches both the operation and the
  // command id to filesystem.preview.
  auto line = [&](const char* word, bool preview) {
    Words w = {word, kF, "--source", kSUpper, "--snapshot", s, "--changes-file", changes,
               "--expected-revision", kBig, "--idempotency-key", kKHex};
    if (preview) w.push_back("--preview");
    return w;
  };
  expect_sent({
      {line("apply", false), "filesystem.publish", input, "filesystem.publish"},
      {line("publish", false), "filesystem.publish", input, "filesystem.publish"},
      {line("apply", true), "filesystem.preview", input, "filesystem.preview"},
      {line("publish", true), "filesystem.preview", input, "filesystem.preview"},
  });

  const std::string empty = (home.dir / "empty.json").string();
  std::ofstream(empty) << "[]";
  const std::string missing = (home.dir / "missing.json").string();
  platform.clear_requests();
  struct Refusal {
    Words words;
    const char* code;
    int exit_code;
  };
  // A missing file fails as json_input_read_failed with exit 3 even though every id on that line
  // is invalid. An empty change list gives filesystem_publication_invalid. An invalid source or
  // snapshot id gives filesystem_identifier_invalid, both with exit 2.
  const Refusal refusals[] = {
      {{"apply", "f", "--source", "s", "--snapshot", "n", "--changes-file", missing,
        "--expected-revision", "1", "--idempotency-key", "k"},
       "json_input_read_failed", 3},
      {{"apply", kF, "--source", kS, "--snapshot", kS, "--changes-file", empty,
        "--expected-revision", "1"},
       "filesystem_publication_invalid", 2},
      {{"apply", kF, "--source", "s", "--snapshot", kS, "--changes-file", changes,
        "--expected-revision", "1"},
       "filesystem_identifier_invalid", 2},
      {{"apply", kF, "--source", kS, "--snapshot", "n", "--changes-file", changes,
        "--expected-revision", "1"},
       "filesystem_identifier_invalid", 2},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(joined(r.words));
    auto out = fs(r.words);
    EXPECT_EQ(out.at({"error", "code"}), r.code);
    EXPECT_EQ(out.exit_code, r.exit_code);
    EXPECT_EQ(out.find({"error", "details", "retry"}), nullptr);
  }
  // With an invalid filesystem id but the valid key kK, the error still reports that key for
  // repeating the change.
  auto target = fs({"apply", "f", "--source", kS, "--snapshot", kS, "--changes-file", changes,
                    "--expected-revision", "1", "--idempotency-key", kK});
  EXPECT_EQ(target.at({"error", "details", "idempotency_key"}), kK);
  // No line in this part of the test reached the platform.
  EXPECT_TRUE(platform.requests().empty());
}

}  // namespace
}  // namespace velmora::filesystem_changes_test
