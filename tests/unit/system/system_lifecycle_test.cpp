#include "system/system_lifecycle.hpp"

#include <gtest/gtest.h>

#include "support/fake_system.hpp"
#include "support/temp_dir.hpp"

// The shared helpers of the system family.
namespace velmora::system_lifecycle {
namespace {

TEST(SystemLifecycle, BodyIsExactlyOneJsonObject) {
  auto empty = args::json_body({std::string("{}"), std::nullopt, false}, std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::write_compact(*empty), "{}");

  auto from_stdin = args::json_body({std::nullopt, std::nullopt, true}, std::string(R"({"k":[1]})"));
  ASSERT_TRUE(from_stdin);
  EXPECT_EQ(json::write_compact(*from_stdin), R"({"k":[1]})");

  auto missing = args::json_body({}, std::string("{}"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "body_required");
  EXPECT_EQ(missing.error().message, "A JSON request is required");
  EXPECT_EQ(missing.error().status, 400);
  EXPECT_EQ(missing.error().exit_kind, ExitKind::kUsage);
  EXPECT_EQ(missing.error().detail("reason")->as_string(),
            "provide --body-json, --body-file, or --body-stdin");

  for (const char* not_object : {"[]", "3", "\"x\"", "null"}) {
    auto r = args::json_body({std::string(not_object), std::nullopt, false}, std::nullopt);
    ASSERT_FALSE(r) << not_object;
    EXPECT_EQ(r.error().code, "body_invalid");
    EXPECT_EQ(r.error().message, "The request must be a JSON object");
    EXPECT_FALSE(r.error().details);
  }

  auto malformed = args::json_body({std::nullopt, std::nullopt, true}, std::string("{"));
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().code, "json_input_invalid");
  EXPECT_EQ(malformed.error().detail("source")->as_string(), "stdin");
  auto unreadable = args::json_body({std::nullopt, std::filesystem::path("/nonexistent/body.json"), false},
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


TEST(SystemLifecycle, ReleaseFingerprints) {
  const std::string hex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::pair<std::string, bool> table[] = {
      {"sha256:" + hex, true},
      {"sha256:" + upper, false},
      {"SHA256:" + hex, false},
      {"sha256:" + hex.substr(1), false},
      {"sha256:" + hex + "0", false},
      {"sha256:" + hex.substr(1) + "g", false},
      {"sha512:" + hex, false},
      {"", false},
  };
  for (const auto& [text, ok] : table) {
    auto path = release_path("bundles", text);
    EXPECT_EQ(path.has_value(), ok) << text;
    if (ok) {
      EXPECT_EQ(*path, "bundles/sha256%3A" + hex);
    } else {
      EXPECT_EQ(path.error().code, "release_fingerprint_invalid");
      EXPECT_EQ(path.error().message, "Provide the exact sha256: fingerprint");
      EXPECT_EQ(path.error().exit_kind, ExitKind::kUsage);
    }
  }
}

TEST(SystemLifecycle, DraftIdsAreUuidsKeptAsTyped) {
  const std::pair<std::string, std::string> table[] = {
      {"0190A3F2-1C2B-7D4E-8F60-123456789ABC", "drafts/0190A3F2-1C2B-7D4E-8F60-123456789ABC"},
      {"0190a3f21c2b7d4e8f60123456789abc", "drafts/0190a3f21c2b7d4e8f60123456789abc"},
      {"{0190a3f2-1c2b-7d4e-8f60-123456789abc}", "drafts/%7B0190a3f2-1c2b-7d4e-8f60-123456789abc%7D"},
      {"0190a3f2-1c2b-7d4e-8f60-123456789ab", "draft_id_invalid"},
      {"../x", "draft_id_invalid"},
      {"", "draft_id_invalid"},
  };
  for (const auto& [id, expected] : table) {
    auto path = draft_path(id);
    EXPECT_EQ(path ? *path : path.error().code, expected) << id;
  }
}

TEST(SystemLifecycle, NativeSelectionChecksInOrder) {
  const std::string fp = "sha256:" + std::string(64, 'a');
  auto check = [&](std::string scope, std::string registration, std::string release,
                   std::string revision) {
    system_args::NativeReleaseArgs a{std::move(registration), std::move(release),
                                     std::move(revision), {std::move(scope), {}, {}, {}, {}}};
    auto r = native_selection(a);
    return r ? std::string("ok") : r.error().code;
  };
  EXPECT_EQ(check("publisher", std::string(128, 'r'), fp, fp), "ok");
  EXPECT_EQ(check("publisher", "Az09-.:_", fp, fp), "ok");
  EXPECT_EQ(check("project", "", "", ""), "publisher_scope_required");
  EXPECT_EQ(check("publisher", std::string(129, 'r'), fp, fp), "native_registration_invalid");
  EXPECT_EQ(check("publisher", "", fp, fp), "native_registration_invalid");
  EXPECT_EQ(check("publisher", "a/b", fp, fp), "native_registration_invalid");
  EXPECT_EQ(check("publisher", "a b", fp, fp), "native_registration_invalid");
  EXPECT_EQ(check("publisher", "reg", "x", fp), "release_fingerprint_invalid");
  EXPECT_EQ(check("publisher", "reg", fp, "x"), "release_fingerprint_invalid");
}

TEST(SystemLifecycle, ReadableReleasesTravelInOneHeader) {
  auto none = readable_headers({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  const std::string a = "sha256:" + std::string(64, 'a');
  const std::string b = "sha256:" + std::string(64, 'b');
  auto two = readable_headers({b, a});
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 1u);
  EXPECT_EQ((*two)[0].first, "x-velmora-readable-releases");
  EXPECT_EQ((*two)[0].second, "[\"" + b + "\",\"" + a + "\"]");

  auto most = readable_headers(std::vector<std::string>(128, a));
  ASSERT_TRUE(most);
  EXPECT_EQ(json::parse((*most)[0].second)->size(), 128u);

  // The count is refused before any value is looked at.
  auto too_many = readable_headers(std::vector<std::string>(129, "junk"));
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().code, "release_scope_invalid");
  EXPECT_EQ(too_many.error().message, "At most 128 readable releases may be supplied");

  auto bad = readable_headers({a, "sha256:A"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, "release_fingerprint_invalid");
}

TEST(SystemLifecycle, RevisionRequestAndPublisherScope) {
  const std::string id = "0190a3f2-1c2b-7d4e-8f60-123456789abc";
  auto r = revision_request({{id, {"instance", std::string("o"), {}, {}, {}}}, 0}, "abandon");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->request.method, http::Method::kPost);
  EXPECT_EQ(r->request.path, "drafts/" + id + "/abandon");
  EXPECT_EQ(r->request.body->compact(), R"({"revision":0})");
  EXPECT_EQ(r->owner.owner_scope, "instance");
  EXPECT_EQ(r->owner.org, "o");
  EXPECT_EQ(revision_request({{"nope", {}}, 1}, "verify").error().code, "draft_id_invalid");

  EXPECT_TRUE(publisher({"publisher", {}, {}, {}, {}}));
  auto refused = publisher({});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "publisher_scope_required");
  EXPECT_EQ(refused.error().message,
            "Native authoring uses --owner-scope publisher; inspect installed branch "
            "implementations through branch services");
}

}  // namespace
}  // namespace velmora::system_lifecycle
