/*
 * Tests for the Core grant cache key, decoding of cached grant records and the principal
 * projection taken from a grant. CoreHome provides a platform, a home with a "prod" credential and
 * a runtime built from command words. The cache key is the hex SHA-256 of a compact JSON array of
 * a version tag, the profile, the base URL, the session or null, the admission body and the stored
 * token. decode accepts only records with enough time left and the members it needs.
 * principal_projection pulls claims and target identity into one object.
 */
#include "net/core_grant.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/crypto.hpp"
#include "support/core_platform.hpp"

namespace velmora::core_grant_test {
namespace {

using testing::CoreHome;
using testing::CoreIds;

// Builds an admission body with channels ["sql"], the given lane and optional limits parsed from
// text. Passing "null" sets an explicit null member, which is different from leaving limits out.
json::Value admission(std::string_view lane, std::optional<std::string> limits = std::nullopt) {
  json::Object body{{"channels", json::Value(json::Array{"sql"})}, {"lane", lane}};
  if (limits) body["limits"] = *json::parse(*limits);
  return json::Value(std::move(body));
}

TEST(CoreGrant, CacheKeyDigestsTheKeyArray) {
  CoreHome core;
  auto rt = core.runtime();
  // The default runtime has session s1 on profile prod, as the expected digest text shows.
  auto key = core_grant::cache_key(rt, admission("read"));
  ASSERT_TRUE(key.has_value());
  // The expected key is recomputed from the exact array text, so any change in member order or
  // formatting changes the key.
  std::string text = R"(["core_grant_v1","prod",")" + core.platform.base_url() +
                     R"(","s1",{"channels":["sql"],"lane":"read"},"tok-secret"])";
  EXPECT_EQ(*key, crypto::to_hex(*crypto::sha256(text)));

  // With no command words there is no session, and null takes its place in the array.
  auto no_session = core.runtime({});
  text = R"(["core_grant_v1","prod",")" + core.platform.base_url() +
         R"(",null,{"channels":["sql"],"lane":"read"},"tok-secret"])";
  EXPECT_EQ(*core_grant::cache_key(no_session, admission("read")), crypto::to_hex(*crypto::sha256(text)));
}

TEST(CoreGrant, CacheKeyDiffersWithEverythingAGrantDependsOn) {
  CoreHome core;
  core.home.store_credential("dev", core.platform.base_url(), CoreIds::kCliToken);
  // Builds a fresh runtime from the words on each call, so no state carries between keys except
  // what the home stores.
  auto key_of = [&](std::vector<std::string> words, const json::Value& body) {
    auto rt = core.runtime(std::move(words));
    return *core_grant::cache_key(rt, body);
  };
  const std::string base = key_of({"--session", "s1"}, admission("read"));
  // The same inputs give the same key.
  EXPECT_EQ(key_of({"--session", "s1"}, admission("read")), base);
  struct Case {
    const char* what;
    std::vector<std::string> words;
    json::Value body;
  };
  // Each case changes one input from the base. A null limits member and a trailing slash on the
  // base URL must each give a key of their own.
  const Case cases[] = {
      {"session", {"--session", "s2"}, admission("read")},
      {"no session", {}, admission("read")},
      {"profile", {"--session", "s1", "--profile", "dev"}, admission("read")},
      {"lane", {"--session", "s1"}, admission("write")},
      {"limits", {"--session", "s1"}, admission("read", R"({"max_rows":1})")},
      {"null limits", {"--session", "s1"}, admission("read", "null")},
      // Last: an explicit base URL is stored for the profile.
      {"base URL", {"--session", "s1", "--base-url", core.platform.base_url() + "/"}, admission("read")},
  };
  std::set<std::string> keys{base};
  for (const auto& c : cases) {
    auto key = key_of(c.words, c.body);
    EXPECT_NE(key, base) << c.what;
    keys.insert(key);
  }
  // The set size equals the case count plus one only if every key differs from every other, not
  // just from the base.
  EXPECT_EQ(keys.size(), std::size(cases) + 1);
  // A new sign-in token gives another key (storing it also restores the base URL).
  core.home.store_credential("prod", core.platform.base_url(), "tok-other");
  EXPECT_NE(key_of({"--session", "s1"}, admission("read")), base);
}

TEST(CoreGrant, CacheKeyNeedsAStoredCredential) {
  CoreHome core;  // signed in on "prod" only
  // Profile "nobody" has no stored credential, so no key can be made.
  auto rt = core.runtime({"--profile", "nobody", "--session", "s1"});
  auto key = core_grant::cache_key(rt, admission("read"));
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error().code, "auth_required");
}

