/*
 * Tests parse_api_request, which turns the arguments of `cli api request` into a request and its
 * headers or refuses them with a CliError. Small helpers build arguments from a method and path,
 * run the check expecting a refusal, and read one error detail as text. The tests cover method
 * spelling, path rules, body and query JSON, header parsing and reserved names, and then which
 * check fires first when several arguments are wrong at once.
 */
#include "api/api.hpp"

#include <gtest/gtest.h>

// The local checks of `cli api request`, in their order.
namespace velmora::api::api_test {
namespace {

// Only method and path are set; every other field keeps its default, so each test adds just the
// option it checks.
api_args::ApiRequestArgs request(std::string method, std::string path) {
  api_args::ApiRequestArgs a;
  a.method = std::move(method);
  a.path = std::move(path);
  return a;
}

// Runs the check with no standard input and records a failure if it succeeds; a default CliError
// is then returned, so the caller's comparisons fail rather than reading an error that does not
// exist.
CliError refused(const api_args::ApiRequestArgs& a) {
  auto r = parse_api_request(a, std::nullopt);
  EXPECT_FALSE(r.has_value());
  return r ? CliError() : r.error();
}

// A string detail is returned as it stands, any other JSON value in compact form, and "<absent>"
// when the key is missing, so a missing detail compares like any other value.
std::string detail(const CliError& e, const char* key) {
  const json::Value* v = e.detail(key);
  return v ? (v->is_string() ? v->as_string() : json::write_compact(*v)) : "<absent>";
}

TEST(ApiRequestCheck, Methods) {
  // Lowercase, blank-padded and uppercase spellings all give GET, so the method is trimmed and
  // read without regard to case.
  for (const char* m : {"get", " Get ", "GET"}) {
    auto r = parse_api_request(request(m, "/api/me"), std::nullopt);
    ASSERT_TRUE(r.has_value()) << m;
    EXPECT_EQ(r->request.method, http::Method::kGet);
  }
  EXPECT_EQ(parse_api_request(request("delete", "/x"), std::nullopt)->request.method, http::Method::kDelete);

  // HEAD is well formed but not sent by this command; the error repeats it in uppercase and lists
  // the five supported methods.
  CliError e = refused(request("head", "/api/me"));
  EXPECT_EQ(e.code, "http_method_unsupported");
  EXPECT_EQ(detail(e, "method"), "HEAD");
  EXPECT_EQ(detail(e, "supported"), "GET, POST, PUT, PATCH, DELETE");
  // An empty method, one with a blank inside or one with a parenthesis is malformed, and the
  // detail repeats it exactly as typed.
  for (const char* m : {"", "GE T", "G(T"}) {
    e = refused(request(m, "/api/me"));
    EXPECT_EQ(e.code, "http_method_invalid") << m;
    EXPECT_EQ(detail(e, "method"), m);
    EXPECT_EQ(detail(e, "reason"), "invalid HTTP method");
  }
}

TEST(ApiRequestCheck, Paths) {
  struct Case {
    const char* path;
    const char* reason;
    const char* shown;
  };
  const Case cases[] = {
      {"  ", "must not be empty", "<absent>"},
      {"api/me", "must start with /", "api/me"},
      {"//evil/x", "must be relative to the configured Velmora base URL", "//evil/x"},
      {"/a?u=b://c", "must be relative to the configured Velmora base URL", "/a?u=b://c"},
      {"/api/me?x=1", "query strings and fragments are not allowed; use --query-json", "/api/me?x=1"},
      {"/api/me#top", "query strings and fragments are not allowed; use --query-json", "/api/me#top"},
      {"/api/m\te", "contains control characters", "/api/m\te"},
      {"/api/m\u0085e", "contains control characters", "/api/m\u0085e"},
  };
  for (const auto& c : cases) {
    CliError e = refused(request("GET", c.path));
    EXPECT_EQ(e.code, "api_path_invalid") << c.path;
    EXPECT_EQ(e.message, "Velmora API path is invalid");
    EXPECT_EQ(detail(e, "reason"), c.reason) << c.path;
    EXPECT_EQ(detail(e, "path"), c.shown);
  }
  // Blanks and a trailing newline around a valid path are dropped, and "/" alone is valid.
  EXPECT_EQ(parse_api_request(request("GET", "  /api/me \n"), std::nullopt)->request.path, "/api/me");
  EXPECT_EQ(parse_api_request(request("GET", "/"), std::nullopt)->request.path, "/");
}

TEST(ApiRequestCheck, BodyAndQuery) {
  // Any JSON value is kept as the body, arrays and null included; with body_stdin set, the second
  // argument is parsed instead, and a request without either has no body.
  auto a = request("POST", "/x");
  a.body_json = "[1,2]";
  EXPECT_EQ(parse_api_request(a, std::nullopt)->request.body->compact(), "[1,2]");
  a.body_json = "null";
  EXPECT_EQ(parse_api_request(a, std::nullopt)->request.body->compact(), "null");
  a.body_json.reset();
  a.body_stdin = true;
  EXPECT_EQ(parse_api_request(a, std::string("{\"a\":1}"))->request.body->compact(), R"({"a":1})");
  EXPECT_FALSE(parse_api_request(request("GET", "/x"), std::nullopt)->request.body.has_value());

  // A query must be a JSON object; an array gets its own code with no details, while text that is
  // not JSON fails earlier as JSON input from the "inline" source.
  auto q = request("GET", "/x");
  q.query_json = "[]";
  CliError e = refused(q);
  EXPECT_EQ(e.code, "query_json_invalid");
  EXPECT_FALSE(e.details.has_value());
  q.query_json = "{";
  e = refused(q);
  EXPECT_EQ(e.code, "json_input_invalid");
  EXPECT_EQ(detail(e, "source"), "inline");
  q.query_json = R"({"limit":20})";
  EXPECT_EQ(json::write_compact(*parse_api_request(q, std::nullopt)->request.query), R"({"limit":20})");
}

TEST(ApiRequestCheck, Headers) {
  // Names are lowercased, blanks around name and value dropped, the value split at the first colon
  // only, and a repeated name keeps its last value; an empty value is kept.
  auto a = request("GET", "/x");
  a.headers = {"X-Trace: one", "x-trace:two", "Accept:", "X-Note: a:b: c "};
  auto r = parse_api_request(a, std::nullopt);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->headers, (http::HeaderMap{{"x-trace", "two"}, {"accept", ""}, {"x-note", "a:b: c"}}));

