/*
 * Plans each filesystem sub-command from parsed words and checks the request it would build, or
 * the error it stops at. planned parses the words and joins the path of words below `filesystem`
 * to find the runner in plan_of's table. It then calls that runner with the fixed kBase and the
 * leaf's matches. via first reads the leaf into the runner's argument record, while instance
 * ignores the arguments. The identifier, request-id, retry-detail and read-input helpers are also
 * called directly, and the publication fixture writes changes files into a temporary directory
 * each test owns.
 */
#include "filesystem/filesystem.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "core/ids.hpp"
#include "filesystem/entries.hpp"
#include "filesystem/governance.hpp"
#include "filesystem/publication.hpp"
#include "filesystem/retention.hpp"
#include "filesystem/snapshots.hpp"
#include "support/temp_dir.hpp"
#include "unit/filesystem/fs_words.hpp"

// The pieces every filesystem command shares (identifier forms, request ids, retry details)
// and the request each sub-command builds, with its local refusals in the order a user meets
// them.
namespace velmora::filesystem::filesystem_test {
namespace {

using testing::joined;
using testing::Words;

// Every plan gets this base, so expected paths are built from it: a filesystem's commands go to
// base/<id>/commands and instance-wide ones to base/commands.
constexpr const char* kBase = "/api/orgs/o/projects/p/instances/i/filesystems";
constexpr const char* kF = "0192f3a4-5b6c-7d8e-9fa0-b1c2d3e4f5a6";
// The uppercase spelling of kF, used in inputs to show that plans write the identifier back in
// lowercase.
constexpr const char* kFUpper = "0192F3A4-5B6C-7D8E-9FA0-B1C2D3E4F5A6";
// A second canonical identifier, used for idempotency keys, snapshots, holds, uploads, grants and
// sources alike, so every expected body can name it with one value.
constexpr const char* kK = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
constexpr const char* kKUpper = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";

using Plan = Result<Call> (*)(std::string_view base, const argparse::Matches& leaf);

// The leaf's arguments read back by their own reader, then planned.
template <typename Args, Result<Call> (*P)(std::string_view, const Args&)>
Result<Call> via(std::string_view base, const argparse::Matches& leaf) {
  // Args::from reads the leaf's matches into the record the runner takes, so each table entry also
  // exercises that reader.
  return P(base, Args::from(leaf));
}

template <Call (*P)(std::string_view)>
Result<Call> instance(std::string_view base, const argparse::Matches&) {
  // For runners that need only the base, such as storage and cleanup, which go to the instance
  // path and read no arguments.
  return P(base);
}

// The request of every leaf sent as one, by the words of its path, as its runner plans it.
Plan plan_of(const std::string& path) {
  using namespace filesystem_args;
  // Keys are the words below filesystem joined with spaces, using canonical names, so lines typed
  // as retire or publish find delete or apply. Several runners share one argument record: delete
  // and release both read Retire, and show, retention, usage and both collection leaves read
  // Resource.
  static const std::map<std::string, Plan> leaves = {
      {"create", via<Create, create_request>},
      {"fork", via<Fork, fork_request>},
      {"policy show", via<PolicyScope, governance::show>},
      {"policy grant", via<Grant, governance::grant>},
      {"policy revoke", via<Revoke, governance::revoke>},
      {"policy restrict", via<Restrict, governance::restrict>},
      {"apply", via<Publish, publication::publish>},
      {"snapshot create", via<CreateSnapshot, snapshots::create>},
      {"snapshot list", via<ListSnapshots, snapshots::list>},
      {"snapshot show", via<ShowSnapshot, snapshots::show>},
      {"snapshot release", via<ReleaseSnapshot, snapshots::release>},
      {"list", via<Page, list_request>},
      {"show", via<Resource, show_request>},
      {"ls", via<ListEntries, entries::list>},
      {"stat", via<ReadEntry, entries::stat>},
      {"mkdir", via<ChangeEntry, entries::mkdir>},
      {"mv", via<Move, entries::move>},
      {"rm", via<ChangeEntry, entries::remove>},
      {"delete", via<Retire, delete_request>},
      {"storage", instance<storage_request>},
      {"cleanup", instance<cleanup_request>},
      {"configure-retention", via<ConfigureRetention, configure_retention_request>},
      {"release", via<Retire, retention::release>},
      {"retention", via<Resource, retention::show>},
      {"usage", via<Resource, retention::usage>},
      {"hold create", via<CreateHold, retention::create_hold>},
      {"hold release", via<ReleaseHold, retention::release_hold>},
      {"collection preview", via<Resource, retention::collection_preview>},
      {"collection run", via<Resource, retention::collection_run>},
      {"upload-status", via<Upload, upload_status_request>},
      {"upload-commit", via<Upload, upload_commit_request>},
      {"upload-abort", via<Upload, upload_abort_request>},
  };
  // std::map::at throws for a path absent from the table, so a leaf without an entry fails its
  // test instead of being planned by some other runner.
  return leaves.at(path);
}

Result<Call> planned(const Words& words) {
  auto m = testing::parse_filesystem(words);
  EXPECT_TRUE(m.has_value()) << joined(words);
  // The parse failure is already recorded by the expectation above; the placeholder error lets
  // callers go on to compare error codes without reading an empty result.
  if (!m) return fail(CliError("no_plan", "", 500, ExitKind::kInternal));
  // The words below `filesystem`.
  const argparse::Matches& first = *m->subcommand()->subcommand();
  // first.path() gives the chosen words from that level down to the leaf, so policy then show
  // joins to the key "policy show", while the runner receives the leaf's own matches.
  return plan_of(joined(first.path()))(kBase, m->leaf());
}

// Accepted forms are the hyphenated one in either case, 32 bare hex digits, the hyphenated one in
// braces, and the hyphenated one after urn:uuid: in either case. Refused are the prefix with bare
// digits, surrounding spaces, a lone brace, a non-hex digit and a misplaced hyphen.
TEST(FilesystemIdentifier, AcceptsFourFormsAndWritesTheCanonicalOne) {
  const std::pair<std::string, bool> table[] = {
      {kF, true},
      {kFUpper, true},
      {"0192f3a45b6c7d8e9fa0b1c2d3e4f5a6", true},
      {"{0192F3A4-5B6C-7D8E-9FA0-B1C2D3E4F5A6}", true},
      {"urn:uuid:0192f3a4-5b6c-7d8e-9fa0-b1c2d3e4f5a6", true},
      {"URN:UUID:0192F3A4-5B6C-7D8E-9FA0-B1C2D3E4F5A6", true},
      {"00000000-0000-0000-0000-000000000000", true},
      {"urn:uuid:0192f3a45b6c7d8e9fa0b1c2d3e4f5a6", false},
      {" 0192f3a4-5b6c-7d8e-9fa0-b1c2d3e4f5a6", false},
      {"0192f3a4-5b6c-7d8e-9fa0-b1c2d3e4f5a6 ", false},
      {"{0192f3a4-5b6c-7d8e-9fa0-b1c2d3e4f5a6", false},
      {"0192f3a4-5b6c-7d8e-9fa0-b1c2d3e4f5ag", false},
      {"0192f3a45-b6c-7d8e-9fa0-b1c2d3e4f5a6", false},
      {"", false},
      {"xyz", false},
  };
  for (const auto& [text, ok] : table) {
    auto id = identifier(text);
    ASSERT_EQ(id.has_value(), ok) << text;
    // Every accepted spelling of kF must come back as kF itself; the all-zero row is checked only
    // for acceptance.
    if (ok && text != "00000000-0000-0000-0000-000000000000") { EXPECT_EQ(*id, kF) << text; }
    if (!ok) {
      // Every refused form gives the same usage error with status 400 and no details.
      EXPECT_EQ(id.error().code, "filesystem_identifier_invalid");
      EXPECT_EQ(id.error().status, 400);
      EXPECT_EQ(id.error().exit_kind, ExitKind::kUsage);
      EXPECT_FALSE(id.error().details);
    }
  }
}

TEST(FilesystemIdentifier, RequestIdsAndRetryDetails) {
  // A given key is normalised to lowercase canonical form, a malformed one is refused, and with no
  // key each call generates a new one.
  EXPECT_EQ(*request_id(std::string(kKUpper)), kK);
  EXPECT_FALSE(request_id(std::string("nope")));
  auto a = request_id(std::nullopt);
  auto b = request_id(std::nullopt);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(ids::is_canonical_uuid(*a));
  EXPECT_EQ((*a)[14], '7');  // version 7

  // retry_error keeps the code, status and exit kind and adds idempotency_key and retry to the
  // details already there; the compact writer lists object keys in sorted order, which is why keep
  // sits between them.
  CliError base = CliError("stale", "Stale", 409, ExitKind::kRemote).with_detail("keep", 1);
  CliError e = retry_error(base, kK);
  EXPECT_EQ(e.code, "stale");
  EXPECT_EQ(e.status, 409);
  EXPECT_EQ(e.exit_kind, ExitKind::kRemote);
  EXPECT_EQ(json::write_compact(*e.details),
            std::string(R"({"idempotency_key":")") + kK +
                R"(","keep":1,"retry":"Repeat the same command and expected revision with this )"
                R"(--idempotency-key to resolve an uncertain result"})");
}

TEST(FilesystemIdentifier, ReadInput) {
  // The path is sent exactly as given, spaces and the empty string included, and a snapshot is
  // normalised into snapshot_id; a malformed snapshot gets the identifier error.
  EXPECT_EQ(json::write_compact(*read_input("/a b", std::nullopt)), R"({"path":"/a b"})");
  EXPECT_EQ(json::write_compact(*read_input("", std::string(kKUpper))),
            std::string(R"({"path":"","snapshot_id":")") + kK + "\"}");
  EXPECT_EQ(read_input("/", std::string("bad")).error().code, "filesystem_identifier_invalid");
}

// Every sub-command sent as one request, with a fixed key so the bodies are exact.
TEST(FilesystemPlan, RequestsOfEveryCommand) {
  // query_or_body holds the compact JSON of the query for GET and of the body for every other
  // method.
  struct Case {
    Words words;
    const char* method;
    std::string path;
    std::string query_or_body;
    bool change;  // carries a request id
  };
  // One filesystem's command endpoint, written with the lowercase kF even when the line used
  // kFUpper, and the instance-wide one.
  const std::string fs = std::string(kBase) + "/" + kF + "/commands";
  const std::string inst = std::string(kBase) + "/commands";
  const std::string k = kK;
  // The largest 64-bit unsigned value, which bodies must carry as an exact integer.
  const std::string big = "18446744073709551615";
  // Notable rows: list is the only GET here and sends its page as a query. fork without a revision
  // sends expected_revision as null, but with --snapshot it leaves expected_revision out even when
  // one is given. The create name keeps its spaces. ls defaults to path / and limit 100. mv with
  // --preview becomes entry.move.preview. policy show sends path only when --path is given, even
  // empty. grant sends include_history false unless the flag is present.
  const Case cases[] = {
      // Whole filesystems and the instance.
      {{"list"}, "GET", kBase, R"({"limit":100})", false},
      {{"list", "--limit", "0", "--after", "c 1"}, "GET", kBase, R"({"after":"c 1","limit":0})", false},
      {{"create", " My docs ", "--idempotency-key", kKUpper}, "POST", kBase,
       R"({"name":" My docs ","request_id":")" + k + "\"}", true},
      {{"show", kFUpper}, "POST", fs, R"({"input":{},"operation":"filesystem.show"})", false},
      {{"fork", kF, "copy", "--idempotency-key", k}, "POST", fs,
       R"({"input":{"expected_revision":null,"name":"copy","request_id":")" + k +
           R"("},"operation":"filesystem.fork"})", true},
      {{"fork", kF, "copy", "--idempotency-key", k, "--expected-revision", big, "--snapshot", kKUpper},
       "POST", fs,
       R"({"input":{"name":"copy","request_id":")" + k + R"(","snapshot_id":")" + k +
           R"("},"operation":"filesystem.fork"})", true},
      {{"fork", kF, "copy", "--idempotency-key", k, "--expected-revision", big}, "POST", fs,
       R"({"input":{"expected_revision":)" + big + R"(,"name":"copy","request_id":")" + k +
           R"("},"operation":"filesystem.fork"})", true},
      {{"retire", kF, "--expected-revision", "2", "--idempotency-key", k}, "POST", fs,
       R"({"input":{"expected_revision":2,"request_id":")" + k + R"("},"operation":"filesystem.delete"})",
       true},
      {{"storage"}, "POST", inst, R"({"input":{},"operation":"storage.show"})", false},
      {{"cleanup"}, "POST", inst, R"({"input":{},"operation":"cleanup.run"})", false},
      {{"upload-status", kF, kKUpper}, "POST", fs,
       R"({"input":{"upload_id":")" + k + R"("},"operation":"upload.status"})", false},
      {{"upload-abort", kF, k}, "POST", fs,
       R"({"input":{"upload_id":")" + k + R"("},"operation":"upload.abort"})", false},
      // Entries.
      {{"ls", kF}, "POST", fs, R"({"input":{"limit":100,"path":"/"},"operation":"entry.list"})", false},
      {{"ls", kF, "/src", "--limit", "0", "--after", "xyz", "--snapshot", kKUpper}, "POST", fs,
       R"({"input":{"after":"xyz","limit":0,"path":"/src","snapshot_id":")" + k +
           R"("},"operation":"entry.list"})", false},
      {{"stat", kF, "/a"}, "POST", fs, R"({"input":{"path":"/a"},"operation":"entry.stat"})", false},
      {{"mkdir", kF, "/src", "--expected-revision", "0", "--idempotency-key", k}, "POST", fs,
       R"({"input":{"expected_revision":0,"path":"/src","request_id":")" + k +
           R"("},"operation":"directory.create"})", true},
      {{"rm", kF, "/public/index.html", "--expected-revision", "3", "--idempotency-key", kKUpper},
       "POST", fs,
       R"({"input":{"expected_revision":3,"path":"/public/index.html","request_id":")" + k +
           R"("},"operation":"entry.remove"})", true},
      {{"mv", kF, "/a", "/b", "--expected-revision", "2", "--preview", "--move-confirmation", "T",
        "--idempotency-key", k},
       "POST", fs,
       R"({"input":{"destination":"/b","expected_revision":2,"move_confirmation":"T","path":"/a","request_id":")" +
           k + R"("},"operation":"entry.move.preview"})", true},
      {{"mv", kF, "/a", "/b", "--expected-revision", big, "--idempotency-key", k}, "POST", fs,
       R"({"input":{"destination":"/b","expected_revision":)" + big + R"(,"path":"/a","request_id":")" +
           k + R"("},"operation":"entry.move"})", true},
      // Snapshots.
      {{"snapshot", "list", kF}, "POST", fs, R"({"input":{"limit":100},"operation":"snapshot.list"})", false},
      {{"snapshot", "list", kF, "--after", kKUpper, "--limit", "0"}, "POST", fs,
       R"({"input":{"after":")" + k + R"(","limit":0},"operation":"snapshot.list"})", false},
      {{"snapshot", "create", kF, "", "--expected-revision", "2", "--idempotency-key", k}, "POST", fs,
       R"({"input":{"expected_revision":2,"name":"","request_id":")" + k +
           R"("},"operation":"snapshot.create"})", true},
      {{"snapshot", "show", kF, std::string("{").append(kKUpper).append("}")}, "POST", fs,
       R"({"input":{"snapshot_id":")" + k + R"("},"operation":"snapshot.show"})", false},
      {{"snapshot", "release", kF, k, "--expected-revision", "1", "--idempotency-key", k}, "POST", fs,
       R"({"input":{"expected_revision":1,"request_id":")" + k + R"(","snapshot_id":")" + k +
           R"("},"operation":"snapshot.release"})", true},
      // Retention, holds and collection.
      {{"release", kF, "--expected-revision", "2", "--idempotency-key", k}, "POST", fs,
       R"({"input":{"expected_revision":2,"request_id":")" + k + R"("},"operation":"filesystem.release"})",
       true},
      {{"retention", kF}, "POST", fs, R"({"input":{},"operation":"retention.show"})", false},
      {{"usage", kF}, "POST", fs, R"({"input":{},"operation":"usage.show"})", false},
      {{"collection", "preview", kF}, "POST", fs, R"({"input":{},"operation":"collection.preview"})", false},
      {{"collection", "run", kF}, "POST", fs, R"({"input":{},"operation":"collection.run"})", false},
      {{"hold", "create", kF, "integration checkpoint", "--expected-revision", "2",
        "--idempotency-key", k},
       "POST", fs,
       R"({"input":{"expected_revision":2,"purpose":"integration checkpoint","request_id":")" + k +
           R"("},"operation":"hold.create"})", true},
      {{"hold", "create", kF, "p", "--snapshot", kKUpper, "--expected-revision", "2",
        "--idempotency-key", k},
       "POST", fs,
       R"({"input":{"expected_revision":2,"purpose":"p","request_id":")" + k + R"(","snapshot_id":")" + k +
           R"("},"operation":"hold.create"})", true},
      {{"hold", "release", kF, kKUpper, "--expected-revision", "2", "--idempotency-key", k}, "POST", fs,
       R"({"input":{"expected_revision":2,"hold_id":")" + k + R"(","request_id":")" + k +
           R"("},"operation":"hold.release"})", true},
      {{"configure-retention", "--recovery-seconds", "604800", "--expected-policy-revision", "0",
        "--idempotency-key", k},
       "POST", inst,
       R"({"input":{"expected_policy_revision":0,"recovery_seconds":604800,"request_id":")" + k +
           R"("},"operation":"retention.configure"})", true},
      // Access policy.
      {{"policy", "show", kF}, "POST", fs, R"({"input":{},"operation":"policy.show"})", false},
      {{"policy", "show", kF, "--path", ""}, "POST", fs, R"({"input":{"path":""},"operation":"policy.show"})", false},
      {{"policy", "grant", kF, kKUpper, "--role", "viewer", "--expected-policy-revision", "0",
        "--idempotency-key", k},
       "POST", fs,
       R"({"input":{"expected_policy_revision":0,"include_history":false,"principal_id":")" + k +
           R"(","request_id":")" + k + R"(","role":"viewer"},"operation":"policy.grant"})", true},
      {{"policy", "grant", kF, k, "--role", "manager", "--include-history", "--path", "courses",
        "--expected-policy-revision", big, "--idempotency-key", k},
       "POST", fs,
       R"({"input":{"expected_policy_revision":)" + big + R"(,"include_history":true,"path":"courses","principal_id":")" +
           k + R"(","request_id":")" + k + R"(","role":"manager"},"operation":"policy.grant"})", true},
      {{"policy", "revoke", kF, kKUpper, "--expected-policy-revision", "4", "--idempotency-key", k},
       "POST", fs,
       R"({"input":{"expected_policy_revision":4,"grant_id":")" + k + R"(","request_id":")" + k +
           R"("},"operation":"policy.revoke"})", true},
      {{"policy", "restrict", kF, "/a", "--restricted", "false", "--expected-policy-revision", "1",
        "--idempotency-key", k},
       "POST", fs,
       R"({"input":{"expected_policy_revision":1,"path":"/a","request_id":")" + k +
           R"(","restricted":false},"operation":"policy.restrict"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    auto r = planned(c.words);
    ASSERT_TRUE(r.has_value()) << r.error().code;
    const platform_request::PlatformRequest& request = r->request;
    EXPECT_EQ(http::method_name(request.method), c.method);
    EXPECT_EQ(request.path, c.path);
    // Each method is compared on the side it uses, so a GET whose fields went into a body would
    // show here as an absent query.
    const std::optional<std::string> sent =
        std::string(c.method) == "GET"
            ? (request.query ? std::optional(json::write_compact(*request.query)) : std::nullopt)
            : (request.body ? std::optional(request.body->compact()) : std::nullopt);
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, c.query_or_body);
    EXPECT_EQ(r->request_id.has_value(), c.change);
    // The fixed key comes back as the lowercase kK whether the line gave it in upper or lower
    // case.
    if (c.change) { EXPECT_EQ(*r->request_id, kK); }
    // A GET must carry its fields only in the query.
    if (std::string(c.method) == "GET") { EXPECT_FALSE(request.body); }
  }
}

