#include "net/platform_request.hpp"

#include "net/transport.hpp"

namespace velmora::platform_request {

PlatformRequest PlatformRequest::with_query(std::optional<json::Value> new_query) && {
  query = std::move(new_query);
  return std::move(*this);
}

PlatformRequest PlatformRequest::with_body(json::Body new_body) && {
  body = std::move(new_body);
  return std::move(*this);
}

PlatformRequest PlatformRequest::below(std::string_view base) && {
  path.insert(0, base);
  return std::move(*this);
}

Result<passthrough::RawApiResponse> raw(request_context::RequestContext& context,
                                        const PlatformRequest& request) {
  return raw_with_headers_and_timeout(context, request, {}, context.request_timeout());
}

Result<output::CommandOutput> execute(request_context::RequestContext& context,
                                      const PlatformRequest& request) {
  return execute_with_headers_and_timeout(context, request, {}, context.request_timeout());
}

Result<passthrough::RawApiResponse> raw_with_headers_and_timeout(
    request_context::RequestContext& context, const PlatformRequest& request,
    const http::HeaderMap& headers, std::chrono::nanoseconds timeout) {
  if (auto signed_in = context.ensure_auth(); !signed_in) return fail(std::move(signed_in.error()));
  auto token = transport::cli_bearer(context);  // wiped when the request ends
  if (!token) return fail(std::move(token.error()));
  auto client = request_context::http_client_with_timeout(context, timeout);
  if (!client) return fail(std::move(client.error()));
  return client->raw_json_request(context, request.method, request.path, request.query, &*token,
                                  request.body, headers);
}

Result<output::CommandOutput> execute_with_headers_and_timeout(
    request_context::RequestContext& context, const PlatformRequest& request,
    const http::HeaderMap& headers, std::chrono::nanoseconds timeout) {
  auto answer = raw_with_headers_and_timeout(context, request, headers, timeout);
  if (!answer) return fail(std::move(answer.error()));
  return passthrough::raw_json_output(std::move(*answer));
}

}  // namespace velmora::platform_request
