#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "install/release_channel.hpp"
#include "install/release_trust.hpp"
#include "net/http.hpp"
#include "net/request_context.hpp"

// Fetching a release artifact and proving it genuine before anything reaches the disk: the
// service's integrity headers must agree with the manifest, the bytes must have the
// manifest's size and SHA-256, and they must carry a valid signature of a trusted key.
namespace velmora::release_download {

struct VerifiedDownload {
  std::string bytes;
  std::uint16_t http_status = 0;
  release_trust::VerifiedSignature signature;

  // {"byte_size", "http_status", "sha256_hex", "signature": {"algorithm", "key_id",
  // "verified"}, "verified"}.
  Result<json::Value> summary() const;
};

// The header's first value (name compared without regard to case), none when absent;
// "update_artifact_header_invalid" when it holds a byte other than tab or visible ASCII.
Result<std::optional<std::string>> header_string(const http::HeaderMap& headers,
                                                 std::string_view name);

// "x-velmora-sha256", "x-velmora-byte-size", "x-velmora-cli-artifact-path", in this order,
// each only when present.
Result<void> verify_artifact_headers(const http::HeaderMap& headers,
                                     const release_channel::ReleaseArtifact& artifact);

// Size first, then digest.
Result<void> verify_artifact(std::string_view bytes, const release_channel::ReleaseArtifact& artifact);

// GET "/api/cli/releases/artifacts?path=..." without a bearer token, under `timeout`; the
// body is read no further than the manifest's size (a longer one is refused at once), then
// headers, size, digest and signature are checked against `trust_root`.
Result<VerifiedDownload> download_verified_artifact(
    request_context::RequestContext& context, const release_channel::ReleaseArtifact& artifact,
    std::chrono::nanoseconds timeout,
    std::string_view trust_root = release_trust::kEmbeddedTrustRoot);

}  // namespace velmora::release_download