// Without --idempotency-key, two identical lines must get different ids, and the id recorded on
// the call is the same one written into the body's request_id.
TEST(FilesystemPlan, NewRequestIdPerRunWithoutAKey) {
  auto a = planned({"mkdir", kF, "/a", "--expected-revision", "0"});
  auto b = planned({"mkdir", kF, "/a", "--expected-revision", "0"});
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->request_id && b->request_id);
  EXPECT_NE(*a->request_id, *b->request_id);
  EXPECT_EQ(a->request.body->value()->find("input")->find("request_id")->as_string(), *a->request_id);
}

// Refused before anything is sent: the first failing check wins, and only a malformed
// filesystem of a change carries the retry details (with the id it would have used).
TEST(FilesystemPlan, LocalRefusalsInTheirOrder) {
  struct Case {
    Words words;
    bool retry;
  };
  const std::string bad = "not-a-uuid";
  // A malformed key means no retry details, whatever else is wrong. They appear when the
  // filesystem of a change is malformed and the key, if given, is well-formed. Reads such as ls,
  // show, snapshot list or policy show never carry them. A malformed snapshot, hold, grant or
  // upload id with a valid filesystem carries none either. snapshot list also needs --after to be
  // an identifier, and stat refuses the prefix with bare digits.
  const Case cases[] = {
      {{"create", "n", "--idempotency-key", bad}, false},
      {{"show", bad}, false},
      {{"fork", kF, "n", "--idempotency-key", bad, "--snapshot", bad}, false},
      {{"fork", kF, "n", "--snapshot", bad}, false},
      {{"fork", bad, "n", "--idempotency-key", kK}, true},
      {{"delete", bad, "--expected-revision", "1", "--idempotency-key", bad}, false},
      {{"delete", bad, "--expected-revision", "1", "--idempotency-key", kK}, true},
      {{"ls", bad, "/", "--snapshot", bad}, false},
      {{"ls", bad}, false},
      {{"stat", kF, "/a", "--snapshot", "urn:uuid:" + std::string(32, 'a')}, false},
      {{"mkdir", bad, "/a", "--expected-revision", "0", "--idempotency-key", bad}, false},
      {{"mv", bad, "/a", "/b", "--expected-revision", "0", "--idempotency-key", kK}, true},
      {{"rm", bad, "/a", "--expected-revision", "0", "--idempotency-key", kK}, true},
      {{"snapshot", "list", kF, "--after", "xyz"}, false},
      {{"snapshot", "list", bad}, false},
      {{"snapshot", "show", kF, bad}, false},
      {{"snapshot", "release", bad, bad, "--expected-revision", "0", "--idempotency-key", bad}, false},
      {{"snapshot", "release", bad, kK, "--expected-revision", "0", "--idempotency-key", bad}, false},
      {{"snapshot", "release", bad, kK, "--expected-revision", "0", "--idempotency-key", kK}, true},
      {{"snapshot", "create", bad, "n", "--expected-revision", "0", "--idempotency-key", kK}, true},
      {{"release", bad, "--expected-revision", "0", "--idempotency-key", kK}, true},
      {{"retention", bad}, false},
      {{"collection", "run", bad}, false},
      {{"hold", "create", bad, "p", "--snapshot", bad, "--expected-revision", "0",
        "--idempotency-key", bad},
       false},
      {{"hold", "create", bad, "p", "--expected-revision", "0", "--idempotency-key", bad}, false},
      {{"hold", "create", bad, "p", "--expected-revision", "0", "--idempotency-key", kK}, true},
      {{"hold", "release", kF, bad, "--expected-revision", "0", "--idempotency-key", kK}, false},
      {{"hold", "release", bad, kK, "--expected-revision", "0", "--idempotency-key", kK}, true},
      {{"configure-retention", "--recovery-seconds", "1", "--expected-policy-revision", "0",
        "--idempotency-key", bad},
       false},
      {{"policy", "show", bad}, false},
      {{"policy", "grant", bad, bad, "--role", "viewer", "--expected-policy-revision", "0",
        "--idempotency-key", bad},
       false},
      {{"policy", "grant", bad, kK, "--role", "viewer", "--expected-policy-revision", "0",
        "--idempotency-key", bad},
       false},
      {{"policy", "grant", bad, kK, "--role", "viewer", "--expected-policy-revision", "0",
        "--idempotency-key", kK},
       true},
      {{"policy", "revoke", kF, bad, "--expected-policy-revision", "0"}, false},
      {{"policy", "restrict", bad, "/a", "--restricted", "true", "--expected-policy-revision", "0",
        "--idempotency-key", kK},
       true},
      {{"upload-commit", kF, bad}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    auto r = planned(c.words);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, "filesystem_identifier_invalid");
    EXPECT_EQ(r.error().detail("retry") != nullptr, c.retry);
    if (c.retry) { EXPECT_EQ(r.error().detail("idempotency_key")->as_string(), kK); }
  }
}

