/*
 * Builds platform requests by chained edits and sends them all down one road. The road checks the
 * credential, reads the bearer token, makes a client with the given time budget, sends one text
 * request, and hands the answer's status and body to a decoder chosen by the caller. raw keeps the
 * answer as a RawApiResponse, and execute gives it to pass_through to be printed. The plain forms
 * use the context's default timeout and no extra headers.
 */
#include "net/platform_request.hpp"

#include <cstdint>
#include <string>

#include "net/transport.hpp"

namespace velmora::platform_request {

// The method takes *this as an rvalue, so a request built as a temporary can be edited in a chain
// without copying its path, query and body; the source object is moved from.
PlatformRequest PlatformRequest::with_query(std::optional<json::Value> new_query) && {
  query = std::move(new_query);
  return std::move(*this);
}

PlatformRequest PlatformRequest::with_body(json::Body new_body) && {
  body = std::move(new_body);
  return std::move(*this);
}

// The base is put in front of the path with no slash added or removed between them, so base
// "/api/x" and path "/items" give "/api/x/items".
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

// What an answer becomes: kept for a caller that reads it, or made ready to print.
template <class Answer>
using Decode = Result<Answer> (*)(std::uint16_t status, std::string body);

// Signs in when needed, then sends the request on the client with `timeout` and decodes the
// answer.
template <class Answer>
Result<Answer> sent(request_context::RequestContext& context, const PlatformRequest& request,
                    const http::HeaderMap& headers, std::chrono::nanoseconds timeout,
                    Decode<Answer> decode) {
  // Each step stops at its first error and returns that error as is. Nothing is sent until a
  // credential is ensured and the token is read.
  if (auto signed_in = context.ensure_auth(); !signed_in) return fail(std::move(signed_in.error()));
  auto token = transport::cli_bearer(context);  // wiped when the request ends
  if (!token) return fail(std::move(token.error()));
  auto client = request_context::http_client_with_timeout(context, timeout);
  if (!client) return fail(std::move(client.error()));
  auto answer = client->text_request(context, request.method, request.path, request.query,
                                     &*token, request.body, headers);
  if (!answer) return fail(std::move(answer.error()));
  // The decoder receives only the status and the body; the answer's headers are not passed on.
  return decode(answer->status, std::move(answer->body));
}

}  // namespace

Result<passthrough::RawApiResponse> raw_with_headers_and_timeout(
    request_context::RequestContext& context, const PlatformRequest& request,
    const http::HeaderMap& headers, std::chrono::nanoseconds timeout) {
  return sent(context, request, headers, timeout, &passthrough::RawApiResponse::decode);
}

Result<output::CommandOutput> execute_with_headers_and_timeout(
    request_context::RequestContext& context, const PlatformRequest& request,
    const http::HeaderMap& headers, std::chrono::nanoseconds timeout) {
  return sent(context, request, headers, timeout, &passthrough::pass_through);
}

}  // namespace velmora::platform_request