  struct Case {
    const char* header;
    const char* code;
    const char* key;
    const char* value;
    // The "header" detail, when it is not the argument as given: a credential's value is
    // never repeated.
    const char* shown = nullptr;
  };
  // Reserved names match without case after trimming; for credential headers the "header" detail
  // shows the trimmed name with its value hidden, while other refusals repeat the argument whole.
  const Case cases[] = {
      {"Authorization: Bearer x", "header_reserved", "name", "authorization", "Authorization: (value not shown)"},
      {"COOKIE: a=b", "header_reserved", "name", "cookie", "COOKIE: (value not shown)"},
      {" Proxy-Authorization :Basic eA==", "header_reserved", "name", "proxy-authorization",
       "Proxy-Authorization: (value not shown)"},
      {"X-Velmora-Client-Kind: x", "header_reserved", "name", "x-velmora-client-kind"},
      {"Host: h", "header_reserved", "name", "host"},
      {"x-request-id: r", "header_reserved", "name", "x-request-id"},
      {"no colon", "header_invalid", "reason", "expected NAME:VALUE"},
      {": v", "header_invalid", "reason", "header name must not be empty"},
      {"bad name: v", "header_invalid", "reason", "invalid HTTP header name"},
      {"x-ok: a\x01" "b", "header_invalid", "reason", "failed to parse header value"},
  };
  for (const auto& c : cases) {
    auto h = request("GET", "/x");
    h.headers = {c.header};
    CliError e = refused(h);
    EXPECT_EQ(e.code, c.code) << c.header;
    EXPECT_EQ(detail(e, c.key), c.value) << c.header;
    EXPECT_EQ(detail(e, "header"), c.shown ? c.shown : c.header);
  }
  auto ok = request("GET", "/x");
  ok.headers = {"x-velmora-trace: t"};
  EXPECT_TRUE(parse_api_request(ok, std::nullopt).has_value());
}

TEST(ApiRequestCheck, TheChecksRunInOrder) {
  // Each step corrects one more argument so the next check becomes the one that fails: method,
  // then path, then body JSON, then headers.
  auto a = request("HEAD", "bad");
  a.headers = {"nocolon"};
  EXPECT_EQ(refused(a).code, "http_method_unsupported");
  a.method = "GET";
  EXPECT_EQ(refused(a).code, "api_path_invalid");
  a.path = "/x";
  a.body_json = "{";
  EXPECT_EQ(refused(a).code, "json_input_invalid");
  a.body_json = "{}";
  EXPECT_EQ(refused(a).code, "header_invalid");
}

}  // namespace
}  // namespace velmora::api::api_test