TEST(FilesystemPlan, GeneratedIdIsReportedWhenTheFilesystemIsMalformed) {
  // No key is given, so the id reported is one the plan generated; it must still be a canonical
  // identifier.
  auto r = planned({"policy", "revoke", "bad", kK, "--expected-policy-revision", "0"});
  ASSERT_FALSE(r);
  const json::Value* id = r.error().detail("idempotency_key");
  ASSERT_NE(id, nullptr);
  EXPECT_TRUE(ids::is_canonical_uuid(id->as_string()));
}

// `apply`: the file is read and its shape checked first, then the key, the source and the
// snapshot; only a malformed target carries the retry details.
class FilesystemPublication : public ::testing::Test {
 protected:
  // Each test gets its own temporary directory for the changes files it writes.
  test_support::TempDir dir;

  std::string file(const std::string& name, const std::string& text) {
    auto path = (dir / name).string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // any plan reads it.
    std::ofstream(path) << text;
    return path;
  }

  // The defaults give an accepted publish: the target kF, the source and fixed snapshot in
  // uppercase, the key kK and expected revision 7. Tests override one identifier at a time to see
  // which refusal wins.
  Result<Call> apply(const std::string& changes, std::string target = kF,
                     std::string source = kKUpper, std::string key = kK,
                     bool preview = false) {
    Words w = {"apply", target, "--source", source, "--snapshot", kKUpper, "--changes-file",
               changes, "--expected-revision", "7", "--idempotency-key", key};
    if (preview) w.push_back("--preview");
    return planned(w);
  }
};

