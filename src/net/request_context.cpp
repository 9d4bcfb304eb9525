/*
 * Makes an HttpClient at the context's base URL text on the context's connection client, using
 * either the default timeout or one the caller gives.
 */
#include "net/request_context.hpp"

namespace velmora::request_context {

Result<http::HttpClient> http_client(const RequestContext& context) {
  return http_client_with_timeout(context, context.request_timeout());
}

Result<http::HttpClient> http_client_with_timeout(const RequestContext& context,
                                                  std::chrono::nanoseconds timeout) {
  return http::HttpClient::with_client(context.base_url_text(), timeout, context.connection_client());
}

}  // namespace velmora::request_context
