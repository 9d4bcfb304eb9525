/*
 * Checks the crypto helpers against OpenSSL and fixed inputs: SHA-256 of strings and of files read
 * in chunks, strict Base64 that refuses every form except the canonical padded one, and Ed25519
 * verification whose verdict tells a mismatch apart from a malformed key or signature. Keys and
 * signatures come from OpenSSL, so verification is checked against a signer it does not share code
 * with.
 */
#include "core/crypto.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "support/temp_dir.hpp"

namespace velmora::crypto::crypto_test {
namespace {

namespace fs = std::filesystem;

// On a hashing failure it records the failure and returns an empty string, so the comparison fails
// too and nothing reads an empty result.
std::string hex_of(Result<Sha256Digest> digest) {
  EXPECT_TRUE(digest.has_value());
  return digest ? to_hex(*digest) : std::string();
}

TEST(Sha256, KnownVectors) {
  // The well-known digests of empty input and of "abc".
  EXPECT_EQ(hex_of(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex_of(sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, FileIsStreamedAcrossReadBoundaries) {
  test_support::TempDir dir;
  fs::path path = dir / "content";
  // Larger than two reads and not a multiple of the read size.
  std::string content;
  // The bytes vary with position, so a chunk that is dropped, repeated or misplaced changes the
  // digest.
  for (int i = 0; i < 150000; ++i) content.push_back(static_cast<char>(i * 31 + (i >> 8)));
  std::ofstream(path, std::ios::binary) << content;

  unsigned char expected[SHA256_DIGEST_LENGTH];
  // OpenSSL's one-shot SHA256 over the whole buffer gives the reference digest.
  SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), expected);
  EXPECT_EQ(hex_of(sha256_file(path)), to_hex(expected));

  fs::remove(path);
  auto missing = sha256_file(path);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "file_read_failed");

  // A directory opens but cannot be read.
  auto directory = sha256_file(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().code, "file_read_failed");
}

TEST(Base64, DecodesCanonicalTextAndRoundTrips) {
  EXPECT_EQ(base64_decode(""), "");
  EXPECT_EQ(base64_decode("Zg=="), "f");
  EXPECT_EQ(base64_decode("Zm8="), "fo");
  EXPECT_EQ(base64_decode("Zm9v"), "foo");
  EXPECT_EQ(base64_decode("Zm9vYmFy"), "foobar");
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // The lengths 0, 37, 74, ... 222 leave remainders 0, 1, 2 in turn when divided by 3, so every
  // padding case takes a round trip.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    std::string bytes = all.substr(0, n);
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes) << n;
  }
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
}