TEST_F(FilesystemPublication, SendsTheChangesToTheTarget) {
  // The entries pass through as JSON values, even a bare number is accepted as an entry, and the
  // expected text lists each object's keys in sorted order.
  auto changes = file("c.json", R"([{"operation":"copy","source_path":"/draft.md","path":"/p.md"}, 1])");
  const std::string k = kK;
  const std::string input =
      R"({"changes":[{"operation":"copy","path":"/p.md","source_path":"/draft.md"},1],)"
      R"("expected_revision":7,"request_id":")" + k + R"(","snapshot_id":")" + k +
      R"(","source_filesystem_id":")" + k + "\"}";
  auto publish = apply(changes);
  ASSERT_TRUE(publish) << publish.error().code;
  EXPECT_EQ(publish->request.path, std::string(kBase) + "/" + kF + "/commands");
  EXPECT_EQ(publish->request.body->compact(), R"({"input":)" + input + R"(,"operation":"filesystem.publish"})");
  // With --preview and an uppercase key the operation becomes filesystem.preview, while the input
  // and the lowercase request id stay the same.
  auto preview = apply(changes, kF, kKUpper, kKUpper, true);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->request.body->compact(), R"({"input":)" + input + R"(,"operation":"filesystem.preview"})");
  EXPECT_EQ(preview->request_id, kK);
  // A source equal to the target is the platform's to refuse.
  EXPECT_TRUE(apply(changes, kF, kF));
}

