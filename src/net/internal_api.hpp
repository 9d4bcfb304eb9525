#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/system.hpp"
#include "net/url.hpp"

namespace velmora::http {
class HttpClient;
}

// Pointing the client at an internal API on this machine without touching the profile: while
// "VELMORA_INTERNAL_API_ORIGIN" holds a loopback HTTP origin, every request URL of the
// configured origin is moved to it, path and query unchanged. Requests through a published
// namespace route move the same way and name the origin they were meant for in
// "x-velmora-internal-origin".
namespace velmora::internal_api {

inline constexpr const char* kOriginVariable = "VELMORA_INTERNAL_API_ORIGIN";
inline constexpr const char* kOriginHeader = "x-velmora-internal-origin";

// The override as set in the environment, read anew on every call; unset, or not valid
// UTF-8, means none. An empty value is an override (and an invalid one).
std::optional<std::string> override_origin(const system::System& environment);

// The URL to use for `target`, which must belong to `canonical`'s origin while an override is
// set ("internal_api_origin_invalid" otherwise, and for an override that is not a bare
// loopback HTTP origin).
Result<url::Url> route_to(const url::Url& target, const url::Url& canonical,
                          const std::optional<std::string>& override_text);
// `route_to` with the client's base URL as the canonical origin and the environment's override.
Result<url::Url> route(const url::Url& target, const http::HttpClient& client);

struct RoutedRequest {
  url::Url url;
  std::optional<std::string> internal_origin;  // the value for "x-velmora-internal-origin"
};

// For Core requests. With the published route URLs of a namespace connection the target's
// origin must be one of theirs ("namespace_origin_untrusted"), and under an override the
// request moves to the loopback origin carrying its own origin in the header; without a
// connection it is `route_to` against `canonical`.
Result<RoutedRequest> request_route(const url::Url& target, const url::Url& canonical,
                                    const std::vector<url::Url>* published_routes,
                                    const system::System& environment);

}  // namespace velmora::internal_api
