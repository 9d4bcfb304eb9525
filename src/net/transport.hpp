#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/secret.hpp"
#include "net/request_context.hpp"

// Building escaped platform paths, and the small lookups every platform request shares.
namespace velmora::transport {

// One path segment: ASCII letters, digits, "-", ".", "_" and "~" stay; every other byte is
// escaped. "." and ".." stay as they are; the HTTP client refuses a path holding them.
std::string path_segment(std::string_view text);

// "/api" and then "/" and each escaped segment.
std::string platform_path(std::initializer_list<std::string_view> segments);

// "/api/orgs/{org}/projects/{project}/instances/{instance}" (with "/branches/{branch}" when a
// branch is given), each identifier escaped, then "/" and `rest` without its leading "/"s.
// `rest` is not escaped: callers build it from fixed words and escaped segments.
std::string instance_path(std::string_view org, std::string_view project, std::string_view instance,
                          std::optional<std::string_view> branch, std::string_view rest);

// The instance (or branch) path of a selected target: anything with the members `org`,
// `project`, `instance` and an optional `branch`.
template <class Target>
std::string selected_instance_path(const Target& target, std::string_view rest) {
  std::optional<std::string_view> branch;
  if (target.branch) branch = *target.branch;
  return instance_path(target.org, target.project, target.instance, branch, rest);
}

// "/api/v2/spaces/{space}/" and `rest` without its leading "/"s.
std::string space_path(std::string_view space_id, std::string_view rest);

// {"limit", "cursor"} with the members given; none at all when neither is.
std::optional<json::Value> pagination_query(std::optional<std::uint32_t> limit,
                                            std::optional<std::string> cursor);

// The stored bearer token of the profile.
Result<secret::Secret> cli_bearer(request_context::RequestContext& context);

}  // namespace velmora::transport
