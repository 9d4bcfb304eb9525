/*
 * Checks the pieces of a user-chosen platform request on the command line and hands the checked
 * request to the platform sender. parse_api_request runs the checks in a fixed order: method,
 * path, body, query, then headers. The first failure is returned as a usage error, and nothing is
 * sent. Header arguments are split, trimmed and lower-cased. Reserved names are refused, and a
 * repeated name keeps one entry holding its last value. execute_request sends only a request that
 * passed every check.
 */
#include "api/api.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/ascii.hpp"
#include "core/input.hpp"
#include "core/keys.hpp"
#include "net/platform_request.hpp"

namespace velmora::api {

namespace {

// add_header refuses a trimmed name longer than this with "invalid HTTP header name".
constexpr std::size_t kMaxHeaderName = 65'535;

// Matched against the trimmed, upper-cased input, so " patch " resolves to kPatch, while a token
// such as "HEAD" is reported as unsupported.
constexpr std::array<std::pair<std::string_view, http::Method>, 5> kMethods = {{
    {"GET", http::Method::kGet},
    {"POST", http::Method::kPost},
    {"PUT", http::Method::kPut},
    {"PATCH", http::Method::kPatch},
    {"DELETE", http::Method::kDelete},
}};

// Compared against names already lower-cased by add_header. reserved_header also refuses every
// name starting with "x-velmora-client-".
constexpr std::array<std::string_view, 6> kReservedHeaders = {
    "authorization", "proxy-authorization", "cookie", "content-length", "host", "x-request-id"};

// Accepts ASCII digits, ASCII letters and the listed punctuation. Space, separators such as ':' or
// '(', and every byte at or above 0x80 are rejected.
bool is_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Empty text is never a token. Method names and header names both go through this check.
bool is_token(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return is_tchar(static_cast<unsigned char>(c)); });
}

// Two failures are kept apart. Text that is not a token, such as "GE T", reports the input as
// given. A token outside kMethods reports the normalised spelling together with the supported
// list.
Result<http::Method> parse_method(const std::string& given) {
  std::string method = ascii::to_upper(keys::trim(given));
  if (!is_token(method)) {
    return fail(CliError("http_method_invalid", "HTTP method is invalid", 400, ExitKind::kUsage)
                    .with_detail("method", given)
                    .with_detail("reason", "invalid HTTP method"));
  }
  for (const auto& [name, m] : kMethods)
    if (name == method) return m;
  return fail(CliError("http_method_unsupported", "HTTP method is not supported", 400, ExitKind::kUsage)
                  .with_detail("method", method)
                  .with_detail("supported", "GET, POST, PUT, PATCH, DELETE"));
}

// The checks run in order, and the first one that fails gives the reason.
Result<std::string> parse_path(std::string_view given) {
  std::string path(keys::trim(given));
  // An empty path leaves out the "path" detail, so the error carries only its reason.
  auto invalid = [&path](const char* reason) {
    CliError e("api_path_invalid", "Velmora API path is invalid", 400, ExitKind::kUsage);
    if (!path.empty()) e.with_detail("path", path);
    return fail(std::move(e).with_detail("reason", reason));
  };
  if (path.empty()) return invalid("must not be empty");
  if (path.front() != '/') return invalid("must start with /");
  if ((path.size() > 1 && path.starts_with("//")) || path.find("://") != std::string::npos)
    return invalid("must be relative to the configured Velmora base URL");
  // Query parameters reach the request only as the object given to --query-json.
  if (path.find_first_of("?#") != std::string::npos)
    return invalid("query strings and fragments are not allowed; use --query-json");
  if (input::has_control(path)) return invalid("contains control characters");
  return path;
}

// The "header" detail holds the whole argument as typed, value included.
CliError header_invalid(const std::string& header, const char* reason) {
  return CliError("header_invalid", "HTTP header is invalid", 400, ExitKind::kUsage)
      .with_detail("header", header)
      .with_detail("reason", reason);
}

// Names whose value is a credential: a refusal names the header but never repeats its value.
constexpr std::array<std::string_view, 3> kCredentialHeaders = {"authorization", "proxy-authorization",
                                                                 "cookie"};

// The comparison is case-sensitive, so the caller must pass the lower-cased name.
bool reserved_header(std::string_view name) {
  return name.starts_with("x-velmora-client-") ||
         std::ranges::find(kReservedHeaders, name) != kReservedHeaders.end();
}

// Allows tab, space through '~', and any byte from 0x80 up. CR, LF, DEL and the other control
// bytes fail. An empty value passes.
bool header_value_ok(std::string_view value) {
  return std::ranges::all_of(value, [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7E) || c >= 0x80;
  });
}

