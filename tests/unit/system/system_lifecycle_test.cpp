#include "system/system_lifecycle.hpp"

#include <gtest/gtest.h>

#include "support/fake_system.hpp"
#include "support/temp_dir.hpp"

// The shared helpers of the system family.
namespace velmora::system_lifecycle {
namespace {

TEST(SystemLifecycle, BodyIsExactlyOneJsonObject) {
  auto empty = body({std::string("{}"), std::nullopt, false}, std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::write_compact(*empty), "{}");

  auto from_stdin = body({std::nullopt, std::nullopt, true}, std::string(R"({"k":[1]})"));
  ASSERT_TRUE(from_stdin);
  EXPECT_EQ(json::write_compact(*from_stdin), R"({"k":[1]})");

  auto missing = body({}, std::string("{}"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "body_required");
  EXPECT_EQ(missing.error().message, "A JSON request is required");
  EXPECT_EQ(missing.error().status, 400);
  EXPECT_EQ(missing.error().exit_kind, ExitKind::kUsage);
  EXPECT_EQ(missing.error().detail("reason")->as_string(),
            "provide --body-json, --body-file, or --body-stdin");

  for (const char* not_object : {"[]", "3", "\"x\"", "null"}) {
    auto r = body({std::string(not_object), std::nullopt, false}, std::nullopt);
    ASSERT_FALSE(r) << not_object;
    EXPECT_EQ(r.error().code, "body_invalid");
    EXPECT_EQ(r.error().message, "The request must be a JSON object");
    EXPECT_FALSE(r.error().details);
  }

  auto malformed = body({std::nullopt, std::nullopt, true}, std::string("{"));
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().code, "json_input_invalid");
  EXPECT_EQ(malformed.error().detail("source")->as_string(), "stdin");
  auto unreadable = body({std::nullopt, std::filesystem::path("/nonexistent/body.json"), false},
                         std::nullopt);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().code, "json_input_read_failed");
  EXPECT_EQ(unreadable.error().exit_kind, ExitKind::kInput);
}

// A runtime over a temporary state directory, with the session as the test sets it.
struct OwnerFixture {
  test_support::TempDir dir;
  testing::FakeSystem sys;
  runtime::Runtime rt{*state::StateStore::load(sys, dir.path()), sys};

  void select(state::SessionTargetState target) {
    rt.session = "s1";
    rt.cli_session = runtime::ResolvedCliSession{"org-id", "instance-id", "branch-id", target, {}};
  }
};

std::string owner(const runtime::Runtime& rt, std::string scope, std::optional<std::string> org = {},
                  std::optional<std::string> project = {}, std::optional<std::string> instance = {}) {
  auto path = owner_path({std::move(scope), org, project, instance, {}}, rt);
  if (!path) return path.error().code + ": " + path.error().message;
  return *path;
}

TEST(SystemLifecycle, OwnerPathWithoutASession) {
  OwnerFixture f;
  EXPECT_EQ(owner(f.rt, "publisher"), "/api/publishers/velmora/core");
  EXPECT_EQ(owner(f.rt, "publisher", std::nullopt, std::nullopt, "i"),
            "publisher_scope_invalid: The Velmora publisher is not a tenancy owner; omit --org, "
            "--project and --instance");
  EXPECT_EQ(owner(f.rt, "org", "acme", "p", "i"), "/api/orgs/acme/core");
  EXPECT_EQ(owner(f.rt, "project", "a/b", "p q"), "/api/orgs/a%2Fb/projects/p%20q/core");
  EXPECT_EQ(owner(f.rt, "instance", "o", "p", "i"), "/api/orgs/o/projects/p/instances/i/core");
  EXPECT_EQ(owner(f.rt, "org"), "owner_required: Provide --org or an explicitly selected session");
  EXPECT_EQ(owner(f.rt, "project", "o"),
            "owner_required: Provide --project or an explicitly selected session");
  EXPECT_EQ(owner(f.rt, "instance", "o", "p"),
            "owner_required: Provide --instance or an explicitly selected session");
}

TEST(SystemLifecycle, OwnerPathTakesEachMissingKeyFromTheSession) {
  OwnerFixture f;
  f.rt.session = "s1";
  // Named but not resolved: refused even when every key is given.
  EXPECT_EQ(owner(f.rt, "org", "o").substr(0, 22), "cli_session_unresolved");
  EXPECT_EQ(owner(f.rt, "publisher"), "/api/publishers/velmora/core");

  f.select({"so", "sp", "si", std::nullopt});
  EXPECT_EQ(owner(f.rt, "instance"), "/api/orgs/so/projects/sp/instances/si/core");
  EXPECT_EQ(owner(f.rt, "instance", std::nullopt, std::nullopt, "other"),
            "/api/orgs/so/projects/sp/instances/other/core");
  EXPECT_EQ(owner(f.rt, "project", "o2"), "/api/orgs/o2/projects/sp/core");

  f.rt.cli_session->target.reset();
  f.rt.cli_session->space_id = "0190a3f2-1c2b-7d4e-8f60-123456789abc";
  EXPECT_EQ(owner(f.rt, "org", "o").substr(0, 25), "space_session_unsupported");
}

}  // namespace
}  // namespace velmora::system_lifecycle
