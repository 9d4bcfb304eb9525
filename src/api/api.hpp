#pragma once

#include <optional>
#include <string>

#include "api/api_args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "net/http.hpp"
#include "net/platform_request.hpp"
#include "net/request_context.hpp"

// `cli api request`: the escape hatch for platform operations without a command of their own.
// Everything that can be checked locally (method, path, body, query, headers) is checked
// before sign-in or any connection; the headers that carry authentication and correlation
// stay the client's. The answer is passed through with the exit class of its status.
namespace velmora::api {

// What is sent, once checked: the request (its path trimmed and starting with "/", its body
// any JSON value as its compact text, its query an object) and the caller's headers.
struct CheckedApiRequest {
  platform_request::PlatformRequest request;
  http::HeaderMap headers;  // lower-case names, each once, the last value given
};

// The local checks, in order; reads the body file when one is named, nothing else.
Result<CheckedApiRequest> parse_api_request(const api_args::ApiRequestArgs& args,
                                            const input::StdinText& stdin_text);

// Checks, makes sure of a credential, sends once, passes the answer through.
Result<output::CommandOutput> execute_request(request_context::RequestContext& context,
                                              const api_args::ApiRequestArgs& args,
                                              const input::StdinText& stdin_text);

// `cli api` alone is "command_not_implemented" naming "api".
Result<output::CommandOutput> execute(request_context::RequestContext& context, const api_args::ApiArgs& args,
                                      const input::StdinText& stdin_text);

}  // namespace velmora::api
