/*
 * Checks release signature trust. trust_root_status reports on the embedded or a supplied trust
 * root, decode_fixed_base64 decodes fixed-length fields, and verify_artifact_signature verifies
 * artifact bytes against a signature record and a trust root text. TestKey makes a fresh Ed25519
 * key through OpenSSL on each use, so real signatures can be produced. root_of and signature build
 * the JSON the verifier reads. The signature tests show which error code each fault in the record,
 * the key or the bytes produces.
 */
#include "install/release_trust.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include "core/crypto.hpp"

namespace velmora::release_trust::release_trust_test {
namespace {

// A signing key made for the test; the verifier gets it through the trust root argument.
struct TestKey {
  // The key owns its OpenSSL object through EVP_PKEY_free. EVP_PKEY_Q_keygen with "ED25519" makes
  // a new random key for every TestKey.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{
      EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free};

  std::string public_base64() const {
    unsigned char raw[32];
    size_t len = sizeof raw;
    // An Ed25519 raw public key is 32 bytes, and len is set to the length actually written.
    EVP_PKEY_get_raw_public_key(key.get(), raw, &len);
    return crypto::base64_encode(std::string_view(reinterpret_cast<char*>(raw), len));
  }
  std::string sign_base64(std::string_view message) const {
    unsigned char sig[64];
    size_t len = sizeof sig;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, so the digest argument is null and the whole message is
    // signed in one EVP_DigestSign call, giving a 64-byte signature.
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
    EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    return crypto::base64_encode(std::string_view(reinterpret_cast<char*>(sig), len));
  }
};

// Records are emitted in the order given, so duplicates and ordering reach the parser as written.
std::string root_of(std::initializer_list<std::pair<std::string, std::string>> keys) {
  json::Array items;
  for (const auto& [id, key] : keys)
    items.push_back(json::Value::record({{"key_id", id}, {"public_key_base64", key}}));
  return json::write_compact(json::Value(items));
}

// The object form of a signature record. The tests also pass an array form.
json::Value signature(std::string algorithm, std::string key_id, std::string sig) {
  json::Object o;
  o["algorithm"] = std::move(algorithm);
  o["key_id"] = std::move(key_id);
  o["signature_base64"] = std::move(sig);
  return o;
}

// 32 bytes of 0x01: the right length for a public key. It is used where only decoding and length
// matter, never to verify a signature.
const std::string kKey32 = crypto::base64_encode(std::string(32, '\x01'));

// The test binary links the test trust root; the shipped executable's own root is shown by
// the version tests that run it.
TEST(TrustRootStatus, TheBuiltInRootIsConfiguredWithOneKey) {
  // The test binary's embedded root holds one key. Its status lists the id, the count and the
  // source.
  EXPECT_EQ(json::write_compact(trust_root_status()),
            R"({"algorithm":"ed25519","key_count":1,"key_ids":["velmora-test-release"],)"
            R"("source":"embedded_build","status":"configured"})");
}

// For each root text, the reported key_ids are those accepted before the first fault, and
// key_count always equals their number.
TEST(TrustRootStatus, ReportsWhatWasAcceptedUntilTheFirstFault) {
  struct Case {
    std::string root;
    std::string status;
    std::vector<std::string> ids;
  };
  // One byte short of a public key.
  const std::string key31 = crypto::base64_encode(std::string(31, '\x01'));
  // The cases show the following. Ids are reported sorted. A duplicate id stops parsing after the
  // first. An id made only of white space, including the ideographic space, is refused. A 31-byte
  // key still has its id listed before parsing stops. Ids keep their own spaces. The two-element
  // array form and extra members are accepted.
  const Case cases[] = {
      {"not json", "invalid", {}},
      {"[]", "invalid", {}},
      {R"({"key_id":"a"})", "invalid", {}},
      {root_of({{"b", kKey32}, {"a", kKey32}}), "configured", {"a", "b"}},  // sorted
      {root_of({{"a", kKey32}, {"a", kKey32}}), "invalid", {"a"}},
      {root_of({{"a", kKey32}, {" \t\u3000", kKey32}, {"c", kKey32}}), "invalid", {"a"}},
      {root_of({{"a", key31}, {"b", kKey32}}), "invalid", {"a"}},  // counted, then stop
      {root_of({{"a", "not base64!"}}), "invalid", {"a"}},
      {root_of({{" a ", kKey32}}), "configured", {" a "}},  // listed untrimmed
      {R"([["a",")" + kKey32 + R"("]])", "configured", {"a"}},  // two-element array form
      {R"([{"key_id":"a","public_key_base64":")" + kKey32 + R"(","note":1}])", "configured", {"a"}},
  };
  for (const Case& c : cases) {
    json::Value s = trust_root_status(c.root);
    EXPECT_EQ(s.find("status")->as_string(), c.status) << c.root;
    // The key id arrays are compared whole, so both their order and their content must match.
    EXPECT_EQ(s.find("key_ids")->as_array(), json::Value(c.ids).as_array()) << c.root;
    EXPECT_EQ(s.find("key_count")->as_u64(), c.ids.size()) << c.root;
  }
}

TEST(DecodeFixedBase64, NamesTheFieldInItsErrors) {
  // 44 base64 characters decode to the 32 bytes of 0x01.
  auto ok = decode_fixed_base64("public_key_base64", kKey32, 32);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, std::string(32, '\x01'));

