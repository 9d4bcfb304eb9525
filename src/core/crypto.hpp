#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

// Digests, signatures and Base64. SHA-256 and Ed25519 come from libcrypto, opened on first
// use so that commands which never hash pay nothing for it at start-up; Base64 is our own,
// because its decoder must be strict in ways the library's is not.
namespace velmora::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// Fails only when libcrypto cannot be loaded ("crypto_library_unavailable", 500, kind 7) or
// refuses to digest ("crypto_digest_failed", 500, kind 7).
Result<Sha256Digest> sha256(std::string_view bytes);

// SHA-256 over bytes given piece by piece (a file read or received in chunks). Each step
// fails only as `sha256` does.
class Sha256 {
 public:
  static Result<Sha256> start();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  Result<void> update(std::string_view bytes);
  // The digest of everything given; the hasher is spent afterwards.
  Result<Sha256Digest> finish();

 private:
  struct Context;
  explicit Sha256(std::unique_ptr<Context> context);
  std::unique_ptr<Context> context_;
};

// Starts libcrypto, when it is first loaded, without reading its configuration file, which
// costs milliseconds and changes nothing a digest or a signature check does. Only for a
// process that makes no TLS connection: libssl takes its settings from that file. Has no
// effect once libcrypto is loaded.
void skip_config_file();

// Streams the file in reads of at most 1 MiB; it is never held whole in memory. Besides
// the errors of `sha256`, a file that cannot be opened or read to its end is
// "file_read_failed" (400, kind 2) with details "path" and "reason".
Result<Sha256Digest> sha256_file(const std::filesystem::path& path);

// Two lower-case hexadecimal digits per byte, first byte first.
std::string to_hex(std::span<const std::uint8_t> bytes);

// The outcome of checking one Ed25519 signature (RFC 8032, cofactorless equation).
enum class Ed25519Verdict : std::uint8_t {
  kValid,
  kKeyNotOnCurve,           // the public key does not decompress to a curve point
  kScalarNotCanonical,      // the signature's S is not below the group order
  kEquationNotSatisfied,    // a well-formed signature that does not match
};

// Fails only when libcrypto cannot be loaded or refuses the key or the context.
Result<Ed25519Verdict> ed25519_verify(const Ed25519PublicKey& key,
                                      const Ed25519Signature& signature,
                                      std::string_view message);

// Standard alphabet (RFC 4648) with canonical "=" padding required, no white space, and no
// stray bits in the last symbol. The error text says what is wrong and where:
//   "Invalid symbol <byte>, offset <n>.", "Invalid input length: <n>",
//   "Invalid last symbol <byte>, offset <n>.", "Invalid padding".
std::expected<std::string, std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

}  // namespace velmora::crypto
