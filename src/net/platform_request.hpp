#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "net/http.hpp"
#include "net/passthrough.hpp"
#include "net/request_context.hpp"

// The road of an authenticated platform request: make sure of a credential, take the stored
// bearer token, send through the platform client, and keep the answer for printing.
namespace velmora::platform_request {

struct PlatformRequest {
  http::Method method = http::Method::kGet;
  std::string path;                  // already escaped (transport helpers)
  std::optional<json::Value> query;  // an object, encoded as the query
  std::optional<json::Body> body;    // sent as compact JSON
};

// The answer kept raw, or the first error of the road; nothing is retried.
Result<passthrough::RawApiResponse> raw(request_context::RequestContext& context,
                                        const PlatformRequest& request);
// The answer rendered for standard output with the exit kind of its status.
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
