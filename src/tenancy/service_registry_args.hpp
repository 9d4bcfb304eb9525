#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "cli/args.hpp"
#include "net/http.hpp"
#include "tenancy/resource_group.hpp"

// The command line of `tenancy instance services`: the service registrations of the selected
// session's instance. UUIDs are checked by the parser and held in canonical text, whatever
// form was typed.
namespace velmora::service_registry_args {

// The registry verbs, each one request relative to the instance.
inline constexpr std::array<resource_group::Route, 7> kRoutes = {{
    {"list", http::Method::kGet, "services", resource_group::Body::kNone},
    {"create", http::Method::kPost, "services", resource_group::Body::kUser},
    {"show", http::Method::kGet, "services/{id}", resource_group::Body::kNone},
    {"replace", http::Method::kPut, "services/{id}", resource_group::Body::kUser},
    {"reconnect", http::Method::kPost, "services/{id}/reconnect", resource_group::Body::kUser},
    {"update-policy", http::Method::kPatch, "services/{id}/policy", resource_group::Body::kUser},
    {"disable", http::Method::kDelete, "services/{id}", resource_group::Body::kNone},
}};

// `binding-request`: a composition change that binds the service to one operation.
struct BindingRequest {
  std::string id;  // the service registration
  std::string key;
  std::string system;
  std::string contract;
  std::string operation;
  std::string executor;        // UUID of the executor principal
  std::string application_id;  // UUID
  std::string operation_id;    // UUID
  std::uint32_t timeout_ms = 60'000;
  std::filesystem::path request_file;

  static BindingRequest from(const args::Matches& matches);
};

// `reconnect-request`: the body of a later `services reconnect`.
struct ReconnectRequest {
  std::string id;
  std::string operation_id;
  std::filesystem::path request_file;

  static ReconnectRequest from(const args::Matches& matches);
};

// The `services` command with its thirteen sub-commands, each with its runner. Its command ids
// are the group's id, a dot and the sub-command's word with its hyphens kept, or "help" for
// the bare group.
args::Command command();

}  // namespace velmora::service_registry_args
