/*
 * Tests three parts of the auth connect revision code. `version` parses a plain three-part number,
 * compares versions part by part and refuses any other form with one message.
 * `preserve_record_ids` rewrites a successor bundle so its owned records take their ids from the
 * predecessor. `auth_connect_plan::readable_releases` renders the release of each entry as a list.
 */
#include "branch/auth/connect/auth_connect_revision.hpp"

#include <gtest/gtest.h>

#include "branch/auth/connect/auth_connect_plan.hpp"

// Successor versions, the owned record ids a successor keeps, and the release list header.
namespace velmora::auth_connect_revision::auth_connect_revision_test {
namespace {

TEST(ConnectRevision, StableThreePartVersions) {
  EXPECT_EQ(*version("1.0.10"), (Version{1, 0, 10}));
  EXPECT_EQ(*version("+2.0.0"), (Version{2, 0, 0}));
  // The largest 64-bit unsigned value is accepted as a part, while one more than it is refused
  // below, so each part must fit in a uint64.
  EXPECT_EQ(*version("18446744073709551615.0.0"), (Version{UINT64_MAX, 0, 0}));
  // Parts compare as numbers, not text: 10 > 9 in the last part, although the string "10" sorts
  // before "9".
  EXPECT_GT(*version("1.0.10"), *version("1.0.9"));
  EXPECT_GT(*version("2.0.0"), *version("1.9.9"));
  // Every refused form gets the same message: two or four parts, an empty part, a prefix, a minus
  // sign, outer spaces, a non-digit, overflow, and a part that is only a plus sign, even though a
  // leading plus on a number is accepted above.
  for (const char* bad : {"1.0", "1.0.0.1", "1..0", "v1.0.0", "1.0.-1", " 1.0.0", "1.0.0 ", "", "1.0.x",
                          "18446744073709551616.0.0", "1.0.+"}) {
    auto refused = version(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message, "Use a stable three-part numeric version, for example 1.0.1.");
  }
}

TEST(ConnectRevision, OwnedRecordIdsComeFromThePredecessor) {
  json::Value predecessor = *json::parse(R"({"bundle":{"datasets":{"website":{"records":{
      "application":{"values":{"id":"old-app","name":"x"}},
      "origin":{"values":{"id":"old-origin","application_id":"old-app"}}}}}}})");
  json::Value successor = *json::parse(R"({"bundle":{"datasets":{"website":{"records":{
      "application":{"values":{"id":"new-app","name":"y"}},
      "origin":{"values":{"id":"new-origin","application_id":"new-app"}}}}}}})");
  // The successor keeps its own "name" of y but takes the ids old-app and old-origin, and its
  // origin's application_id is also rewritten to old-app.
  ASSERT_TRUE(preserve_record_ids(successor, predecessor));
  EXPECT_EQ(json::write_compact(*json::pointer(successor, "/bundle/datasets/website/records")),
            R"({"application":{"values":{"id":"old-app","name":"y"}},)"
            R"("origin":{"values":{"application_id":"old-app","id":"old-origin"}}})");

  json::Value without_origin = *json::parse(R"({"bundle":{"datasets":{"website":{"records":{
      "application":{"values":{"id":"old-app"}}}}}}})");
  // The successor holds an origin record that this predecessor lacks, so ownership cannot be
  // rebuilt and the whole call fails.
  auto refused = preserve_record_ids(successor, without_origin);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Original owned record identity is missing; cannot reconstruct ownership.");

  json::Value reused = *json::parse(R"({"bundle":{"datasets":{}}})");
  // A successor with no records has nothing to match, so the same predecessor that refused above
  // is accepted and the bundle comes back unchanged.
  EXPECT_TRUE(preserve_record_ids(reused, without_origin));
  EXPECT_EQ(json::write_compact(reused), R"({"bundle":{"datasets":{}}})");
}

TEST(ConnectRevision, ARecordKeyWithPointerCharactersReadsItsOwnPredecessorRecord) {
  // Decoys sit where an unescaped key would lead: "a/b" read as a → b, "x~1y" as "x/y".
  json::Value predecessor = *json::parse(R"({"bundle":{"datasets":{"website":{"records":{
      "a/b":{"values":{"id":"slash"}},"a":{"b":{"values":{"id":"decoy"}}},
      "x~1y":{"values":{"id":"tilde-one"}},"x/y":{"values":{"id":"decoy"}},
      "~":{"values":{"id":"tilde"}}}}}}})");
  json::Value successor = *json::parse(R"({"bundle":{"datasets":{"website":{"records":{
      "a/b":{"values":{"id":"new"}},"x~1y":{"values":{"id":"new"}},"~":{"values":{"id":"new"}}}}}}})");
  // Each successor key is looked up as one literal member name, so every id comes from the record
  // under the same key and never from a decoy.
  ASSERT_TRUE(preserve_record_ids(successor, predecessor));
  EXPECT_EQ(json::write_compact(*json::pointer(successor, "/bundle/datasets/website/records")),
            R"({"a/b":{"values":{"id":"slash"}},"x~1y":{"values":{"id":"tilde-one"}},"~":{"values":{"id":"tilde"}}})");

  // A predecessor holding only the decoy has no identity for the key.
  json::Value decoy_only = *json::parse(R"({"bundle":{"datasets":{"website":{"records":{
      "a":{"b":{"values":{"id":"decoy"}}}}}}}})");
  json::Value slash = *json::parse(R"({"bundle":{"datasets":{"website":{"records":{
      "a/b":{"values":{"id":"new"}}}}}}})");
  // The only way to reach an id for "a/b" here is to split the key at the slash, which the lookup
  // does not do, so the call is refused.
  auto refused = preserve_record_ids(slash, decoy_only);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Original owned record identity is missing; cannot reconstruct ownership.");
}

TEST(ConnectRevision, ReadableReleaseListInKeyOrder) {
  // The list follows key order, with "auth" before "domain_0" before "domain_1". An entry with no
  // release contributes null, and an empty object yields an empty list.
  EXPECT_EQ(auth_connect_plan::readable_releases(*json::parse(
                R"({"domain_0":{"release":"sha256:b"},"auth":{"release":"sha256:a"},"domain_1":{}})")),
            R"(["sha256:a","sha256:b",null])");
  EXPECT_EQ(auth_connect_plan::readable_releases(json::Value::object()), "[]");
}

}  // namespace
}  // namespace velmora::auth_connect_revision::auth_connect_revision_test
