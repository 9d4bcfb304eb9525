/*
 * Tests the branch family's request builders and answer checks. The path builders render under the
 * org, project and instance of a session target and leave its branch out. The request builders
 * check keys, merge explicit options into a JSON object body and yield a platform request, shown
 * here as a single comparable string by `built`. `object_body`, `insert_text`, `insert_policy` and
 * `insert_snapshot_source` build those bodies one step at a time. `selected_branch` and
 * `require_response_branch` check the session's branch before and after a call.
 */
#include "branch/branch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

// Request bodies and answer checks of the branch family.
namespace velmora::branch::branch_test {
namespace {

using json::Value;

// Builds body options carrying inline JSON text, with no file and the stdin flag off; the three
// slots are inline text, file path and stdin flag.
args::JsonBodyArgs inline_body(std::string text) { return {std::move(text), std::nullopt, false}; }

// Turns a body result into one string, either its compact JSON or the error code, so success and
// failure cases compare with a single EXPECT_EQ.
std::string compact(Result<object_text::ObjectText> v) {
  return v ? std::move(*v).into_body().compact() : v.error().code;
}

std::string compact(object_text::ObjectText v) { return std::move(v).into_body().compact(); }

object_text::ObjectText object_of(const Value& v) { return object_text::ObjectText::from_value(v); }

// The org name has a space so escaping shows in every path, and the branch "other" never appears
// in an expected path, which proves the builders ignore it.
const state::SessionTargetState kTarget{"acme corp", "p1", "i1", std::string("other")};

TEST(BranchPaths, KeysAreEscapedAndTheTargetBranchIsNotUsed) {
  constexpr const char* kCollection = "/api/orgs/acme%20corp/projects/p1/instances/i1/branches";
  EXPECT_EQ(branch_collection_path(kTarget), kCollection);
  EXPECT_EQ(branch_resource_path(kTarget, "main"), std::string(kCollection) + "/main");
  // The key is escaped as a single path segment, so its slash becomes %2F rather than adding a
  // level.
  EXPECT_EQ(branch_resource_path(kTarget, "a/b"), std::string(kCollection) + "/a%2Fb");
  EXPECT_EQ(branch_action_path(kTarget, "main", "idle"), std::string(kCollection) + "/main/idle");
  EXPECT_EQ(branch_purge_path(kTarget), std::string(kCollection) + "/purge");

  const std::pair<BranchPath, std::string> table[] = {
      {BranchPath::collection(), ""},
      {BranchPath::resource("main"), "/main"},
      {BranchPath::action_of("main", "repair"), "/main/repair"},
      {BranchPath::clone("main"), "/main/clone"},
      {BranchPath::snapshots("main"), "/main/snapshots"},
      {BranchPath::purge(), "/purge"},
  };
  // Each BranchPath form renders as the collection path plus its tail; the collection form has an
  // empty tail.
  for (const auto& [path, tail] : table) EXPECT_EQ(path.render(kTarget), kCollection + tail);
}

// "METHOD path-tail query body" of a built request, or the error code.
std::string built(Result<PlatformRequest> request) {
  // A failed request reduces to its error code, so refusals and built requests share one
  // expected-string column.
  if (!request) return request.error().code;
  std::string out(http::method_name(request->method));
  auto platform = std::move(*request).below(branch_collection_path(kTarget));
  // Drops as many leading characters as the collection path has, so the expected strings hold only
  // the tail; the collection itself leaves an empty tail, as in "GET ".
  out += " " + platform.path.substr(branch_collection_path(kTarget).size());
  // With an empty tail the query follows two spaces: list_request({0, "abc"}) gives "GET" + " " +
  // "" + " ?{...}".
  if (platform.query) out += " ?" + json::write_compact(*platform.query);
  if (platform.body) out += " " + platform.body->compact();
  return out;
}

TEST(BranchRequests, LocalChecksAndBodies) {
  using namespace branch_args;
  const input::StdinText no_stdin;
  EXPECT_EQ(built(list_request({})), "GET ");
  // A limit of 0 is still sent, and the query keys come out in sorted order.
  EXPECT_EQ(built(list_request({0, "abc"})), R"(GET  ?{"cursor":"abc","limit":0})");
  // Surrounding spaces of a key are trimmed before the check, while an upper-case letter is
  // refused.
  EXPECT_EQ(built(show_request({" main "})), "GET /main");
  EXPECT_EQ(built(show_request({"Main"})), "branch_key_invalid");
  EXPECT_EQ(built(delete_request({"main"})), "DELETE /main");
  // Explicit options override the body: branch_key "other" becomes "preview", the source option is
  // written as source_branch_key, and the unknown "extra" key is kept.
  EXPECT_EQ(built(create_request({.branch = "preview",
                                  .display_name = "Draft",
                                  .source = "main",
                                  .mode = "routeable",
                                  .body = inline_body(R"({"branch_key":"other","extra":1})")},
                                 no_stdin)),
            R"(POST  {"branch_key":"preview","display_name":"Draft","extra":1,"mode":"routeable",)"
            R"("source_branch_key":"main"})");
  // Keys first, in option order, then the body: a bad body after a bad key reports the key.
  auto bad_source = create_request({.branch = "x", .source = "Bad", .body = inline_body("[]")}, no_stdin);
  ASSERT_FALSE(bad_source);
  // The body "[]" is also invalid, yet the error names the "source" option, because the key checks
  // run first.
  EXPECT_EQ(bad_source.error().detail("field")->as_string(), "source");
  // With valid keys, the non-object body is what fails.
  EXPECT_EQ(built(create_request({.branch = "x", .body = inline_body("[]")}, no_stdin)),
            "branch_body_invalid");
  // An update with neither options nor body still sends an empty object.
  EXPECT_EQ(built(update_request({.branch = "preview"}, no_stdin)), "PATCH /preview {}");
  // --snapshot becomes a source object of type "snapshot" that names the snapshot key.
  EXPECT_EQ(built(clone_request({.source = "main", .branch = "restored", .snapshot = "release_snapshot"},
                                no_stdin)),
            R"(POST /main/clone {"branch_key":"restored","source":{"snapshot_branch_key":)"
            R"("release_snapshot","type":"snapshot"}})");
  // Any "source" key in the body, even null, conflicts with --snapshot.
  EXPECT_EQ(built(clone_request({.source = "main", .branch = "b", .snapshot = "s",
                                 .body = inline_body(R"({"source":null})")},
                                no_stdin)),
            "branch_clone_snapshot_source_conflict");
  // Without --snapshot, a source given in the body passes through unchanged.
  EXPECT_EQ(built(clone_request({.source = "main", .branch = "b",
                                 .body = inline_body(R"({"source":{"type":"point_in_time"}})")},
                                no_stdin)),
            R"(POST /main/clone {"branch_key":"b","source":{"type":"point_in_time"}})");
  auto clone_order = clone_request({.source = "main", .branch = "B", .snapshot = "S"}, no_stdin);
  ASSERT_FALSE(clone_order);
  // Both keys are invalid, and "branch" is reported, so the branch key is checked before the
  // snapshot key.
  EXPECT_EQ(clone_order.error().detail("field")->as_string(), "branch");
  EXPECT_EQ(built(snapshot_request({.source = "main", .snapshot = "before_merge"}, no_stdin)),
            R"(POST /main/snapshots {"branch_key":"before_merge"})");
  EXPECT_EQ(built(purge_request({}, no_stdin)), "POST /purge {}");
  // Purge keys keep the order they were given in, and dry_run is sent only when set.
  EXPECT_EQ(built(purge_request({.branches = {"child", "parent"}, .dry_run = true}, no_stdin)),
            R"(POST /purge {"branch_keys":["child","parent"],"dry_run":true})");
  // One bad key among several refuses the whole purge.
  EXPECT_EQ(built(purge_request({.branches = {"a", "Bad", "C"}}, no_stdin)), "branch_key_invalid");
  // The --reason option replaces the body's "x" with "y", and the idempotency key is added next to
  // it.
  EXPECT_EQ(built(action_request({.branch = "preview", .idempotency_key = "repair-preview",
                                  .reason = "y", .body = inline_body(R"({"reason":"x"})")},
                                 "repair", no_stdin)),
            R"(POST /preview/repair {"idempotency_key":"repair-preview","reason":"y"})");
  EXPECT_EQ(built(action_request({.branch = "Preview"}, "resume", no_stdin)), "branch_key_invalid");
}

TEST(BranchRequests, SystemsBodies) {
  // The default systems command matches kList: a system search capped at 2048.
  EXPECT_EQ(json::write_compact(systems_body({})), R"({"kind":"system","limit":2048,"operation":"search"})");
  EXPECT_EQ(json::write_compact(systems_body({branch_args::BranchSystemsCommand::kList})),
            R"({"kind":"system","limit":2048,"operation":"search"})");
  // Dependencies ask for a subgraph in the dependency view and carry no limit.
  EXPECT_EQ(json::write_compact(systems_body({branch_args::BranchSystemsCommand::kDependencies})),
            R"({"operation":"subgraph","view":"dependency"})");
}

TEST(BranchBody, ObjectBodyFromEachSource) {
  EXPECT_EQ(compact(object_body({}, std::nullopt)), "{}");
  EXPECT_EQ(compact(object_body({}, std::string("[1]"))), "{}");  // no option: stdin unread
  // Compact output sorts the keys, so {"b":1,"a":2} prints with "a" first.
  EXPECT_EQ(compact(object_body(inline_body(R"({"b":1,"a":2})"), std::nullopt)), R"({"a":2,"b":1})");
  // With the stdin flag set, the text handed in as stdin becomes the body.
  EXPECT_EQ(compact(object_body({std::nullopt, std::nullopt, true}, std::string(R"({"s":1})"))),
            R"({"s":1})");

  test_support::TempDir dir;
  auto path = dir / "branch_body.json";
  // The file is written and closed by the end of this statement, so the read below sees its
  // content.
  std::ofstream(path) << R"({"f":true})";
  EXPECT_EQ(compact(object_body({std::nullopt, path, false}, std::nullopt)), R"({"f":true})");

  // Every non-object JSON value gets the same usage error with status 400 and no details.
  for (const char* not_object : {"[]", "\"text\"", "1", "null"}) {
    auto r = object_body(inline_body(not_object), std::nullopt);
    ASSERT_FALSE(r) << not_object;
    EXPECT_EQ(r.error().code, "branch_body_invalid");
    EXPECT_EQ(r.error().message, "Branch request body must be a JSON object");
    EXPECT_EQ(r.error().status, 400);
    EXPECT_EQ(r.error().exit_kind, ExitKind::kUsage);
    EXPECT_FALSE(r.error().details);
  }
  // Malformed JSON fails earlier, with a different code and the input exit kind.
  auto bad = object_body(inline_body("{"), std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, "json_input_invalid");
  EXPECT_EQ(bad.error().exit_kind, ExitKind::kInput);
  // An unreadable file gets its own read-failure code.
  auto missing = object_body({std::nullopt, path.parent_path() / "absent.json", false}, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "json_input_read_failed");
}

TEST(BranchBody, ExplicitOptionsReplaceBodyKeys) {
  auto body = object_of(json::Object{{"display_name", "from body"}, {"extra", 1}});
  // A given value replaces the body's key, an absent one adds nothing, and an empty string is
  // still written.
  insert_text(body, "display_name", std::string("Draft"));
  insert_text(body, "mode", std::nullopt);
  insert_text(body, "reason", std::string(""));
  EXPECT_EQ(compact(body), R"({"display_name":"Draft","extra":1,"reason":""})");

  auto policy = object_of(json::Object{{"is_default", "x"}});
  // Policy options that are all empty leave the body's is_default "x" as it is.
  insert_policy(policy, {});
  EXPECT_EQ(compact(policy), R"({"is_default":"x"})");
  // The fifth slot sets is_default; false overwrites "x".
  insert_policy(policy, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, false});
  EXPECT_EQ(compact(policy), R"({"is_default":false})");
  object_text::ObjectText all;
  // All five slots filled give five keys: gateway_access, native_gateway_access, exec_access,
  // deletion_protected and is_default, in slot order.
  insert_policy(all, {"off", true, "authorized_exec_principals", false, true});
  EXPECT_EQ(compact(all),
            R"({"deletion_protected":false,"exec_access":"authorized_exec_principals",)"
            R"("gateway_access":"off","is_default":true,"native_gateway_access":true})");
}

TEST(BranchBody, SnapshotSource) {
  auto plain = object_of(json::Object{{"source", nullptr}});
  // With no snapshot asked for, a null source in the body is left alone.
  ASSERT_TRUE(insert_snapshot_source(plain, std::nullopt));
  EXPECT_EQ(compact(plain), R"({"source":null})");

  auto conflict = insert_snapshot_source(plain, std::string("snap"));
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().code, "branch_clone_snapshot_source_conflict");
  EXPECT_EQ(conflict.error().message, "branch clone --snapshot cannot be combined with a source body");
  EXPECT_EQ(conflict.error().exit_kind, ExitKind::kUsage);
  // The body is unchanged after the refusal.
  EXPECT_EQ(compact(plain), R"({"source":null})");

