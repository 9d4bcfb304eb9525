#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "net/http.hpp"
#include "net/passthrough.hpp"
#include "net/request_context.hpp"

// The one record of a platform request, and the road that sends it: make sure of a credential,
// take the stored bearer token, send through the platform client, and keep the answer for
// printing. Families build their requests as these values, checked whole before anything is
// sent; a family whose base path is known only once the session is resolved builds the path
// relative to that base and completes it with `below` when it sends.
namespace velmora::platform_request {

struct PlatformRequest {
  http::Method method = http::Method::kGet;
  std::string path;                  // already escaped (transport helpers)
  std::optional<json::Value> query;  // an object, encoded as the query
  std::optional<json::Body> body;    // sent as compact JSON: a value, or checked compact text

  // The same request with its query replaced (possibly by none).
  PlatformRequest with_query(std::optional<json::Value> new_query) &&;
  // The same request with its body replaced.
  PlatformRequest with_body(json::Body new_body) &&;
  // The same request with `base` put before its path.
  PlatformRequest below(std::string_view base) &&;

  friend bool operator==(const PlatformRequest&, const PlatformRequest&) = default;
};

// The answer kept raw, with its text as received, for a caller that reads it; or the first
// error of the road. Nothing is retried.
Result<passthrough::RawApiResponse> raw(request_context::RequestContext& context,
                                        const PlatformRequest& request);
// The answer rendered for standard output with the exit kind of its status, rewritten where it
// was received (passthrough::pass_through): its text is not kept.
Result<output::CommandOutput> execute(request_context::RequestContext& context,
                                      const PlatformRequest& request);

// The same with the caller's headers (replacing those of the same name) and time budget.
Result<passthrough::RawApiResponse> raw_with_headers_and_timeout(
    request_context::RequestContext& context, const PlatformRequest& request,
    const http::HeaderMap& headers, std::chrono::nanoseconds timeout);
Result<output::CommandOutput> execute_with_headers_and_timeout(
    request_context::RequestContext& context, const PlatformRequest& request,
    const http::HeaderMap& headers, std::chrono::nanoseconds timeout);

}  // namespace velmora::platform_request
