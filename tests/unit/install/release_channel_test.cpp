/*
 * Checks how a channel answer is decoded by ChannelManifest::parse, which error code and detail
 * key each malformed answer yields, how ReleaseManifest::artifact_for_target picks an artifact,
 * and how current_release_status decides whether the executable on disk is current. The status
 * tests share a fixture with a fake executable, an artifact whose digest matches its bytes, and an
 * install record that agrees with both. Each test then changes one fact and reads
 * update_available, current_version or install_health.
 */
#include "install/release_channel.hpp"

#include <gtest/gtest.h>

#include "support/fake_release.hpp"
#include "support/json_text.hpp"
#include "unit/install/install_fixture.hpp"

namespace velmora::release_channel::release_channel_test {
namespace {

using testing::parse_json;

namespace fs = std::filesystem;

// The data member of a channel answer, with `release` members replaced by `edit`.
std::string manifest_with(std::string_view channel_schema, std::string_view release_body) {
  // The schema text is spliced in between quotes with no escaping, so callers pass plain text. The
  // "extra" member is always present, and the accepted case below shows that parse ignores unknown
  // members.
  return std::string(R"({"manifest":{"schema":")") + std::string(channel_schema) +
         R"(","channel":"stable","extra":1,"release":)" + std::string(release_body) + "}}";
}

// A complete artifact that also carries an unknown member. The accepted case reads back its
// byte_size of 10, so the unknown member is tolerated at artifact level too.
const char* kArtifact =
    R"({"target":"t1","file_name":"velmora","artifact_path":"p","byte_size":10,"sha256_hex":"ab","unknown":[]})";

TEST(ChannelManifestParse, DecodesAndChecksBothSchemas) {
  std::string release = std::string(R"({"schema":"velmora.cli.release_manifest.v1","version":"1",)") +
                        R"("published_at":null,"artifacts":[)" + kArtifact + "]}";
  // The only case that must be accepted: published_at is JSON null, and the artifact has no
  // content_type, signature, metadata or provenance.
  auto ok = ChannelManifest::parse(parse_json(manifest_with(kChannelSchema, release)));
  ASSERT_TRUE(ok) << ok.error().code;
  EXPECT_FALSE(ok->release.published_at);
  const ReleaseArtifact& a = ok->release.artifacts.at(0);
  EXPECT_EQ(a.byte_size, 10u);
  EXPECT_FALSE(a.content_type);
  EXPECT_TRUE(a.signature.is_null());
  // The compact writer emits the keys sorted. Members that were absent from the input come back as
  // explicit nulls, so to_json gives the full key set here.
  EXPECT_EQ(json::write_compact(a.to_json()),
            R"({"artifact_path":"p","byte_size":10,"content_type":null,"file_name":"velmora",)"
            R"("metadata":null,"provenance":null,"sha256_hex":"ab","signature":null,"target":"t1"})");

  struct Case {
    std::string data;
    const char* code;
    const char* detail;
  };
  // Wraps a single artifact in an otherwise valid manifest, so each case below differs only in the
  // member text it supplies. byte_size is present only when that text includes it.
  auto with_artifact = [](std::string_view member) {
    std::string a = std::string(R"({"target":"t","file_name":"f","artifact_path":"p","sha256_hex":"s",)") +
                    std::string(member) + "}";
    return manifest_with(kChannelSchema, std::string(R"({"schema":"velmora.cli.release_manifest.v1",)"
                                                     R"("version":"1","artifacts":[)") + a + "]}");
  };
  // Each case gives an input, its expected code, and one detail key that must exist. Here "field"
  // goes with answers that are not the expected object, "reason" with decode faults and "schema"
  // with unsupported schema values. The byte_size cases reject a negative, a fraction, an
  // exponent, a string and 18446744073709551616, which is 2^64 and one past the largest 64-bit
  // unsigned value.
  const Case cases[] = {
      {"null", "update_manifest_response_invalid", "field"},
      {"[]", "update_manifest_response_invalid", "field"},
      {R"({"other":1})", "update_manifest_response_invalid", "field"},
      {R"({"manifest":null})", "update_manifest_response_invalid", "reason"},
      // The decode fault wins over a wrong schema.
      {manifest_with("wrong", R"({"schema":"velmora.cli.release_manifest.v1","artifacts":[]})"),
       "update_manifest_response_invalid", "reason"},
      {manifest_with("wrong", R"({"schema":"wrong","version":"1","artifacts":[]})"),
       "update_manifest_schema_unsupported", "schema"},
      {manifest_with(kChannelSchema, R"({"schema":"wrong","version":"1","artifacts":[]})"),
       "update_release_schema_unsupported", "schema"},
      {with_artifact(R"("byte_size":-1)"), "update_manifest_response_invalid", "reason"},
      {with_artifact(R"("byte_size":1.5)"), "update_manifest_response_invalid", "reason"},
      {with_artifact(R"("byte_size":1e3)"), "update_manifest_response_invalid", "reason"},
      {with_artifact(R"("byte_size":"10")"), "update_manifest_response_invalid", "reason"},
      {with_artifact(R"("byte_size":18446744073709551616)"), "update_manifest_response_invalid", "reason"},
      {with_artifact(R"("byte_size":1,"content_type":5)"), "update_manifest_response_invalid", "reason"},
  };
  for (const Case& c : cases) {
    auto r = ChannelManifest::parse(parse_json(c.data));
    ASSERT_FALSE(r) << c.data;
    EXPECT_EQ(r.error().code, c.code) << c.data;
    // Only the presence of the detail key is checked, not its value.
    EXPECT_TRUE(r.error().detail(c.detail)) << c.data;
  }
}