  object_text::ObjectText body;
  ASSERT_TRUE(insert_snapshot_source(body, std::string("release_snapshot")));
  EXPECT_EQ(compact(body),
            R"({"source":{"snapshot_branch_key":"release_snapshot","type":"snapshot"}})");
}

TEST(BranchChecks, SelectedBranch) {
  state::SessionTargetState target{"o", "p", "i", std::string(" main ")};
  // The target's branch is trimmed before use.
  EXPECT_EQ(selected_branch(target), "main");

  // An absent, empty or whitespace-only branch all count as missing.
  for (std::optional<std::string> none : {std::optional<std::string>(), std::optional<std::string>(""),
                                          std::optional<std::string>(" \t ")}) {
    target.branch = none;
    auto r = selected_branch(target);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "branch_target_required");
    EXPECT_EQ(r.error().message, "CLI session target branch is required");
    EXPECT_EQ(r.error().exit_kind, ExitKind::kUsage);
    EXPECT_EQ(r.error().detail("reason")->as_string(),
              "select a session target branch before running branch systems");
  }

  target.branch = "Main";
  auto bad = selected_branch(target);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, "branch_key_invalid");
  // A branch that is present but invalid names the target.branch field instead.
  EXPECT_EQ(bad.error().detail("field")->as_string(), "target.branch");
}

