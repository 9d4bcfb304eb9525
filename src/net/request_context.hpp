#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/correlation.hpp"
#include "core/error.hpp"
#include "core/secret.hpp"
#include "net/http.hpp"

// What the platform request road needs of the invocation's context. The runtime implements
// it; tests implement it over a fake platform.
namespace velmora::request_context {

class RequestContext {
 public:
  virtual ~RequestContext() = default;

  // The profile's base URL text, as resolved when the invocation started (not yet parsed).
  virtual std::string_view base_url_text() const = 0;
  // The default time budget of one platform request (30 s).
  virtual std::chrono::nanoseconds request_timeout() const = 0;
  // The one connection client of the invocation.
  virtual std::shared_ptr<http::ConnectionClient> connection_client() const = 0;

  // The correlation headers of the next request; raises the request counter by one first.
  virtual correlation::Headers next_headers() = 0;
  // The HTTP status of the latest platform answer whose body was read (shown in the output
  // metadata).
  virtual void record_http_status(std::uint16_t status) = 0;

  // Makes sure the profile holds a credential, signing in when it holds none.
  virtual Result<void> ensure_auth() = 0;
  // The stored bearer token: "auth_required" without a credential, "auth_token_type_invalid"
  // when its type is not "bearer" in any letter case.
  virtual Result<secret::Secret> cli_bearer() = 0;
};

// Platform clients made from an invocation's request context.
// A platform client at the base URL with the default budget, or with the caller's.
Result<http::HttpClient> http_client(const RequestContext& context);
Result<http::HttpClient> http_client_with_timeout(const RequestContext& context,
                                                  std::chrono::nanoseconds timeout);

}  // namespace velmora::request_context
