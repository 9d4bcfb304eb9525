#pragma once

#include <array>

#include "cli/args.hpp"
#include "net/http.hpp"
#include "tenancy/resource_group.hpp"

// The command line of `tenancy instance storage`: the database storage of the selected
// session's instance. The instance always comes from the session; UUIDs are checked by the
// parser and held in canonical text.
namespace velmora::database_storage_args {

// Every sub-command, in the order the parser lists them; paths follow ".../database/storage".
inline constexpr std::array<resource_group::Route, 12> kRoutes = {{
    {"show", http::Method::kGet, "", resource_group::Body::kNone},
    {"recovery", http::Method::kGet, "/recovery", resource_group::Body::kNone},
    {"lifecycle", http::Method::kGet, "/lifecycle", resource_group::Body::kNone},
    {"lifecycle-policy", http::Method::kPut, "/lifecycle/policy", resource_group::Body::kUser},
    {"retention", http::Method::kPut, "/lifecycle/resources/{id}", resource_group::Body::kUser},
    {"refresh", http::Method::kPost, "/refresh", resource_group::Body::kUser},
    {"policy-preview", http::Method::kPost, "/policy/preview", resource_group::Body::kUser},
    {"policy", http::Method::kPut, "/policy", resource_group::Body::kUser},
    {"cleanup", http::Method::kPost, "/cleanup", resource_group::Body::kUser},
    {"restore", http::Method::kPost, "/restore", resource_group::Body::kUser},
    {"operation", http::Method::kGet, "/operations/{id}", resource_group::Body::kNone},
    {"release-snapshot", http::Method::kPost, "/snapshots/{id}/release", resource_group::Body::kUser},
}};

// The `storage` command with its twelve sub-commands. Its command ids spell the hyphens of a
// sub-command as "_"; the bare group's id ends in "help".
args::Command command();

}  // namespace velmora::database_storage_args