TEST(BranchChecks, ResponseBranch) {
  constexpr const char* kPointer = "/data/summary/runtime/branch/branch_key";
  // Wraps raw JSON at the place that kPointer addresses, so each case differs only in that value.
  auto answer = [](const char* key_json) {
    return std::string(R"({"data":{"summary":{"runtime":{"branch":{"branch_key":)") + key_json +
           "}}}}}";
  };
  EXPECT_TRUE(require_response_branch(answer("\"main\""), 200, kPointer, "main"));

  struct Case {
    std::string body;
    const char* actual;
  };
  // A different key, a different case, a non-string, null, an absent path and a non-object root
  // all count as a mismatch; any non-string value is reported as "missing", and the given status
  // 201 is carried into the error.
  for (const auto& [body, actual] : {Case{answer("\"other\""), "other"},
                                     Case{answer("\"Main\""), "Main"}, Case{answer("7"), "missing"},
                                     Case{answer("null"), "missing"}, Case{"{}", "missing"},
                                     Case{"[]", "missing"}}) {
    auto r = require_response_branch(body, 201, kPointer, "main");
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error().code, "selected_branch_response_mismatch");
    EXPECT_EQ(r.error().message, "Velmora response does not match the CLI session branch");
    EXPECT_EQ(r.error().status, 201);
    EXPECT_EQ(r.error().exit_kind, ExitKind::kRemote);
    EXPECT_EQ(r.error().detail("expected_branch")->as_string(), "main");
    EXPECT_EQ(r.error().detail("actual_branch")->as_string(), actual) << body;
  }

  // A body that does not parse gets a separate "invalid" error, still carrying the status and a
  // string reason.
  auto invalid = require_response_branch("not json", 200, kPointer, "main");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().code, "selected_branch_response_invalid");
  EXPECT_EQ(invalid.error().message, "Velmora returned an invalid selected-branch response");
  EXPECT_EQ(invalid.error().status, 200);
  EXPECT_EQ(invalid.error().exit_kind, ExitKind::kRemote);
  EXPECT_TRUE(invalid.error().detail("reason")->is_string());
}

}  // namespace
}  // namespace velmora::branch::branch_test
