/*
 * Checks that a downloaded artifact was signed by a key in the release trust root, and reports the
 * state of that root. Trust root entries and artifact signatures are JSON records read by
 * read_text_record, in object or positional-array form. verify_artifact_signature reads the
 * signature, checks its algorithm and looks up the named key. It then decodes key and signature to
 * their Ed25519 lengths with decode_fixed_base64 and runs the Ed25519 check over the bytes.
 * trust_root_status walks the same document without verifying any signature.
 */
#include "install/release_trust.hpp"

#include <algorithm>
#include <expected>
#include <set>
#include <span>
#include <vector>

#include "core/crypto.hpp"
#include "core/keys.hpp"

namespace velmora::release_trust {

namespace {

// Ed25519 public keys are 32 bytes and signatures 64; decode_fixed_base64 enforces these lengths
// before to_array copies them.
constexpr std::size_t kPublicKeyLength = 32;
constexpr std::size_t kSignatureLength = 64;

struct TrustedReleaseKey {
  std::string key_id;
  std::string public_key_base64;
};

struct ArtifactSignature {
  std::string algorithm;
  std::string key_id;
  std::string signature_base64;
};

// Reads a record of required text fields: an object carrying every named member as a string
// (other members ignored), or an array of exactly that many strings in field order.
std::expected<std::vector<std::string>, std::string> read_text_record(
    const json::Value& value, std::string_view what, std::span<const char* const> fields) {
  std::vector<std::string> out;
  if (value.is_object()) {
    for (const char* name : fields) {
      const json::Value* member = value.find(name);
      if (!member) return std::unexpected(std::string("missing field `") + name + "`");
      if (!member->is_string())
        return std::unexpected(std::string("field `") + name + "` must be a string, found " +
                               json::kind_name(*member));
      out.push_back(member->as_string());
    }
    return out;
  }
  if (value.is_array()) {
    const json::Array& items = value.as_array();
    // Position maps to field, and the length must match exactly: a two-element signature array
    // fails with "signature array must have 3 elements, found 2".
    if (items.size() != fields.size())
      return std::unexpected(std::string(what) + " array must have " +
                             std::to_string(fields.size()) + " elements, found " +
                             std::to_string(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!items[i].is_string())
        return std::unexpected(std::string("field `") + fields[i] + "` must be a string, found " +
                               json::kind_name(items[i]));
      out.push_back(items[i].as_string());
    }
    return out;
  }
  return std::unexpected(std::string(what) + " must be an object, found " +
                         json::kind_name(value));
}

std::expected<std::vector<TrustedReleaseKey>, std::string> read_trust_root(std::string_view text) {
  // A duplicate member anywhere makes the whole document unreadable, so no record can name a field
  // twice.
  auto parsed = json::parse(text, {.reject_duplicate_members = true});
  if (!parsed) return std::unexpected(parsed.error().to_string());
  if (!parsed->is_array())
    return std::unexpected(std::string("trust root must be an array, found ") +
                           json::kind_name(*parsed));
  static constexpr const char* kFields[] = {"key_id", "public_key_base64"};
  std::vector<TrustedReleaseKey> keys;
  // The first bad record fails the whole root; an empty array reads successfully as no keys.
  for (const json::Value& item : parsed->as_array()) {
    auto fields = read_text_record(item, "trusted key", kFields);
    if (!fields) return std::unexpected(fields.error());
    keys.push_back({std::move((*fields)[0]), std::move((*fields)[1])});
  }
  return keys;
}

std::expected<ArtifactSignature, std::string> read_signature(const json::Value* value) {
  if (!value) return std::unexpected(std::string("missing field `signature`"));
  static constexpr const char* kFields[] = {"algorithm", "key_id", "signature_base64"};
  auto fields = read_text_record(*value, "signature", kFields);
  if (!fields) return std::unexpected(fields.error());
  return ArtifactSignature{std::move((*fields)[0]), std::move((*fields)[1]),
                           std::move((*fields)[2])};
}

// Precondition: bytes holds at least N bytes, since copy_n reads exactly N; both callers pass
// decode_fixed_base64 output checked to length N.
template <std::size_t N>
std::array<std::uint8_t, N> to_array(std::string_view bytes) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin(), N, reinterpret_cast<char*>(out.data()));
  return out;
}

}  // namespace

json::Value trust_root_status(std::string_view trust_root) {
  std::set<std::string> ids;
  bool configured = false;
  if (auto keys = read_trust_root(trust_root)) {
    configured = !keys->empty();
    for (const TrustedReleaseKey& key : *keys) {
      // A blank id stops the walk before it is added, and a repeated id is not inserted twice.
      // Example: ids "a", "a" give key_count 1 and status "invalid".
      if (keys::trim(key.key_id).empty() || !ids.insert(key.key_id).second) {
        configured = false;
        break;
      }
      // A key that is not 32 bytes of Base64 stops the walk but stays counted.
      if (!decode_fixed_base64("public_key_base64", key.public_key_base64, kPublicKeyLength)) {
        configured = false;
        break;
      }
    }
  }
  json::Object status;
  status["algorithm"] = kAlgorithm;
  // Counts the distinct ids reached before the walk stopped, so an invalid root can report fewer
  // keys than it lists; an unreadable document reports 0. key_ids come out sorted because they
  // come from a std::set.
  status["key_count"] = ids.size();
  status["key_ids"] = std::vector<std::string>(ids.begin(), ids.end());
  status["source"] = "embedded_build";
  status["status"] = configured ? "configured" : "invalid";
  return status;
}