  // A line feed inside the text is refused. The reason names symbol 10, the line feed, at offset
  // 4, and details carry the field name given by the caller.
  auto bad = decode_fixed_base64("signature_base64", "AAAA\nAAAA", 64);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, "update_artifact_signature_base64_invalid");
  EXPECT_EQ(json::write_compact(*bad.error().details),
            R"({"field":"signature_base64","reason":"Invalid symbol 10, offset 4."})");

  // 63 bytes encode as valid base64 but are one short of 64. This gives a length error with status
  // 502 and details holding actual, expected and field.
  auto short_sig =
      decode_fixed_base64("signature_base64", crypto::base64_encode(std::string(63, 'x')), 64);
  ASSERT_FALSE(short_sig);
  EXPECT_EQ(short_sig.error().code, "update_artifact_signature_length_invalid");
  EXPECT_EQ(short_sig.error().status, 502);
  EXPECT_EQ(json::write_compact(*short_sig.error().details),
            R"({"actual":63,"expected":64,"field":"signature_base64"})");
}

class VerifyArtifactSignature : public ::testing::Test {
 protected:
  TestKey key;
  // The explicit length keeps the embedded NUL and the bytes after it, which a plain C-string
  // constructor would cut off.
  const std::string bytes = std::string("\x7f" "ELF release bytes\0\x01", 21);
  // Members are initialised in declaration order, so key exists before its public key is read
  // here.
  std::string root = root_of({{"test-key", key.public_base64()}});

  Result<VerifiedSignature> verify(const json::Value* sig, std::string_view body) {
    // Each call reads the current root, so a test can change root between calls.
    return verify_artifact_signature(body, sig, root);
  }
  std::string code_of(const json::Value* sig, std::string_view body) {
    auto r = verify(sig, body);
    // Success maps to "ok", so success and error codes can be compared in one expectation.
    return r ? "ok" : r.error().code;
  }
};

TEST_F(VerifyArtifactSignature, AcceptsAGoodSignatureOverTheExactBytes) {
  json::Value sig = signature("ed25519", "test-key", key.sign_base64(bytes));
  auto verified = verify(&sig, bytes);
  ASSERT_TRUE(verified) << verified.error().code;
  // Success returns the algorithm and key id that verified the bytes.
  EXPECT_EQ(*verified, (VerifiedSignature{"ed25519", "test-key"}));

  // The array form of the signature, and a root whose other key would make the status invalid.
  json::Value as_array = json::Array{"ed25519", "test-key", key.sign_base64(bytes)};
  // The second entry here is invalid, yet verification with "test-key" still succeeds.
  root = root_of({{"test-key", key.public_base64()}, {"   ", "junk"}});
  EXPECT_EQ(code_of(&as_array, bytes), "ok");
}

TEST_F(VerifyArtifactSignature, RefusesAFlippedBitInTheBytesTheSignatureOrTheKey) {
  const std::string good = key.sign_base64(bytes);
  json::Value sig = signature("ed25519", "test-key", good);

  std::string flipped = bytes;
  // A single bit flipped in the artifact body.
  flipped[5] ^= 0x10;
  auto mismatch = verify(&sig, flipped);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().code, "update_artifact_signature_mismatch");
  EXPECT_EQ(mismatch.error().exit_kind, ExitKind::kRemote);
  EXPECT_EQ(mismatch.error().detail("key_id")->as_string(), "test-key");
  // The mismatch detail names the key used and carries a reason beginning "signature error".
  EXPECT_TRUE(mismatch.error().detail("reason")->as_string().starts_with("signature error"));

  std::string raw_sig = *crypto::base64_decode(good);
  // The bit is flipped in the decoded signature, so the re-encoded text stays valid base64 and
  // only the cryptographic check can fail.
  raw_sig[10] ^= 0x04;
  json::Value bad_sig = signature("ed25519", "test-key", crypto::base64_encode(raw_sig));
  EXPECT_EQ(code_of(&bad_sig, bytes), "update_artifact_signature_mismatch");

  std::string raw_key = *crypto::base64_decode(key.public_base64());
  // One bit changed in the trusted public key. Only "not ok" is asserted, because either outcome
  // is possible.
  raw_key[7] ^= 0x01;
  root = root_of({{"test-key", crypto::base64_encode(raw_key)}});
  // The other key is either a different point (mismatch) or none at all (invalid key).
  EXPECT_NE(code_of(&sig, bytes), "ok");
}

