/*
 * Unit tests for the system lifecycle helpers, each called directly with its Result checked for a
 * value or for an error's code, message, status, exit kind and details. json_body chooses a body
 * source and accepts only a JSON object. release_path and draft_path validate an identifier before
 * building a percent-encoded path. native_selection checks scope, registration and both
 * fingerprints in that order. revision_request builds a POST that carries the revision and the
 * owner, and publisher refuses any owner scope other than publisher.
 */
#include "system/system_lifecycle.hpp"

#include <gtest/gtest.h>

// The shared helpers of the system family.
namespace velmora::system_lifecycle::system_lifecycle_test {
namespace {

TEST(SystemLifecycle, BodyIsExactlyOneJsonObject) {
  // The first argument reads here as inline text, file path and stdin flag, matching the three
  // flags named in the body_required reason; the second is the stdin text.
  auto empty = args::json_body({std::string("{}"), std::nullopt, false}, std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::write_compact(*empty), "{}");

  // With only the stdin flag set, the supplied stdin text becomes the body and its compact form
  // matches the input.
  auto from_stdin = args::json_body({std::nullopt, std::nullopt, true}, std::string(R"({"k":[1]})"));
  ASSERT_TRUE(from_stdin);
  EXPECT_EQ(json::write_compact(*from_stdin), R"({"k":[1]})");

  // No source is chosen, so stdin text that is present is still ignored and the call fails as a
  // 400 usage error.
  auto missing = args::json_body({}, std::string("{}"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "body_required");
  EXPECT_EQ(missing.error().message, "A JSON request is required");
  EXPECT_EQ(missing.error().status, 400);
  EXPECT_EQ(missing.error().exit_kind, ExitKind::kUsage);
  EXPECT_EQ(missing.error().detail("reason")->as_string(),
            "provide --body-json, --body-file, or --body-stdin");

  // Well-formed JSON that is not an object fails with body_invalid and, unlike body_required,
  // carries no details.
  for (const char* not_object : {"[]", "3", "\"x\"", "null"}) {
    auto r = args::json_body({std::string(not_object), std::nullopt, false}, std::nullopt);
    ASSERT_FALSE(r) << not_object;
    EXPECT_EQ(r.error().code, "body_invalid");
    EXPECT_EQ(r.error().message, "The request must be a JSON object");
    EXPECT_FALSE(r.error().details);
  }

  // A parse failure has its own code, and its details name where the text came from.
  auto malformed = args::json_body({std::nullopt, std::nullopt, true}, std::string("{"));
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().code, "json_input_invalid");
  EXPECT_EQ(malformed.error().detail("source")->as_string(), "stdin");
  // A file that cannot be read is reported as an input error (kInput), not a usage error.
  auto unreadable = args::json_body({std::nullopt, std::filesystem::path("/nonexistent/body.json"), false},
                         std::nullopt);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().code, "json_input_read_failed");
  EXPECT_EQ(unreadable.error().exit_kind, ExitKind::kInput);
}

TEST(SystemLifecycle, ReleaseFingerprints) {
  // Sixty-four lowercase hex digits. In the table below only "sha256:" followed by exactly these
  // digits passes; uppercase digits, an uppercase prefix, 63 or 65 digits, a non-hex character,
  // another algorithm and the empty string all fail.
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
      // The prefix and a slash go in front, and the colon is percent-encoded as %3A.
      EXPECT_EQ(*path, "bundles/sha256%3A" + hex);
    } else {
      EXPECT_EQ(path.error().code, "release_fingerprint_invalid");
      EXPECT_EQ(path.error().message, "Provide the exact sha256: fingerprint");
      EXPECT_EQ(path.error().exit_kind, ExitKind::kUsage);
    }
  }
}

// Draft ids are accepted with or without hyphens and their case is kept. Braces are accepted but
// encoded as %7B and %7D. A 35-digit id, a traversal and the empty string are refused.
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
    // Success and failure fold into one string, so one table column can hold either a path or an
    // error code.
    EXPECT_EQ(path ? *path : path.error().code, expected) << id;
  }
}

// The order shows in the results: scope is checked first, so a project line with every other field
// empty reports the scope error. Registration must be 1 to 128 characters from letters, digits and
// "-.:_". Release and revision fingerprints are checked after it.
TEST(SystemLifecycle, NativeSelectionChecksInOrder) {
  const std::string fp = "sha256:" + std::string(64, 'a');
  auto check = [&](std::string scope, std::string registration, std::string release,
                   std::string revision) {
    // Fields in order: registration, release, revision, then owner arguments whose first field is
    // the scope.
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

TEST(SystemLifecycle, RevisionRequestAndPublisherScope) {
  const std::string id = "0190a3f2-1c2b-7d4e-8f60-123456789abc";
  // The arguments are the draft id with owner scope "instance" and org "o", then revision 0. The
  // action word becomes the last path segment.
  auto r = revision_request({{id, {"instance", std::string("o"), {}, {}, {}}}, 0}, "abandon");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->request.method, http::Method::kPost);
  EXPECT_EQ(r->request.path, "drafts/" + id + "/abandon");
  // The revision is sent even when it is zero.
  EXPECT_EQ(r->request.body->compact(), R"({"revision":0})");
  EXPECT_EQ(r->owner.owner_scope, "instance");
  EXPECT_EQ(r->owner.org, "o");
  // An invalid draft id is reported as draft_id_invalid whatever the action.
  EXPECT_EQ(revision_request({{"nope", {}}, 1}, "verify").error().code, "draft_id_invalid");

  // Only the scope field is set here; a default-constructed owner is refused with guidance that
  // points to branch services.
  EXPECT_TRUE(publisher({"publisher", {}, {}, {}, {}}));
  auto refused = publisher({});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "publisher_scope_required");
  EXPECT_EQ(refused.error().message,
            "Native authoring uses --owner-scope publisher; inspect installed branch "
            "implementations through branch services");
}

}  // namespace
}  // namespace velmora::system_lifecycle::system_lifecycle_test