TEST_F(FilesystemPublication, ChangesFileShape) {
  std::string many = "[";
  for (int i = 0; i < 129; ++i) many += (i ? ",0" : "0");
  // many holds 129 zeros; dropping its last two characters ",0" and closing the array leaves
  // exactly 128, so the two rows sit on either side of the 128-entry limit.
  std::string exactly = many.substr(0, many.size() - 2) + "]";
  many += "]";
  struct Case {
    std::string text;
    const char* code;  // nullptr: accepted
  };
  // An empty array, an object around the array and 129 entries break the shape rule, while empty
  // text and two top-level values fail as JSON input.
  const Case cases[] = {
      {"[]", "filesystem_publication_invalid"},
      {R"({"changes":[1]})", "filesystem_publication_invalid"},
      {many, "filesystem_publication_invalid"},
      {exactly, nullptr},
      {"[1]", nullptr},
      {"", "json_input_invalid"},
      {"[1] [2]", "json_input_invalid"},
  };
  // n gives each case its own file name, so no case reads another's file.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    auto r = apply(file(std::string("f").append(std::to_string(n++)), c.text));
    if (!c.code) {
      ASSERT_TRUE(r) << r.error().code;
      EXPECT_EQ(r->request.body->value()->find("input")->find("changes")->size(), c.text == "[1]" ? 1u : 128u);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
    // None of these refusals carries retry details; the target in each is kF.
    EXPECT_FALSE(r.error().detail("retry"));
  }
  auto empty = apply(file("empty", ""));
  // Empty text is reported with the detail source set to file, and a shape refusal is a usage
  // error with status 400.
  EXPECT_EQ(empty.error().detail("source")->as_string(), "file");
  auto shape = apply(file("shape", "{}"));
  EXPECT_EQ(shape.error().status, 400);
  EXPECT_EQ(shape.error().exit_kind, ExitKind::kUsage);
}

TEST_F(FilesystemPublication, RefusalOrder) {
  auto good = file("ok.json", "[1]");
  const std::string missing = (dir / "missing.json").string();
  // The unreadable file wins over every malformed identifier.
  auto r = apply(missing, "bad", "bad", "bad");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "json_input_read_failed");
  EXPECT_EQ(r.error().detail("path")->as_string(), missing);

  EXPECT_FALSE(apply(good, "bad", "bad", "bad").error().detail("retry"));  // the key
  EXPECT_FALSE(apply(good, "bad", "bad").error().detail("retry"));         // the source
  // With the key and source well-formed, the malformed target is the only refusal left, and it
  // carries the retry details with the key kK.
  auto target = apply(good, "bad");
  ASSERT_FALSE(target);
  EXPECT_EQ(target.error().code, "filesystem_identifier_invalid");
  EXPECT_EQ(target.error().detail("idempotency_key")->as_string(), kK);
}

}  // namespace
}  // namespace velmora::filesystem::filesystem_test