TEST_F(VerifyArtifactSignature, ChecksTheSignatureRecordAndItsFieldsInOrder) {
  const std::string good = key.sign_base64(bytes);
  json::Value null_sig;
  json::Value text_sig = "ed25519";
  json::Value no_sig_field =
      json::Value::record({{"algorithm", "ed25519"}, {"key_id", "test-key"}});
  // A null pointer, JSON null, a bare string and a record without signature_base64 all count as a
  // missing signature.
  EXPECT_EQ(code_of(nullptr, bytes), "update_artifact_signature_missing");
  EXPECT_EQ(code_of(&null_sig, bytes), "update_artifact_signature_missing");
  EXPECT_EQ(code_of(&text_sig, bytes), "update_artifact_signature_missing");
  EXPECT_EQ(code_of(&no_sig_field, bytes), "update_artifact_signature_missing");

  // The algorithm name is matched exactly, so "Ed25519" is unsupported, and the detail echoes the
  // text as received.
  json::Value upper = signature("Ed25519", "test-key", good);
  auto unsupported = verify(&upper, bytes);
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().code, "update_artifact_signature_algorithm_unsupported");
  EXPECT_EQ(unsupported.error().detail("algorithm")->as_string(), "Ed25519");

  // Key ids are looked up case-sensitively, so "Test-Key" finds no trusted key.
  json::Value stranger = signature("ed25519", "Test-Key", good);
  EXPECT_EQ(code_of(&stranger, bytes), "update_release_trusted_key_not_found");

  // A 64-byte signature encodes to 88 characters. Its last group carries one byte, so the text
  // ends in "==", and dropping two characters removes exactly the padding.
  const std::string unpadded = good.substr(0, good.size() - 2);
  std::string url_safe = good;
  // Switches to the URL-safe alphabet. If the text had no '+' or '/', the first character is
  // forced to '-' so that the text always differs.
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  if (url_safe == good) url_safe[0] = '-';
  const std::string broken_line = good.substr(0, 40) + "\n" + good.substr(40);
  // Missing padding, an embedded line break and the URL-safe alphabet are all refused, and each
  // error names signature_base64.
  for (const std::string& text : {unpadded, broken_line, url_safe}) {
    json::Value s = signature("ed25519", "test-key", text);
    auto r = verify(&s, bytes);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().code, "update_artifact_signature_base64_invalid") << text;
    EXPECT_EQ(r.error().detail("field")->as_string(), "signature_base64");
  }

  // The trusted key is decoded before the signature, and its faults are named after it.
  root = root_of({{"test-key", kKey32.substr(0, 40)}});
  // The 44-character encoding of 32 bytes cut to 40 characters still decodes, but to 30 bytes. The
  // fault is therefore reported against public_key_base64.
  json::Value sig = signature("ed25519", "test-key", good);
  auto bad_key = verify(&sig, bytes);
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error().detail("field")->as_string(), "public_key_base64");

  // 32 bytes that are no curve point.
  std::string not_a_point(32, '\0');
  // 32 bytes of the right length that the verifier cannot accept as a key.
  not_a_point[0] = 2;
  root = root_of({{"test-key", crypto::base64_encode(not_a_point)}});
  auto invalid_key = verify(&sig, bytes);
  ASSERT_FALSE(invalid_key);
  EXPECT_EQ(invalid_key.error().code, "update_trusted_release_key_invalid");
  // A bad trusted key is classed kInternal, while a signature mismatch is kRemote.
  EXPECT_EQ(invalid_key.error().exit_kind, ExitKind::kInternal);
  EXPECT_EQ(invalid_key.error().detail("reason")->as_string(),
            "signature error: Cannot decompress Edwards point");

  // Root text that is not JSON gives its own code, distinct from the key faults above.
  root = "{";
  EXPECT_EQ(code_of(&sig, bytes), "update_release_trust_root_invalid");
}

}  // namespace
}  // namespace velmora::release_trust::release_trust_test