// Lookup is by exact, case-sensitive text, so "A" misses "a". On a miss, the error lists every
// target in manifest order with duplicates kept, and an empty list when there are no artifacts.
TEST(ArtifactForTarget, FirstExactMatchElseTheTargetsThereAre) {
  ReleaseManifest m;
  // Two artifacts share target "a", so the result, file_name "1", shows that the first one wins.
  m.artifacts = {{.target = "a", .file_name = "1"}, {.target = "b"}, {.target = "a", .file_name = "2"}};
  EXPECT_EQ((*m.artifact_for_target("a"))->file_name, "1");
  auto missing = m.artifact_for_target("A");
  ASSERT_FALSE(missing);
  EXPECT_EQ(json::write_compact(*missing.error().detail("available_targets")), R"(["a","b","a"])");
  m.artifacts.clear();
  EXPECT_EQ(json::write_compact(*m.artifact_for_target("a").error().detail("available_targets")), "[]");
}

class ReleaseStatusTest : public install_test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // A fake installed executable whose bytes are "bytes".
    exe = dir / "bin" / "velmora";
    write(exe, "bytes");
    // Mode 0755 makes the file executable. The unmanaged test later drops it to 0644 to make the
    // install unhealthy.
    fs::permissions(exe, fs::perms(0755));
    manifest.release.version = "0.2.0";
    artifact.artifact_path = "releases/0.2.0";
    // The artifact digest equals the digest of the file's bytes until a test rewrites the file.
    artifact.sha256_hex = testing::sha256_hex("bytes");
    // An install record that agrees with the manifest version, the target "t", the digest, the
    // artifact path and the install path, so a status built from the untouched fixture reports no
    // update.
    record = install_metadata::InstallMetadata::make({.version = "0.2.0",
                                                      .target = "t",
                                                      .sha256_hex = artifact.sha256_hex,
                                                      .artifact_path = artifact.artifact_path,
                                                      .install_path = exe.string()});
  }
  ReleaseStatus status(const fs::path& path, const install_metadata::InstallMetadata* m) {
    // The target is fixed at "t" to match the record, so only the path and the record vary between
    // calls.
    return current_release_status(manifest, artifact, "t", path, m);
  }
  fs::path exe;
  ChannelManifest manifest;
  ReleaseArtifact artifact;
  install_metadata::InstallMetadata record;
};

TEST_F(ReleaseStatusTest, AManagedInstallIsCurrentOnlyWhenEveryRecordedFactAgrees) {
  EXPECT_FALSE(status(exe, &record).update_available);
  EXPECT_EQ(status(exe, &record).current_version, "0.2.0");
  // A path spelled with a doubled slash and a "." still counts as the same file, so paths are not
  // compared as plain strings.
  EXPECT_FALSE(status(dir / "bin//./velmora", &record).update_available);  // same file
  fs::create_symlink(exe, dir / "link");
  // A symlink to the executable resolves to the managed file.
  EXPECT_TRUE(status(dir / "link", &record).install_health.managed);

  // Each edit works on a copy, so the fixture record stays unchanged for the calls that follow.
  auto changed = [&](auto edit) {
    install_metadata::InstallMetadata m = record;
    edit(m);
    return status(exe, &m);
  };
  EXPECT_TRUE(changed([](auto& m) { m.artifact_path = "other"; }).update_available);
  EXPECT_TRUE(changed([](auto& m) { m.target = "u"; }).update_available);
  // Another installer's record does not count: the file is judged as this build's own.
  auto foreign = changed([](auto& m) { m.managed_by = "brew"; });
  // With the foreign record ignored, the version reported is "0.1.0" instead of the record's
  // "0.2.0". Since that differs from the manifest's 0.2.0, an update is offered.
  EXPECT_EQ(foreign.current_version, "0.1.0");
  EXPECT_FALSE(foreign.install_health.managed);
  EXPECT_TRUE(foreign.update_available);

  // New bytes no longer match the recorded digest. The status turns to digest_mismatch and an
  // update is offered even though the versions agree.
  write(exe, "altered");
  EXPECT_EQ(status(exe, &record).install_health.status, "digest_mismatch");
  EXPECT_TRUE(status(exe, &record).update_available);
}

TEST_F(ReleaseStatusTest, AnUnmanagedInstallIsCurrentWhenHealthyAndOfThisVersion) {
  manifest.release.version = "0.1.0";
  EXPECT_FALSE(status(exe, nullptr).update_available);
  // The versions are compared as exact text: "v0.1.0" does not equal "0.1.0", so an update is
  // offered.
  manifest.release.version = "v0.1.0";
  EXPECT_TRUE(status(exe, nullptr).update_available);
  manifest.release.version = "0.1.0";
  // Removing the execute bits makes the install unhealthy, which offers an update even though the
  // version matches.
  fs::permissions(exe, fs::perms(0644));
  EXPECT_TRUE(status(exe, nullptr).update_available);
  // With no path given, nothing on disk is looked at and the health status is "not_inspected".
  EXPECT_EQ(current_release_status(manifest, artifact, "t", std::nullopt, nullptr).install_health.status,
            "not_inspected");
}

}  // namespace
}  // namespace velmora::release_channel::release_channel_test
