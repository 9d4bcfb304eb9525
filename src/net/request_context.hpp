#pragma once

#include <chrono>

#include "core/error.hpp"
#include "core/request_context.hpp"
#include "net/http.hpp"

// Platform clients made from an invocation's request context.
namespace velmora::request_context {

// A platform client at the base URL with the default budget, or with the caller's.
Result<http::HttpClient> http_client(const RequestContext& context);
Result<http::HttpClient> http_client_with_timeout(const RequestContext& context,
                                                  std::chrono::nanoseconds timeout);

}  // namespace velmora::request_context