Result<std::string> decode_fixed_base64(std::string_view field, std::string_view text,
                                        std::size_t length) {
  auto bytes = crypto::base64_decode(text);
  if (!bytes)
    return fail(CliError("update_artifact_signature_base64_invalid",
                                "CLI release artifact signature field is not valid base64", 502,
                                ExitKind::kRemote)
                    .with_detail("field", field)
                    .with_detail("reason", bytes.error()));
  // Length is checked on the decoded bytes. For example, 44 Base64 characters ending in one "="
  // decode to 32 bytes, and 88 ending in "==" decode to 64.
  if (bytes->size() != length)
    return fail(CliError("update_artifact_signature_length_invalid",
                                "CLI release artifact signature field has an invalid length", 502,
                                ExitKind::kRemote)
                    .with_detail("field", field)
                    .with_detail("expected", length)
                    .with_detail("actual", bytes->size()));
  return std::move(*bytes);
}

Result<VerifiedSignature> verify_artifact_signature(std::string_view bytes,
                                                    const json::Value* signature_value,
                                                    std::string_view trust_root) {
  auto signature = read_signature(signature_value);
  if (!signature)
    return fail(CliError("update_artifact_signature_missing",
                                "CLI release artifact signature is missing or invalid", 502,
                                ExitKind::kRemote)
                    .with_detail("reason", signature.error()));
  // Compared exactly with kAlgorithm, so "Ed25519" is refused.
  if (signature->algorithm != kAlgorithm)
    return fail(CliError("update_artifact_signature_algorithm_unsupported",
                                "CLI release artifact signature algorithm is unsupported", 502,
                                ExitKind::kRemote)
                    .with_detail("algorithm", signature->algorithm));
  // The root is parsed on every call. A bad root is an internal error (500), not a remote one,
  // because it does not come from the server.
  auto keys = read_trust_root(trust_root);
  if (!keys)
    return fail(CliError("update_release_trust_root_invalid",
                                "CLI release trust root is invalid", 500, ExitKind::kInternal)
                    .with_detail("reason", keys.error()));
  // The first key with an equal id wins, with ids compared exactly and untrimmed.
  auto trusted = std::ranges::find(*keys, signature->key_id, &TrustedReleaseKey::key_id);
  if (trusted == keys->end())
    return fail(CliError("update_release_trusted_key_not_found",
                                "CLI release artifact was signed by an untrusted key", 502,
                                ExitKind::kRemote)
                    .with_detail("key_id", signature->key_id));

  // Only the selected key is decoded, so a malformed entry under another id does not block this
  // check.
  auto key =
      decode_fixed_base64("public_key_base64", trusted->public_key_base64, kPublicKeyLength);
  if (!key) return fail(key.error());
  auto sig =
      decode_fixed_base64("signature_base64", signature->signature_base64, kSignatureLength);
  if (!sig) return fail(sig.error());

  auto verdict = crypto::ed25519_verify(to_array<kPublicKeyLength>(*key),
                                        to_array<kSignatureLength>(*sig), bytes);
  if (!verdict) return fail(verdict.error());
  switch (*verdict) {
    case crypto::Ed25519Verdict::kValid:
      return VerifiedSignature{kAlgorithm, trusted->key_id};
    // A trusted key that is not a valid curve point is a fault of the trust root, so it is
    // reported as internal 500 rather than as a signature mismatch.
    case crypto::Ed25519Verdict::kKeyNotOnCurve:
      return fail(CliError("update_trusted_release_key_invalid",
                                  "Trusted CLI release key is invalid", 500, ExitKind::kInternal)
                      .with_detail("key_id", trusted->key_id)
                      .with_detail("reason", "signature error: Cannot decompress Edwards point"));
    case crypto::Ed25519Verdict::kScalarNotCanonical:
    case crypto::Ed25519Verdict::kEquationNotSatisfied:
      break;
  }
  // Only the two mismatch verdicts reach here, so any verdict other than the non-canonical scalar
  // is the failed equation.
  const char* cause = *verdict == crypto::Ed25519Verdict::kScalarNotCanonical
                          ? "Cannot use scalar with high-bit set"
                          : "Verification equation was not satisfied";
  return fail(CliError("update_artifact_signature_mismatch",
                              "CLI release artifact signature does not match downloaded bytes",
                              502, ExitKind::kRemote)
                  .with_detail("key_id", trusted->key_id)
                  .with_detail("reason", std::string("signature error: ") + cause));
}

}  // namespace velmora::release_trust
