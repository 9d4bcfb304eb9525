#pragma once

#include <array>

#include "cli/args.hpp"
#include "net/http.hpp"
#include "tenancy/resource_group.hpp"

// The command line of `tenancy instance namespaces`: the published namespaces of the selected
// session's instance, one request each through the service registry's request road.
namespace velmora::namespace_registry_args {

// Every sub-command, in the order the parser lists them.
inline constexpr std::array<resource_group::Route, 8> kRoutes = {{
    {"list", http::Method::kGet, "namespaces", resource_group::Body::kNone},
    {"show", http::Method::kGet, "namespaces/{id}", resource_group::Body::kNone},
    {"transport-groups", http::Method::kGet, "namespaces/transport-groups",
     resource_group::Body::kNone, "Discover the deployed protocol groups used in route targets"},
    {"connections", http::Method::kGet, "namespaces/connections", resource_group::Body::kNone,
     "Inspect acknowledged routes, addresses and pending activation"},
    {"resume-activation", http::Method::kPost, "namespaces/activation/resume",
     resource_group::Body::kEmpty, "Resume the exact saved activation after an interrupted response"},
    {"create", http::Method::kPost, "namespaces", resource_group::Body::kUser},
    {"replace", http::Method::kPut, "namespaces/{id}", resource_group::Body::kUser},
    {"disable", http::Method::kDelete, "namespaces/{id}", resource_group::Body::kNone},
}};

// The `namespaces` command with its eight sub-commands. Its command ids keep the hyphens of a
// sub-command's word; the bare group's ends in "help".
args::Command command();

}  // namespace velmora::namespace_registry_args
