#pragma once

#include <string>
#include <utility>

#include "support/core_platform.hpp"

// A namespace publication as the platform serves it, for the tests of namespace routing: the
// selected namespace with a credential address, an untrusted one, a Core route and the
// platform identity proof of the session's branch, and a route of another branch; before it
// another namespace record, malformed, that is never looked at.
namespace velmora::testing::publication {

// The branch of the Core engine on the fake platform.
inline constexpr const char* kInstance = CoreIds::kInstance;
inline constexpr const char* kBranch = CoreIds::kBranch;
inline constexpr const char* kNamespace = "55555555-5555-4555-8555-555555555555";
inline constexpr const char* kCoreRoute = "77777777-7777-4777-8777-777777777771";
inline constexpr const char* kProofRoute = "77777777-7777-4777-8777-777777777772";
inline constexpr const char* kOtherBranchRoute = "77777777-7777-4777-8777-777777777773";
inline constexpr const char* kBasePath = "/api/orgs/o/projects/p/instances/i/branches/b/";
inline constexpr const char* kOrigin = "https://ns.velmora.invalid";

inline std::string fingerprint_text(char digit = 'a') { return "sha256:" + std::string(64, digit); }

// The branch incarnation the session's routes serve.
inline std::string identity_json(const std::string& branch = kBranch) {
  return std::string(R"({"instance_id":")") + kInstance + R"(","branch_id":")" + branch +
         R"(","lineage_id":")" + CoreIds::kLineage + R"(","incarnation_id":")" + CoreIds::kIncarnation +
         R"("})";
}

// The descriptor for a session of the given branch, target path and platform group version.
inline std::string descriptor_text(const std::string& branch = kBranch,
                                   const std::string& base_path = kBasePath,
                                   const std::string& group_version = "1.0.0") {
  std::string text = R"({
    "schema": "velmora.namespace.connections.v1",
    "instance_id": "@I@",
    "activation": {"epoch": 7, "projection_fingerprint": "@FP@"},
    "namespaces": [
      {"id": 5, "routes": "not looked at"},
      {"id": "@NS@", "publication_status": "active", "generation": 3,
       "addresses": [
         {"id": "66666666-6666-4666-8666-666666666661", "origin": "https://ns.velmora.invalid",
          "host": "ns.velmora.invalid", "trust_domain": "credential"},
         {"id": "66666666-6666-4666-8666-666666666662", "origin": "https://files.velmora.invalid:8443",
          "host": "files.velmora.invalid:8443", "trust_domain": "untrusted_content"}],
       "routes": [
         {"id": "@R1@", "branch": @ID@, "address_id": "66666666-6666-4666-8666-666666666661",
          "kind": "api_group", "requests": [
            {"method": "POST", "url_template": "https://ns.velmora.invalid/v1/interaction/@B@/:route"},
            {"method": "POST", "url_template": "https://ns.velmora.invalid/v1/interaction/@B@/query/:operation"}]},
         {"id": "@R2@", "branch": @ID@, "address_id": "66666666-6666-4666-8666-666666666661",
          "kind": "identity_proof",
          "group": {"component": "velmora.platform.identity", "version": "@V@", "fingerprint": "@FP@"},
          "requests": [
            {"method": "POST", "url_template": "https://ns.velmora.invalid@BASE@core/interaction"},
            {"method": "GET", "url_template": "https://ns.velmora.invalid/auth/federation/callback"}]},
         {"id": "@R3@", "branch": @OTHER@,
          "address_id": "66666666-6666-4666-8666-666666666661", "kind": "api_group", "requests": [
            {"method": "POST", "url_template": "https://ns.velmora.invalid/v1/interaction/99999999-9999-4999-8999-999999999999/:route"}]}]}]
  })";
  const std::pair<std::string, std::string> tokens[] = {
      {"@ID@", identity_json(branch)},
      {"@OTHER@", identity_json("99999999-9999-4999-8999-999999999999")},
      {"@I@", kInstance}, {"@B@", branch}, {"@V@", group_version}, {"@NS@", kNamespace}, {"@R1@", kCoreRoute},
      {"@R2@", kProofRoute}, {"@R3@", kOtherBranchRoute}, {"@BASE@", base_path},
      {"@FP@", fingerprint_text()}};
  for (const auto& [token, value] : tokens) {
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
      text.replace(at, token.size(), value);
  }
  return text;
}

}  // namespace velmora::testing::publication
