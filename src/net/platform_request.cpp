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

namespace {

// A member of the client that sends a request and keeps or prints its answer.
template <class Answer>
using Read = Result<Answer> (http::HttpClient::*)(
    request_context::RequestContext&, http::Method, std::string_view,
    const std::optional<json::Value>&, const secret::Secret*, const std::optional<json::Body>&,
    const http::HeaderMap&) const;

// Signs in when needed, then sends the request on the client with `timeout`.
template <class Answer>
Result<Answer> sent(request_context::RequestContext& context, const PlatformRequest& request,
                    const http::HeaderMap& headers, std::chrono::nanoseconds timeout,
                    Read<Answer> read) {
  if (auto signed_in = context.ensure_auth(); !signed_in) return fail(std::move(signed_in.error()));
  auto token = transport::cli_bearer(context);  // wiped when the request ends
  if (!token) return fail(std::move(token.error()));
  auto client = request_context::http_client_with_timeout(context, timeout);
  if (!client) return fail(std::move(client.error()));
  return ((*client).*read)(context, request.method, request.path, request.query, &*token,
                           request.body, headers);
}

}  // namespace

Result<passthrough::RawApiResponse> raw_with_headers_and_timeout(
    request_context::RequestContext& context, const PlatformRequest& request,
    const http::HeaderMap& headers, std::chrono::nanoseconds timeout) {
  return sent(context, request, headers, timeout, &http::HttpClient::raw_json_request);
}

Result<output::CommandOutput> execute_with_headers_and_timeout(
    request_context::RequestContext& context, const PlatformRequest& request,
    const http::HeaderMap& headers, std::chrono::nanoseconds timeout) {
  return sent(context, request, headers, timeout, &http::HttpClient::pass_through_request);
}

}  // namespace velmora::platform_request
