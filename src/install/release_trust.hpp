#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"

// The release trust root: the Ed25519 public keys, built into the program, that may sign the
// executables it installs or updates itself with; its status report and the signature check
// of one downloaded artifact.
namespace velmora::release_trust {

// A JSON array of {"key_id", "public_key_base64"} records, compiled in. It is defined outside
// the library, by the one object each executable links (cmake/TrustRoot.cmake), so the trust
// root is chosen when the program is built. The functions below take the document as an
// argument so that tests can hand them their own keys; the program only ever passes this one.
extern const std::string_view kEmbeddedTrustRoot;

inline constexpr const char* kAlgorithm = "ed25519";

// What a signature check proved: which trusted key made the signature.
struct VerifiedSignature {
  std::string algorithm;
  std::string key_id;
  friend bool operator==(const VerifiedSignature&, const VerifiedSignature&) = default;
};

// {"algorithm", "key_count", "key_ids", "source", "status"} as a generic object. Never fails:
// a document that cannot be read, an empty list, a blank or repeated key id or a key that is
// not 32 bytes of Base64 make the status "invalid".
json::Value trust_root_status(std::string_view trust_root = kEmbeddedTrustRoot);

// Strict standard Base64 that must decode to exactly `length` bytes; `field` names the value
// in the errors ("update_artifact_signature_base64_invalid",
// "update_artifact_signature_length_invalid").
Result<std::string> decode_fixed_base64(std::string_view field, std::string_view text,
                                        std::size_t length);

// Checks the artifact's "signature" value (null pointer when the artifact has none) against
// the artifact bytes exactly as downloaded, with the trusted key that the signature names.
Result<VerifiedSignature> verify_artifact_signature(
    std::string_view bytes, const json::Value* signature,
    std::string_view trust_root = kEmbeddedTrustRoot);

}  // namespace velmora::release_trust