// The argument is split at its first colon, so "X-Trace: a:b" gives the name "X-Trace" and the
// value "a:b". Both sides are trimmed.
Result<void> add_header(http::HeaderMap& headers, const std::string& argument) {
  auto colon = argument.find(':');
  if (colon == std::string::npos) return fail(header_invalid(argument, "expected NAME:VALUE"));
  std::string_view raw_name = keys::trim(std::string_view(argument).substr(0, colon));
  std::string_view value = keys::trim(std::string_view(argument).substr(colon + 1));
  if (raw_name.empty()) return fail(header_invalid(argument, "header name must not be empty"));
  if (!is_token(raw_name) || raw_name.size() > kMaxHeaderName)
    return fail(header_invalid(argument, "invalid HTTP header name"));
  // Lower-casing happens before the reserved check and the duplicate search, so "Cookie" and
  // "COOKIE" are treated alike.
  std::string name = ascii::to_lower(raw_name);
  if (reserved_header(name)) {
    bool credential = std::ranges::find(kCredentialHeaders, name) != kCredentialHeaders.end();
    // For a credential name, the detail shows the name as typed followed by a placeholder, instead
    // of the argument that holds the secret.
    std::string shown = credential ? std::string(raw_name) + ": (value not shown)" : argument;
    return fail(CliError("header_reserved", "HTTP header is reserved", 400, ExitKind::kUsage)
                    .with_detail("header", std::move(shown))
                    .with_detail("name", name));
  }
  // The value is checked only after the reserved check, so a reserved name with a bad value is
  // reported as reserved.
  if (!header_value_ok(value)) return fail(header_invalid(argument, "failed to parse header value"));
  // A repeated name overwrites the value in its first position. "X-A:1" followed by "x-a:2" leaves
  // one entry, "x-a" with the value "2".
  auto same = std::ranges::find_if(headers, [&](const auto& h) { return h.first == name; });
  if (same != headers.end())
    same->second = std::string(value);
  else
    headers.emplace_back(std::move(name), std::string(value));
  return {};
}

}  // namespace

// Returns at the first failing step, so later pieces are not examined once an earlier one fails.
Result<CheckedApiRequest> parse_api_request(const api_args::ApiRequestArgs& args,
                                            const input::StdinText& stdin_text) {
  CheckedApiRequest out;
  auto method = parse_method(args.method);
  if (!method) return fail(std::move(method.error()));
  out.request.method = *method;

  auto path = parse_path(args.path);
  if (!path) return fail(std::move(path.error()));
  out.request.path = std::move(*path);

  std::optional<std::string> file;
  // The path is converted to its native string form, because source_from_parts takes an optional
  // string.
  if (args.body_file) file = args.body_file->native();
  // When source_from_parts yields no source, the request body is left unset.
  if (auto source = input::source_from_parts(args.body_json, file, args.body_stdin)) {
    auto body = input::parse_body(*source, stdin_text);
    if (!body) return fail(std::move(body.error()));
    out.request.body = std::move(*body);
  }

  if (args.query_json) {
    // The query text is parsed as inline JSON, never from a file or standard input.
    auto query = input::parse(input::Inline{*args.query_json}, stdin_text);
    if (!query) return fail(std::move(query.error()));
    // Any JSON value that is not an object, for example "[1]" or "3", is refused.
    if (!query->is_object())
      return fail(CliError("query_json_invalid", "Query JSON must be an object", 400, ExitKind::kUsage));
    out.request.query = std::move(*query);
  }

  // Headers are added in the order given, so a later duplicate wins. The first bad header ends the
  // parse.
  for (const auto& header : args.headers)
    if (auto added = add_header(out.headers, header); !added) return fail(std::move(added.error()));
  return out;
}

// The checked request is sent with the header list and the timeout taken from the context.
Result<output::CommandOutput> execute_request(request_context::RequestContext& context,
                                              const api_args::ApiRequestArgs& args,
                                              const input::StdinText& stdin_text) {
  auto checked = parse_api_request(args, stdin_text);
  if (!checked) return fail(std::move(checked.error()));
  return platform_request::execute_with_headers_and_timeout(context, checked->request, checked->headers,
                                                            context.request_timeout());
}

Result<output::CommandOutput> execute(request_context::RequestContext& context, const api_args::ApiArgs& args,
                                      const input::StdinText& stdin_text) {
  // A bare `api` carries no request, so it answers not-implemented instead of sending anything.
  if (!args.request) return fail(CliError::not_implemented("api"));
  return execute_request(context, *args.request, stdin_text);
}

}  // namespace velmora::api
