#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "branch/auth/connect/auth_connect_intent.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

// The Auth bundle ("velmora.bundle/v1") an intent becomes: the website dataset that creates
// the application (and its browser origin), or nothing for an application that exists
// already and matches the intent; the role, assignment, grants and exec entries of the
// principal's permissions; and each system it needs, pinned at its installed release.
// Pure apart from the UUIDv7 identities it mints.
namespace velmora::auth_connect_bundle {

// The Auth system every bundle requires, under the requirement key "auth".
inline constexpr std::string_view kAuthSystemId = "81820337-088d-5296-bcc8-f23c79746e5c";

// The bundle of an intent. `installed_systems` maps system ids to {"fingerprint": ...};
// `existing` is the platform's entry of an application to reuse ({"application", "origins"}).
Result<json::Value> build(const auth_connect_intent::Intent& intent, std::string_view owner,
                          const json::Value& installed_systems,
                          const json::Value* existing);

// {"kind": "literal", "value": {"kind": kind, "value": value}}.
json::Value literal(std::string_view kind, json::Value value);

// {"release": fingerprint, "system_id": id} of an installed system whose fingerprint is
// "sha256:" and 64 more bytes; the missing-system error otherwise.
Result<json::Value> requirement(const json::Value& installed_systems, std::string_view system_id);

}  // namespace velmora::auth_connect_bundle
