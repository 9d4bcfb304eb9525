/*
 * Builds the release a test serves. It signs bytes with a private key read once from the test
 * data, hashes them to lowercase hex, and assembles the channel manifest and the artifact answer
 * from one FakeRelease, so the manifest, the headers and the signature agree unless a test
 * overrides a field. serve and serve_with register both answers on a FakePlatform under the same
 * Use.
 */
#include "support/fake_release.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <cstdio>
#include <memory>

#include "core/crypto.hpp"

namespace velmora::testing {

namespace {

std::shared_ptr<EVP_PKEY> test_key() {
  // The static's initializer loads the key once per process; a missing or unreadable file leaves a
  // null key instead of failing here.
  static std::shared_ptr<EVP_PKEY> key = [] {
    std::string path = std::string(VELMORA_TESTDATA) + "/release-test-key/private.pem";
    FILE* f = std::fopen(path.c_str(), "r");
    EVP_PKEY* k = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
    if (f) std::fclose(f);
    return std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free);
  }();
  return key;
}

}  // namespace

std::string sign_with_test_key(std::string_view bytes) {
  auto key = test_key();
  // Without the key the result is this marker, not a Base64 signature.
  if (!key) return "no-test-key";
  unsigned char sig[64];
  size_t len = sizeof sig;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named and the bytes are signed in one EVP_DigestSign call, the form OpenSSL
  // requires for Ed25519 keys; len comes back as the signature's length.
  EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
  EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size());
  return crypto::base64_encode(std::string_view(reinterpret_cast<char*>(sig), len));
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  char two[3];
  // Each byte becomes two lowercase digits, so 0x0a becomes "0a" and the 32-byte digest becomes 64
  // characters; two holds the pair and the terminator.
  for (unsigned char b : digest) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

// bytes is declared before signature, so it already holds its default when the signature is made
// over it.
FakeRelease::FakeRelease() : signature(signature_of(bytes)) {}

json::Value FakeRelease::signature_of(std::string_view bytes, std::string key_id) {
  json::Object o;
  o["algorithm"] = "ed25519";
  o["key_id"] = std::move(key_id);
  o["signature_base64"] = sign_with_test_key(bytes);
  return o;
}

std::string FakeRelease::channel_answer() const {
  json::Object artifact;
  artifact["target"] = target;
  artifact["file_name"] = "velmora";
  artifact["artifact_path"] = artifact_path;
  // The overrides change only what the manifest claims; artifact_answer still reports the true
  // size and hash, so the two disagree.
  artifact["byte_size"] = manifest_byte_size.value_or(bytes.size());
  artifact["sha256_hex"] = manifest_sha256.value_or(sha256_hex(bytes));
  artifact["content_type"] = "application/octet-stream";
  // Setting signature to null drops the member entirely.
  if (!signature.is_null()) artifact["signature"] = signature;
  artifact["provenance"] = json::Object{{"builder", json::Value("ci")}};

  json::Object release;
  release["schema"] = "velmora.cli.release_manifest.v1";
  release["version"] = version;
  release["published_at"] = "2025-01-01T00:00:00Z";
  release["artifacts"] = json::Array{json::Value(std::move(artifact))};
  release["metadata"] = json::Object{{"notes", json::Value::number_text("1.50")}};

  json::Object manifest;
  manifest["schema"] = "velmora.cli.release_channel.v1";
  manifest["channel"] = channel;
  manifest["release"] = std::move(release);
  json::Object data;
  data["manifest"] = std::move(manifest);
  json::Object doc;
  doc["data"] = std::move(data);
  return json::write_compact(json::Value(std::move(doc)));
}

Answer FakeRelease::artifact_answer() const {
  Answer a = Answer::text(200, bytes, "application/octet-stream");
  a.headers = {{"x-velmora-sha256", sha256_hex(bytes)},
               {"x-velmora-byte-size", std::to_string(bytes.size())},
               {"x-velmora-cli-artifact-path", artifact_path}};
  return a;
}

void FakeRelease::serve(FakePlatform& platform, Use use) const {
  serve_with(platform, artifact_answer(), use);
}

void FakeRelease::serve_with(FakePlatform& platform, Answer artifact_answer, Use use) const {
  // The channel name is appended as it is, and the platform matches paths exactly as sent.
  platform.on("GET", "/api/cli/releases/channels/" + channel, Answer::json(200, channel_answer()), use);
  platform.on("GET", "/api/cli/releases/artifacts", std::move(artifact_answer), use);
}

}  // namespace velmora::testing
