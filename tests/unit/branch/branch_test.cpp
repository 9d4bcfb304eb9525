#include "branch/branch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

// Request bodies and answer checks of the branch family.
namespace velmora::branch {
namespace {

using json::Value;

args::JsonBodyArgs inline_body(std::string text) { return {std::move(text), std::nullopt, false}; }

std::string compact(const Result<Value>& v) { return v ? json::write_compact(*v) : v.error().code; }

TEST(BranchBody, ObjectBodyFromEachSource) {
  EXPECT_EQ(compact(object_body({}, std::nullopt)), "{}");
  EXPECT_EQ(compact(object_body({}, std::string("[1]"))), "{}");  // no option: stdin unread
  EXPECT_EQ(compact(object_body(inline_body(R"({"b":1,"a":2})"), std::nullopt)), R"({"a":2,"b":1})");
  EXPECT_EQ(compact(object_body({std::nullopt, std::nullopt, true}, std::string(R"({"s":1})"))),
            R"({"s":1})");

  auto path = std::filesystem::path(::testing::TempDir()) / "branch_body.json";
  std::ofstream(path) << R"({"f":true})";
  EXPECT_EQ(compact(object_body({std::nullopt, path, false}, std::nullopt)), R"({"f":true})");

  for (const char* not_object : {"[]", "\"text\"", "1", "null"}) {
    auto r = object_body(inline_body(not_object), std::nullopt);
    ASSERT_FALSE(r) << not_object;
    EXPECT_EQ(r.error().code, "branch_body_invalid");
    EXPECT_EQ(r.error().message, "Branch request body must be a JSON object");
    EXPECT_EQ(r.error().status, 400);
    EXPECT_EQ(r.error().exit_kind, ExitKind::kUsage);
    EXPECT_FALSE(r.error().details);
  }
  auto bad = object_body(inline_body("{"), std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, "json_input_invalid");
  EXPECT_EQ(bad.error().exit_kind, ExitKind::kInput);
  auto missing = object_body({std::nullopt, path.parent_path() / "absent.json", false}, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "json_input_read_failed");
}

TEST(BranchBody, ExplicitOptionsReplaceBodyKeys) {
  Value body = json::Object{{"display_name", "from body"}, {"extra", 1}};
  insert_text(body, "display_name", std::string("Draft"));
  insert_text(body, "mode", std::nullopt);
  insert_text(body, "reason", std::string(""));
  EXPECT_EQ(json::write_compact(body), R"({"display_name":"Draft","extra":1,"reason":""})");

  Value policy = json::Object{{"is_default", "x"}};
  insert_policy(policy, {});
  EXPECT_EQ(json::write_compact(policy), R"({"is_default":"x"})");
  insert_policy(policy, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, false});
  EXPECT_EQ(json::write_compact(policy), R"({"is_default":false})");
  Value all = Value::object();
  insert_policy(all, {"off", true, "authorized_exec_principals", false, true});
  EXPECT_EQ(json::write_compact(all),
            R"({"deletion_protected":false,"exec_access":"authorized_exec_principals",)"
            R"("gateway_access":"off","is_default":true,"native_gateway_access":true})");
}

TEST(BranchBody, SnapshotSource) {
  Value plain = json::Object{{"source", nullptr}};
  ASSERT_TRUE(insert_snapshot_source(plain, std::nullopt));
  EXPECT_EQ(json::write_compact(plain), R"({"source":null})");

  auto conflict = insert_snapshot_source(plain, std::string("snap"));
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().code, "branch_clone_snapshot_source_conflict");
  EXPECT_EQ(conflict.error().message, "branch clone --snapshot cannot be combined with a source body");
  EXPECT_EQ(conflict.error().exit_kind, ExitKind::kUsage);
  EXPECT_EQ(json::write_compact(plain), R"({"source":null})");

  Value body = Value::object();
  ASSERT_TRUE(insert_snapshot_source(body, std::string("release_snapshot")));
  EXPECT_EQ(json::write_compact(body),
            R"({"source":{"snapshot_branch_key":"release_snapshot","type":"snapshot"}})");
}

TEST(BranchChecks, SelectedBranch) {
  state::SessionTargetState target{"o", "p", "i", std::string(" main ")};
  EXPECT_EQ(selected_branch(target), "main");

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
  EXPECT_EQ(bad.error().detail("field")->as_string(), "target.branch");
}

TEST(BranchChecks, ResponseBranch) {
  constexpr const char* kPointer = "/data/summary/runtime/branch/branch_key";
  auto answer = [](const char* key_json) {
    return std::string(R"({"data":{"summary":{"runtime":{"branch":{"branch_key":)") + key_json +
           "}}}}}";
  };
  EXPECT_TRUE(require_response_branch(answer("\"main\""), 200, kPointer, "main"));

  struct Case {
    std::string body;
    const char* actual;
  };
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

  auto invalid = require_response_branch("not json", 200, kPointer, "main");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().code, "selected_branch_response_invalid");
  EXPECT_EQ(invalid.error().message, "Velmora returned an invalid selected-branch response");
  EXPECT_EQ(invalid.error().status, 200);
  EXPECT_EQ(invalid.error().exit_kind, ExitKind::kRemote);
  EXPECT_TRUE(invalid.error().detail("reason")->is_string());
}

}  // namespace
}  // namespace velmora::branch
