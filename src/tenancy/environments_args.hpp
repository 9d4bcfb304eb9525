#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "net/http.hpp"
#include "tenancy/resource_group.hpp"

// The command line of `tenancy instance environments`: the environments of the selected
// session's instance, their access policies, the lifecycle commands sent to their command
// queue, guest jobs and OS updates. UUIDs are checked by the parser and held in canonical
// text (lower case, hyphenated), whatever form was typed.
namespace velmora::environments_args {

// The sub-commands that send one fixed request relative to the instance.
inline constexpr std::array<resource_group::Route, 13> kRoutes = {{
    {"list", http::Method::kGet, "environments", resource_group::Body::kNone},
    {"create", http::Method::kPost, "environments", resource_group::Body::kUser},
    {"show", http::Method::kGet, "environments/{id}", resource_group::Body::kNone},
    {"set-access", http::Method::kPut, "environments/{id}/access-policy", resource_group::Body::kUser},
    {"access-defaults", http::Method::kGet, "environments/access-defaults", resource_group::Body::kNone},
    {"set-access-defaults", http::Method::kPut, "environments/access-defaults",
     resource_group::Body::kUser},
    {"command", http::Method::kGet, "environments/{id}/commands/{command_id}",
     resource_group::Body::kNone},
    {"jobs", http::Method::kGet, "environments/{id}/jobs", resource_group::Body::kNone},
    {"run", http::Method::kPost, "environments/{id}/jobs", resource_group::Body::kUser},
    {"job", http::Method::kGet, "environments/{id}/jobs/{job_id}", resource_group::Body::kNone},
    {"cancel", http::Method::kPost, "environments/{id}/jobs/{job_id}/cancel",
     resource_group::Body::kEmpty},
    {"input", http::Method::kPost, "environments/{id}/jobs/{job_id}/input", resource_group::Body::kUser},
    {"os-updates", http::Method::kGet, "environments/{id}/os-updates", resource_group::Body::kNone},
}};

// `access`: the access policy, for one principal when given.
struct AccessArgs {
  std::string id;
  std::optional<std::string> principal;

  static AccessArgs from(const args::Matches& matches);
};

// The options of a lifecycle command sent through the command queue (`start`, `sync`).
struct Lifecycle {
  std::string id;            // the environment
  std::string operation_id;  // the request id of the submission
  std::uint64_t expected_revision = 0;
  bool wait = false;

  static Lifecycle from(const args::Matches& matches);
};

struct StopArgs {
  Lifecycle lifecycle;
  bool without_saving = false;

  static StopArgs from(const args::Matches& matches);
};

struct ExecArgs {
  Lifecycle lifecycle;
  std::uint64_t timeout_ms = 10'000;
  std::uint64_t max_output_bytes = 65'536;
  std::vector<std::string> argv;  // the words after "--"

  static ExecArgs from(const args::Matches& matches);
};

// `set-os-updates`.
struct OsUpdatesModeArgs {
  std::string id;
  std::string mode;  // "automatic" or "manual"
  std::string operation_id;
  std::uint64_t expected_revision = 0;

  static OsUpdatesModeArgs from(const args::Matches& matches);
};

// `install-os-updates`.
struct OsUpdatesInstallArgs {
  std::string id;
  std::string operation_id;

  static OsUpdatesInstallArgs from(const args::Matches& matches);
};

// The `environments` command with its twenty sub-commands, each with its runner. Its command
// ids are the group's id, a dot and the sub-command's word with its hyphens kept, or "help"
// for the bare group.
args::Command command();

}  // namespace velmora::environments_args
