#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/fake_platform.hpp"

// A release channel on the fake platform: an artifact signed at test time with the private
// half of the test release key (tests/data/release-test-key), which only the test builds
// trust. Tests bend the manifest, the artifact answer or the signature to show each refusal.
namespace velmora::testing {

// Ed25519 signature of `bytes` with the test release key, standard Base64.
std::string sign_with_test_key(std::string_view bytes);
// The key id of the test trust root.
inline constexpr const char* kTestKeyId = "velmora-test-release";

std::string sha256_hex(std::string_view bytes);

struct FakeRelease {
  std::string channel = "stable";
  std::string version = "0.2.0";
  std::string target = "x86_64-unknown-linux-gnu";
  std::string artifact_path = "releases/0.2.0/velmora x86_64";
  std::string bytes = "#!/bin/sh\necho new velmora 0.2.0\n";
  // The artifact's "signature" member; by default a valid one over `bytes`.
  json::Value signature;
  // Manifest values that differ from the truth, for the refusal cases.
  std::optional<std::uint64_t> manifest_byte_size;
  std::optional<std::string> manifest_sha256;

  FakeRelease();

  // The signature object {"algorithm", "key_id", "signature_base64"} of the test key.
  static json::Value signature_of(std::string_view bytes, std::string key_id = kTestKeyId);

  // {"data": {"manifest": ...}} as the channel endpoint answers it.
  std::string channel_answer() const;
  // Registers the channel and the artifact answer (the bytes with the integrity headers);
  // `Use::kOptional` for a release offered to commands that may stop before fetching it.
  void serve(FakePlatform& platform, Use use = Use::kRequired) const;
  // Registers the channel only, and this answer for the artifact.
  void serve_with(FakePlatform& platform, Answer artifact_answer, Use use = Use::kRequired) const;
  // The artifact answer with its three integrity headers.
  Answer artifact_answer() const;
};

}  // namespace velmora::testing
