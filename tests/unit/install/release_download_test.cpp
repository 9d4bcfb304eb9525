/*
 * Checks the two download checks against a manifest artifact. verify_artifact_headers compares any
 * headers the server sent, and verify_artifact compares the downloaded bytes. artifact_of builds
 * an artifact whose path, size and digest describe the given bytes, so every rejection comes from
 * what a case changes.
 */
#include "install/release_download.hpp"

#include <gtest/gtest.h>

#include "support/fake_release.hpp"

namespace velmora::release_download::release_download_test {
namespace {

release_channel::ReleaseArtifact artifact_of(std::string_view bytes) {
  release_channel::ReleaseArtifact a;
  a.artifact_path = "releases/velmora";
  // byte_size 10 and the digest of "0123456789" are the values the header and body cases are
  // compared against.
  a.byte_size = bytes.size();
  a.sha256_hex = testing::sha256_hex(bytes);
  return a;
}

TEST(ArtifactHeaders, EachPresentHeaderMustAgreeWithTheManifest) {
  const std::string bytes = "0123456789";
  const auto a = artifact_of(bytes);
  std::string upper = a.sha256_hex;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // A null code means the headers must be accepted. When a reason is given, it is compared as
  // exact text.
  struct Case {
    http::HeaderMap headers;
    const char* code;  // nullptr: accepted
    const char* reason = nullptr;
  };
  // The cases cover the following. An empty header map is accepted. Header names match whatever
  // their letter case. A "+10" size is accepted. The digest is compared case-sensitively, so
  // upper-case hex fails. When both size and digest are wrong, the digest is reported. "-10", "
  // 10", "+" and "" are not sizes. Twenty nines exceed 18446744073709551615, the 64-bit maximum. A
  // path header holding bytes that are not UTF-8 is reported as an invalid header rather than as a
  // mismatch.
  const Case cases[] = {
      {{}, nullptr},
      {{{"X-Velmora-Sha256", a.sha256_hex}, {"x-velmora-byte-size", "+10"},
        {"x-velmora-cli-artifact-path", "releases/velmora"}},
       nullptr},
      {{{"x-velmora-sha256", upper}}, "update_artifact_header_sha256_mismatch"},
      // Both wrong: the digest header is reported.
      {{{"x-velmora-byte-size", "11"}, {"x-velmora-sha256", "00"}}, "update_artifact_header_sha256_mismatch"},
      {{{"x-velmora-byte-size", "11"}}, "update_artifact_header_byte_size_mismatch"},
      {{{"x-velmora-byte-size", ""}}, "update_artifact_header_byte_size_invalid",
       "cannot parse integer from empty string"},
      {{{"x-velmora-byte-size", "-10"}}, "update_artifact_header_byte_size_invalid",
       "invalid digit found in string"},
      {{{"x-velmora-byte-size", "1a"}}, "update_artifact_header_byte_size_invalid",
       "invalid digit found in string"},
      {{{"x-velmora-byte-size", "+"}}, "update_artifact_header_byte_size_invalid",
       "invalid digit found in string"},
      {{{"x-velmora-byte-size", " 10"}}, "update_artifact_header_byte_size_invalid",
       "invalid digit found in string"},
      {{{"x-velmora-byte-size", "99999999999999999999"}}, "update_artifact_header_byte_size_invalid",
       "number too large to fit in target type"},
      {{{"x-velmora-cli-artifact-path", "releases/other"}}, "update_artifact_header_path_mismatch"},
      {{{"x-velmora-cli-artifact-path", "releases/\xc3\xa9"}}, "update_artifact_header_invalid",
       "failed to convert header to a str"},
  };
  for (const Case& c : cases) {
    auto r = verify_artifact_headers(c.headers, a);
    if (!c.code) {
      EXPECT_TRUE(r) << r.error().code;
      continue;
    }
    ASSERT_FALSE(r) << c.code;
    EXPECT_EQ(r.error().code, c.code);
    // Every rejected header is classed ExitKind::kRemote.
    EXPECT_EQ(r.error().exit_kind, ExitKind::kRemote);
    if (c.reason) { EXPECT_EQ(r.error().detail("reason")->as_string(), c.reason); }
  }
}

TEST(ArtifactBody, SizeIsCheckedBeforeTheDigest) {
  const std::string bytes = "0123456789";
  const auto a = artifact_of(bytes);
  EXPECT_TRUE(verify_artifact(bytes, a));
  // A body one byte short has the same prefix but a different digest. It is reported as a size
  // mismatch with actual 9, which shows that size is checked first.
  auto shorter = verify_artifact(bytes.substr(1), a);
  EXPECT_EQ(shorter.error().code, "update_artifact_byte_size_mismatch");
  EXPECT_EQ(json::write_compact(*shorter.error().detail("actual")), "9");
  // Same length, last byte changed: the size passes and the digest check fails.
  EXPECT_EQ(verify_artifact("0123456788", a).error().code, "update_artifact_sha256_mismatch");
  auto upper = a;
  std::transform(upper.sha256_hex.begin(), upper.sha256_hex.end(), upper.sha256_hex.begin(), ::toupper);
  // The manifest digest is compared as exact text, so an upper-case copy of the correct digest is
  // refused.
  EXPECT_EQ(verify_artifact(bytes, upper).error().code, "update_artifact_sha256_mismatch");
}

}  // namespace
}  // namespace velmora::release_download::release_download_test