TEST(CoreGrant, DecodeTakesOnlyUsableRecords) {
  CoreHome core;
  const std::int64_t now = core.now();
  // Builds a grant record expiring 31 s from now, optionally with the first occurrence of from
  // replaced by to.
  auto record = [&](std::string_view from = "", std::string_view to = "") {
    std::string text = core.grant_record("grant-tok-1", now + 31);
    if (!from.empty()) text.replace(text.find(from), from.size(), to);
    return *json::parse(text);
  };
  auto grant = core_grant::decode(record(), "key-1", now);
  ASSERT_TRUE(grant.has_value());
  EXPECT_EQ(grant->cache_key, "key-1");
  EXPECT_EQ(grant->branch_id, CoreIds::kBranch);
  // The decoded base URL gains a trailing slash.
  EXPECT_EQ(grant->base_url, core.platform.base_url() + "/");
  EXPECT_EQ(grant->token.expose(), "grant-tok-1");
  ASSERT_TRUE(grant->identity.has_value());
  EXPECT_EQ(grant->identity->lineage_id, CoreIds::kLineage);
  EXPECT_TRUE(grant->projection.has_value());

  // At now + 1 only 30 s remain and the record is refused, while 31 s at now is accepted, so
  // decode needs more than 30 s left.
  EXPECT_FALSE(core_grant::decode(record(), "k", now + 1));  // 30 s left
  const std::string expires = "\"expires_at\":" + std::to_string(now + 31);
  // Each edit breaks one requirement: an expiry written as a float, one too large for an integer,
  // a null expiry, a null token, a renamed base_url, or a branch_id other than the expected one.
  const std::pair<std::string, std::string> refused[] = {
      {expires, "\"expires_at\":1e12"},
      {expires, "\"expires_at\":99999999999999999999"},
      {expires, "\"expires_at\":null"},
      {"\"token\":\"grant-tok-1\"", "\"token\":null"},
      {"\"base_url\"", "\"base_uri\""},
      {std::string("\"branch_id\":\"") + CoreIds::kBranch + "\",\"lineage", "\"branch_id\":\"b\",\"lineage"},
  };
  for (const auto& [from, to] : refused) EXPECT_FALSE(core_grant::decode(record(from, to), "k", now)) << to;

  // An identity that is not canonical leaves the grant without identity.
  std::string upper = std::string(CoreIds::kIncarnation);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto odd = core_grant::decode(record(CoreIds::kIncarnation, upper), "k", now);
  ASSERT_TRUE(odd.has_value());
  EXPECT_FALSE(odd->identity.has_value());
}

TEST(CoreGrant, PrincipalProjection) {
  CoreHome core;
  auto record = *json::parse(core.grant_record("grant-tok-1", core.now() + 600));
  auto projection = core_grant::principal_projection(record);
  ASSERT_TRUE(projection.has_value());
  // The expected identity object, with its four ids in sorted key order.
  const std::string identity = std::string(R"({"branch_id":")") + CoreIds::kBranch +
                               R"(","incarnation_id":")" + CoreIds::kIncarnation + R"(","instance_id":")" +
                               CoreIds::kInstance + R"(","lineage_id":")" + CoreIds::kLineage + R"("})";
  EXPECT_EQ(json::write_compact(*projection),
            std::string(R"({"actor_id":")") + CoreIds::kActor +
                R"(","permission_version":2,"policy_revision":0,"target":{"branch_key":"b",)" +
                R"("endpoint_generation":3,"endpoint_id":"ep-1","endpoint_key":"core","identity":)" +
                identity + R"(},"token_version":1})");

  // Copies the record, walks all but the last path name with find, and erases the last name from
  // the object reached. It assumes every intermediate member exists.
  auto without = [&](std::initializer_list<std::string_view> path) {
    json::Value r = record;
    std::vector<json::Value*> chain{&r};
    for (std::size_t i = 0; i + 1 < path.size(); ++i) chain.push_back(chain.back()->find(*(path.begin() + i)));
    chain.back()->erase(*(path.end() - 1));
    return core_grant::principal_projection(r);
  };
  EXPECT_FALSE(without({"claims"}));
  EXPECT_FALSE(without({"claims", "actor_id"}));
  EXPECT_FALSE(without({"claims", "token_version"}));
  EXPECT_FALSE(without({"claims", "policy_revision"}));
  EXPECT_FALSE(without({"target", "endpoint_generation"}));
  EXPECT_FALSE(without({"target", "identity", "lineage_id"}));
  // permission_version must be a positive integer; 0, -1, 1.5 and the string "2" are each refused.
  for (const char* value : {"0", "-1", "1.5", "\"2\""}) {
    json::Value r = record;
    r.find("claims")->set("permission_version", *json::parse(value));
    EXPECT_FALSE(core_grant::principal_projection(r)) << value;
  }
}

}  // namespace
}  // namespace velmora::core_grant_test
