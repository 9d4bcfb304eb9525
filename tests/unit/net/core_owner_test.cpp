/*
 * Tests owner_path, which builds the API path for the owner of a Core at a given scope from
 * explicit keys or the selected CLI session. They also test readable_headers, which packs release
 * fingerprints into one request header. The owner helper folds an error into "code: message", so
 * each expectation is one string comparison. OwnerFixture's select sets a resolved branch session
 * whose target supplies keys the caller leaves out.
 */
#include "net/core_owner.hpp"

#include <gtest/gtest.h>

#include "support/fake_system.hpp"
#include "support/temp_dir.hpp"

// The owner of a Core's systems: its path and the readable releases sent with a request.
namespace velmora::core_owner::core_owner_test {
namespace {

// A runtime over a temporary state directory, with the session as the test sets it.
struct OwnerFixture {
  test_support::TempDir dir;
  testing::FakeSystem sys;
  // Declared after dir and sys, so both are constructed before the runtime that uses them. The
  // load result is dereferenced without a check.
  runtime::Runtime rt{*state::StateStore::load(sys, dir.path()), sys};

  // Names session "s1" and resolves it to a branch session with the given target and no space id.
  void select(state::SessionTargetState target) {
    rt.session = "s1";
    rt.cli_session = runtime::ResolvedCliSession{"org-id", "instance-id", "branch-id", target, {}};
  }
};

std::string owner(const runtime::Runtime& rt, std::string scope, std::optional<std::string> org = {},
                  std::optional<std::string> project = {}, std::optional<std::string> instance = {}) {
  // The trailing member of the owner request is left empty in every call here.
  auto path = owner_path({std::move(scope), org, project, instance, {}}, rt);
  if (!path) return path.error().code + ": " + path.error().message;
  return *path;
}

TEST(CoreOwner, OwnerPathWithoutASession) {
  OwnerFixture f;
  // The publisher path is fixed. Supplying any of org, project or instance at publisher scope is
  // refused.
  EXPECT_EQ(owner(f.rt, "publisher"), "/api/publishers/velmora/core");
  EXPECT_EQ(owner(f.rt, "publisher", std::nullopt, std::nullopt, "i"),
            "publisher_scope_invalid: The Velmora publisher is not a tenancy owner; omit --org, "
            "--project and --instance");
  EXPECT_EQ(owner(f.rt, "org", "acme", "p", "i"), "/api/orgs/acme/core");
  // Keys are percent-encoded in the path: "/" becomes %2F and a space becomes %20. Keys below the
  // scope, such as p and i for org, are ignored.
  EXPECT_EQ(owner(f.rt, "project", "a/b", "p q"), "/api/orgs/a%2Fb/projects/p%20q/core");
  EXPECT_EQ(owner(f.rt, "instance", "o", "p", "i"), "/api/orgs/o/projects/p/instances/i/core");
  EXPECT_EQ(owner(f.rt, "org"), "owner_required: Provide --org or an explicitly selected session");
  EXPECT_EQ(owner(f.rt, "project", "o"),
            "owner_required: Provide --project or an explicitly selected session");
  EXPECT_EQ(owner(f.rt, "instance", "o", "p"),
            "owner_required: Provide --instance or an explicitly selected session");
}

TEST(CoreOwner, OwnerPathTakesEachMissingKeyFromTheSession) {
  OwnerFixture f;
  f.rt.session = "s1";
  // Named but not resolved: refused even when every key is given.
  EXPECT_EQ(owner(f.rt, "org", "o").substr(0, 22), "cli_session_unresolved");
  EXPECT_EQ(owner(f.rt, "publisher"), "/api/publishers/velmora/core");

  f.select({"so", "sp", "si", std::nullopt});
  // Each key missing from the call comes from the session target, and a key given explicitly
  // overrides just that one.
  EXPECT_EQ(owner(f.rt, "instance"), "/api/orgs/so/projects/sp/instances/si/core");
  EXPECT_EQ(owner(f.rt, "instance", std::nullopt, std::nullopt, "other"),
            "/api/orgs/so/projects/sp/instances/other/core");
  EXPECT_EQ(owner(f.rt, "project", "o2"), "/api/orgs/o2/projects/sp/core");

  // A space session with no target cannot supply org keys.
  f.rt.cli_session->target.reset();
  f.rt.cli_session->space_id = "0190a3f2-1c2b-7d4e-8f60-123456789abc";
  EXPECT_EQ(owner(f.rt, "org", "o").substr(0, 25), "space_session_unsupported");
}

TEST(CoreOwner, ReadableReleasesTravelInOneHeader) {
  auto none = readable_headers({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // A valid fingerprint is "sha256:" followed by 64 lowercase hex digits.
  const std::string a = "sha256:" + std::string(64, 'a');
  const std::string b = "sha256:" + std::string(64, 'b');
  auto two = readable_headers({b, a});
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 1u);
  EXPECT_EQ((*two)[0].first, "x-velmora-readable-releases");
  // The value is a JSON array in the order supplied, not sorted.
  EXPECT_EQ((*two)[0].second, "[\"" + b + "\",\"" + a + "\"]");

  // 128 values are accepted and 129 are refused, so 128 is the limit.
  auto most = readable_headers(std::vector<std::string>(128, a));
  ASSERT_TRUE(most);
  EXPECT_EQ(json::parse((*most)[0].second)->size(), 128u);

  // The count is refused before any value is looked at.
  auto too_many = readable_headers(std::vector<std::string>(129, "junk"));
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().code, "release_scope_invalid");
  EXPECT_EQ(too_many.error().message, "At most 128 readable releases may be supplied");

  // One bad value refuses the whole list with its own error code.
  auto bad = readable_headers({a, "sha256:A"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, "release_fingerprint_invalid");
}

}  // namespace
}  // namespace velmora::core_owner::core_owner_test