TEST(Base64, RefusesEveryNonCanonicalForm) {
  // Each reason gives the refused byte's value as a number and its offset counted from zero, so
  // the tests pin exact positions.
  const std::pair<std::string, std::string> cases[] = {
      {"Zm8", "Invalid padding"},                           // padding left out
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},                           // padding cut short
      {"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},       // line break inside
      {"Zm9vYmFy\n", "Invalid symbol 10, offset 8."},       // trailing line feed
      {" Zm9v", "Invalid symbol 32, offset 0."},
      {"-_8=", "Invalid symbol 45, offset 0."},             // URL-safe alphabet
      {"Zm-=", "Invalid symbol 45, offset 2."},
      {"Zh==", "Invalid last symbol 104, offset 1."},       // stray bits in the last symbol
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm9vY", "Invalid input length: 5"},
      {"Z===", "Invalid symbol 61, offset 1."},
      {"=Zm9", "Invalid symbol 61, offset 0."},
      {"Zg==Zm9v", "Invalid symbol 61, offset 2."},         // padding in the middle
      {"Zm=v", "Invalid symbol 61, offset 2."},
      {"Zg===", "Invalid symbol 61, offset 2."},
  };
  for (const auto& [text, reason] : cases) {
    auto decoded = base64_decode(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(decoded.error(), reason) << text;
  }
}

// Holds a freshly generated OpenSSL Ed25519 key together with its raw public half, the form the
// verifier takes.
struct KeyPair {
  Ed25519PublicKey public_key{};
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};

  static KeyPair generate() {
    KeyPair pair;
    pair.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    size_t len = pair.public_key.size();
    EVP_PKEY_get_raw_public_key(pair.key.get(), pair.public_key.data(), &len);
    return pair;
  }
  // Ed25519 signs the message in one pass, so EVP_DigestSign gets no digest and no separate update
  // calls.
  Ed25519Signature sign(std::string_view message) const {
    Ed25519Signature sig{};
    size_t len = sig.size();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
    EVP_DigestSign(ctx.get(), sig.data(), &len,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return sig;
  }
};

// If verification itself errors, this records a failure and returns kValid, which any test that
// expects a rejection will also flag.
Ed25519Verdict verdict(const Ed25519PublicKey& key, const Ed25519Signature& sig,
                       std::string_view message) {
  auto v = ed25519_verify(key, sig, message);
  EXPECT_TRUE(v.has_value());
  return v ? *v : Ed25519Verdict::kValid;
}

TEST(Ed25519, AcceptsAGoodSignatureAndRefusesAnyFlippedBit) {
  KeyPair pair = KeyPair::generate();
  const std::string message = "velmora release bytes";
  Ed25519Signature sig = pair.sign(message);
  EXPECT_EQ(verdict(pair.public_key, sig, message), Ed25519Verdict::kValid);

  std::string other = message;
  other[3] ^= 0x01;
  EXPECT_EQ(verdict(pair.public_key, sig, other), Ed25519Verdict::kEquationNotSatisfied);

  Ed25519Signature bad_r = sig;
  bad_r[0] ^= 0x01;
  // Byte 0 lies in R, the first half of the signature, and byte 32 in S, the second, so tampering
  // with each half is caught.
  EXPECT_EQ(verdict(pair.public_key, bad_r, message), Ed25519Verdict::kEquationNotSatisfied);
  Ed25519Signature bad_s = sig;
  bad_s[32] ^= 0x01;
  EXPECT_EQ(verdict(pair.public_key, bad_s, message), Ed25519Verdict::kEquationNotSatisfied);

  // A flipped key bit gives either another point or none at all; neither verifies.
  for (std::size_t bit : {0u, 9u, 100u, 254u}) {
    Ed25519PublicKey key = pair.public_key;
    // Bit 254 is the top bit of y; bit 255, which holds the sign of x, is not among those flipped.
    key[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_NE(verdict(key, sig, message), Ed25519Verdict::kValid) << bit;
  }
}

TEST(Ed25519, TellsABrokenKeyAndAnOversizedScalarFromAMismatch) {
  KeyPair pair = KeyPair::generate();
  Ed25519Signature sig = pair.sign("m");
  // y = 2 has no matching x on the curve.
  Ed25519PublicKey not_a_point{};
  not_a_point[0] = 2;
  EXPECT_EQ(verdict(not_a_point, sig, "m"), Ed25519Verdict::kKeyNotOnCurve);
  // y = 1 is the neutral point: a valid (if useless) encoding.
  Ed25519PublicKey neutral{};
  neutral[0] = 1;
  // Decoding succeeds here, so the verdict shows the check failing only at the equation.
  EXPECT_EQ(verdict(neutral, sig, "m"), Ed25519Verdict::kEquationNotSatisfied);

  Ed25519Signature high = sig;
  // S is little-endian, so byte 63 holds its top bits; setting the upper four puts S above the
  // group order, and it is refused as non-canonical rather than as a mismatch.
  high[63] |= 0xf0;
  EXPECT_EQ(verdict(pair.public_key, high, "m"), Ed25519Verdict::kScalarNotCanonical);
}

}  // namespace
}  // namespace velmora::crypto::crypto_test
