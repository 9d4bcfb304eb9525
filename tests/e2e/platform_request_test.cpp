/*
 * End-to-end tests of `platform_request` against a local fake server. Each test registers canned
 * answers on a `FakePlatform` and builds a `PlatformRequest`. It runs the request through
 * `execute`, which yields the printed text form, or through `raw`, which exposes the error. The
 * context is addressed to the fake's base URL. The tests then check the requests the fake
 * recorded, the statuses the context collected and the context's request sequence. The proxy tests
 * change the real process environment, so their fixture saves and restores it around each test.
 */
#include "net/platform_request.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "net/transport.hpp"
#include "support/fake_platform.hpp"
#include "support/platform_context.hpp"

namespace velmora::platform_request_test {
namespace {

using platform_request::PlatformRequest;
using testing::Answer;
using testing::FakePlatform;
using testing::PlatformContext;

// A GET with no body; leaving `query` as nullopt sends no query string.
PlatformRequest get(std::string path, std::optional<json::Value> query = std::nullopt) {
  return PlatformRequest{http::Method::kGet, std::move(path), std::move(query), std::nullopt};
}

// Expects text that parses; used here only with literal JSON.
json::Value parse(std::string_view text) { return *json::parse(text); }

// Each test gets a fresh fake and a context addressed to it, so recorded requests, statuses and
// the sequence counter start empty.
class PlatformRoad : public ::testing::Test {
 protected:
  FakePlatform platform;
  PlatformContext context{platform.base_url()};

  // Expects success. On an error or a non-text result it returns an empty `TextForm`, so the
  // caller's checks on its text then fail instead of crashing.
  output::TextForm execute(const PlatformRequest& request) {
    auto out = platform_request::execute(context, request);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().code);
    if (!out || !out->is_text()) return {};
    // The printed text made whole, as standard output receives it.
    auto form = std::get<output::TextForm>(out->form);
    return output::TextForm{form.whole(), form.exit_kind, nullptr};
  }
  // Goes through `raw`, which returns the error itself. If the request unexpectedly succeeds, a
  // default `CliError` is returned and the caller's code checks fail.
  CliError failure(const PlatformRequest& request) {
    auto out = platform_request::raw(context, request);
    EXPECT_FALSE(out.has_value());
    return out ? CliError() : out.error();
  }
};

TEST_F(PlatformRoad, EveryRequestCarriesTheCorrelationHeadersAndTheBearerToken) {
  platform.on("GET", "/api/me", Answer::json(200, R"({"data":{}})"));
  execute(get("/api/me"));
  execute(get("/api/me"));

  auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    EXPECT_EQ(r.header("authorization"), "Bearer test-token");
    EXPECT_EQ(r.header_count("authorization"), 1u);
    EXPECT_EQ(r.header("x-request-id"), context.request_id);
    EXPECT_EQ(r.header("x-velmora-client-request-id"), context.request_id);
    EXPECT_EQ(r.header("x-velmora-client-kind"), "cli");
    EXPECT_EQ(r.header("x-velmora-client-name"), "velmora");
    EXPECT_EQ(r.header("x-velmora-client-version"), "0.1.0");
    EXPECT_EQ(r.header("x-velmora-client-invocation-id"), context.identity.invocation_id);
    EXPECT_EQ(r.header("x-velmora-client-command-id"), "test.command");
    EXPECT_EQ(r.header("x-velmora-client-operator-mode"), "agent");
    EXPECT_EQ(r.header("x-velmora-client-profile"), "prod");
    // The sequence counts requests made through this context from 1, so the second request carries
    // "2".
    EXPECT_EQ(r.header("x-velmora-client-request-sequence"), std::to_string(i + 1));
    // Gzip is asked for; no user agent of our own goes out.
    EXPECT_EQ(r.header("accept-encoding"), "gzip");
    EXPECT_FALSE(r.header("user-agent").has_value());
  }
  // One status is recorded for each answer read, in order.
  EXPECT_EQ(context.statuses, (std::vector<std::uint16_t>{200, 200}));
  // One connection served both requests.
  EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
}

TEST_F(PlatformRoad, AwkwardKeysTravelAsOneEscapedSegment) {
  // Unreserved characters (letters, digits, `-_.~`) pass unchanged, and so does "...", which is
  // not a dot segment. Every other byte is percent-escaped, so the two UTF-8 bytes of é become
  // %C3%A9, and "/" inside a key becomes %2F instead of splitting the segment.
  const std::pair<std::string, std::string> cases[] = {
      {"my org", "my%20org"},
      {"a/b c", "a%2Fb%20c"},
      {"100%", "100%25"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"x?y#z", "x%3Fy%23z"},
      {"A-z_0.9~", "A-z_0.9~"},
      {"...", "..."},
  };
  for (const auto& [key, escaped] : cases) {
    // The route is registered under the escaped form, and the recorded path must match it exactly.
    std::string path = "/api/orgs/" + escaped;
    platform.on("GET", path, Answer::json(200, R"({"data":null})"));
    auto out = execute(get(transport::platform_path({"orgs", key})));
    EXPECT_EQ(out.exit_kind, ExitKind::kSuccess) << key;
    EXPECT_EQ(platform.requests().back().path, path) << key;
  }
}

TEST_F(PlatformRoad, DotSegmentsAreRefusedBeforeAnythingIsSent) {
  // "ops operation cancel .." must not become a request for "/api/cancel".
  for (std::string key : {".", ".."}) {
    // "." and ".." survive escaping unchanged, so they are refused as `api_path_invalid`. The
    // status is 400 with the usage exit kind, and the detail carries the path before any dot
    // resolution.
    auto e = failure(get(transport::platform_path({"operations", key, "cancel"})));
    EXPECT_EQ(e.code, "api_path_invalid") << key;
    EXPECT_EQ(e.status, 400);
    EXPECT_EQ(e.exit_kind, ExitKind::kUsage);
    EXPECT_EQ(*e.detail("path"), json::Value("/api/operations/" + key + "/cancel"));
  }
  // Dot segments are also caught when percent-encoded in either case, when separated by
  // backslashes, or when split by a control character.
  for (std::string path : {"/api/%2e%2E/x", "/api/.%2e", "/api/a/./b", "/api/a\\..\\b", "/api/.\n./x"}) {
    EXPECT_EQ(failure(get(path)).code, "api_path_invalid") << path;
  }
  EXPECT_TRUE(platform.requests().empty());
  // The sequence is still 0 because the refusal comes before the headers are built (compare 1 for
  // the bad token below).
  EXPECT_EQ(context.identity.request_sequence, 0u);
}

TEST_F(PlatformRoad, QueryValuesAreFormEncodedInKeyOrder) {
  platform.on("GET", "/api/items", Answer::json(200, R"({"data":[]})"));
  execute(get("/api/items", parse(R"({"b":[1,null,"x y"],"a":true,"c":null,"d":{"z":1,"y":2},
                                       "e":"caf\u00e9&=+/"})")));
  // Keys go out sorted. Null values, both top-level and inside arrays, are dropped, and an array
  // repeats its key. Booleans are written as `true`. An object is sent as compact JSON with sorted
  // keys and then escaped. A space becomes `+`, and `&`, `=`, `+`, `/` are percent-escaped.
  EXPECT_EQ(platform.only_request().query,
            "a=true&b=1&b=x+y&d=%7B%22y%22%3A2%2C%22z%22%3A1%7D&e=caf%C3%A9%26%3D%2B%2F");
}

// The body is reserialized compactly with sorted keys, and non-ASCII characters are kept as raw
// UTF-8. A caller's `x-request-id` replaces the default header instead of being added beside it.
// No `Expect` header goes out even with a body.
TEST_F(PlatformRoad, BodiesGoAsCompactJsonAndCallerHeadersReplaceOurs) {
  platform.on("POST", "/api/things", Answer::json(201, R"({"data":{"id":"t1"}})"));
  PlatformRequest post{http::Method::kPost, "/api/things", std::nullopt,
                       parse(R"({ "z": 1, "a": [true, "\u00e9"] })")};
  auto out = platform_request::execute_with_headers_and_timeout(
      context, post, {{"x-request-id", "mine"}, {"prefer", "respond-async"}},
      std::chrono::seconds(5));
  ASSERT_TRUE(out.has_value());
  auto r = platform.only_request();
  EXPECT_EQ(r.body, R"({"a":[true,"é"],"z":1})");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size()));
  EXPECT_EQ(r.header("x-request-id"), "mine");
  EXPECT_EQ(r.header_count("x-request-id"), 1u);
  EXPECT_EQ(r.header("prefer"), "respond-async");
  EXPECT_FALSE(r.header("expect").has_value());
}

TEST_F(PlatformRoad, AnswersPassThroughWithSortedKeysAndTheirStatus) {
  struct Case {
    int status;
    std::string body;
    std::string printed;
    ExitKind kind;
  };
  // A JSON object is reprinted compactly with sorted keys and gets `meta.http_status` merged into
  // its `meta`. A non-object `meta` such as "x" is replaced. Oversized integers keep every digit.
  // Arrays and bare strings print exactly as received, plus a newline, with no meta. 401 and 403
  // map to `kAuth` and other 4xx to `kRemote`. An "error" inside a 200 still exits with success on
  // this path.
  const Case cases[] = {
      {200, "{ \"b\": 1,\n \"a\": {\"d\": 2, \"c\": 3} }", R"({"a":{"c":3,"d":2},"b":1,"meta":{"http_status":200}})" "\n", ExitKind::kSuccess},
      {404, R"({"meta":{"request_id":"r"},"error":{"code":"nope"}})", R"({"error":{"code":"nope"},"meta":{"http_status":404,"request_id":"r"}})" "\n", ExitKind::kRemote},
      {401, R"({"meta":"x"})", R"({"meta":{"http_status":401}})" "\n", ExitKind::kAuth},
      {403, R"({})", R"({"meta":{"http_status":403}})" "\n", ExitKind::kAuth},
      {409, R"({"n":12345678901234567890123})", R"({"meta":{"http_status":409},"n":12345678901234567890123})" "\n", ExitKind::kRemote},
      {200, "[1, 2 ,3]", "[1, 2 ,3]\n", ExitKind::kSuccess},
      {200, "\"text\"\n", "\"text\"\n", ExitKind::kSuccess},
      {200, "{\"error\":{\"code\":\"x\",\"message\":\"y\"}}", R"({"error":{"code":"x","message":"y"},"meta":{"http_status":200}})" "\n", ExitKind::kSuccess},
  };
  for (const auto& c : cases) {
    // Registers only this case's answer for the path, so each run reads its own case.
    platform.on_sequence("GET", "/api/answer", {Answer::json(c.status, c.body)});
    auto out = execute(get("/api/answer"));
    EXPECT_EQ(out.text, c.printed) << c.body;
    EXPECT_EQ(out.exit_kind, c.kind) << c.body;
    // The recorded status is that of this case's answer, even for an error status.
    EXPECT_EQ(context.statuses.back(), c.status);
  }
}

TEST_F(PlatformRoad, UnusableAnswersBecomeErrorsWithTheirExitKinds) {
  struct Case {
    Answer answer;
    std::string code;
    ExitKind kind;
  };
  // An empty body at 200 or 204 gives `api_response_empty`. A non-JSON body, or JSON with trailing
  // text, gives `api_response_invalid`. Those keep the remote kind, including an HTML 500. Only
  // 502 and 524 here become `upstream_gateway_failure` with the transport kind, whether the body
  // is empty or text.
  const Case cases[] = {
      {Answer::empty(200), "api_response_empty", ExitKind::kRemote},
      {Answer::json(204, ""), "api_response_empty", ExitKind::kRemote},
      {Answer::text(500, "<html>oops</html>"), "api_response_invalid", ExitKind::kRemote},
      {Answer::json(200, "{} x"), "api_response_invalid", ExitKind::kRemote},
      {Answer::empty(502), "upstream_gateway_failure", ExitKind::kTransport},
      {Answer::text(524, std::string(1234, 'x')), "upstream_gateway_failure", ExitKind::kTransport},
  };
  for (const auto& c : cases) {
    platform.on_sequence("GET", "/api/answer", {c.answer});
    auto e = failure(get("/api/answer"));
    EXPECT_EQ(e.code, c.code) << c.answer.status;
    EXPECT_EQ(e.status, c.answer.status);
    EXPECT_EQ(e.exit_kind, c.kind);
    // The status of an answer that was read is recorded even when it is unusable.
    EXPECT_EQ(context.statuses.back(), c.answer.status);
  }
}

// The gateway error describes the answer by kind and size (1234 bytes) and leaves the body itself
// out.
TEST_F(PlatformRoad, GatewayFailuresSayWhatCameBack) {
  platform.on_sequence("GET", "/api/answer", {Answer::text(524, std::string(1234, 'x'))});
  auto e = failure(get("/api/answer"));
  EXPECT_EQ(*e.detail("response_kind"), json::Value("non_json_response"));
  EXPECT_EQ(*e.detail("response_bytes"), json::Value(1234));
  EXPECT_EQ(*e.detail("http_status"), json::Value(524));
  EXPECT_EQ(*e.detail("response_body_included"), json::Value(false));
}

TEST_F(PlatformRoad, EnvelopeAnswersMapRemoteErrorsToStatusesAndExitKinds) {
  struct Case {
    int status;
    std::string body;
    std::string code;
    std::uint16_t error_status;
    ExitKind kind;
  };
  // A numeric `error.status` in the body overrides the HTTP status, as in 500 becoming 401 and
  // exiting with the auth kind. A 200 carrying both data and an error fails with the error's code.
  // A string status or a duplicate "code" key makes the envelope unusable, giving
  // `api_response_missing_data` at the HTTP status.
  const Case cases[] = {
      {401, R"({"error":{"code":"token_expired","message":"Sign in again"}})", "token_expired", 401, ExitKind::kAuth},
      {403, R"({"error":{"code":"forbidden","message":"No","details":{"role":"viewer"}}})", "forbidden", 403, ExitKind::kAuth},
      {500, R"({"error":{"code":"denied","message":"No","status":401}})", "denied", 401, ExitKind::kAuth},
      {401, R"({"error":{"code":"boom","message":"No","status":500}})", "boom", 500, ExitKind::kRemote},
      {200, R"({"data":1,"error":{"code":"late","message":"x"}})", "late", 200, ExitKind::kRemote},
      {404, R"({"error":{"code":"gone","message":"x","status":"404"}})", "api_response_missing_data", 404, ExitKind::kRemote},
      {409, R"({"error":{"code":"a","code":"b","message":"x"}})", "api_response_missing_data", 409, ExitKind::kRemote},
      {503, "", "upstream_gateway_failure", 503, ExitKind::kTransport},
  };
  http::HttpClient client = context.client();
  for (const auto& c : cases) {
    platform.on_sequence("GET", "/api/me", {Answer::json(c.status, c.body)});
    secret::Secret token("t");
    auto envelope = client.get(context, "/api/me", &token);
    // A failed `get` is passed through `fail`, so every case checks one `Result` whichever step
    // failed.
    Result<json::Value> data = envelope ? std::move(*envelope).into_data() : fail(envelope.error());
    ASSERT_FALSE(data.has_value()) << c.body;
    EXPECT_EQ(data.error().code, c.code) << c.body;
    EXPECT_EQ(data.error().status, c.error_status) << c.body;
    EXPECT_EQ(data.error().exit_kind, c.kind) << c.body;
  }
}

// The fake compresses the body, and it must come back decoded before printing.
TEST_F(PlatformRoad, GzipAnswersAreDecoded) {
  Answer packed = Answer::json(200, R"({"data":{"greeting":"hello, compressed world"}})");
  packed.gzip = true;
  platform.on("GET", "/api/zipped", packed);
  auto out = execute(get("/api/zipped"));
  EXPECT_EQ(out.text, R"({"data":{"greeting":"hello, compressed world"},"meta":{"http_status":200}})" "\n");
}

// The 302 is printed as an ordinary answer with its status. The `Location` header is not followed:
// only one request is made.
TEST_F(PlatformRoad, RedirectsAreReturnedNotFollowed) {
  Answer moved = Answer::json(302, R"({"moved":true})");
  moved.headers = {{"Location", "/api/elsewhere"}};
  platform.on("GET", "/api/here", moved);
  auto out = execute(get("/api/here"));
  EXPECT_EQ(out.text, R"({"meta":{"http_status":302},"moved":true})" "\n");
  EXPECT_EQ(out.exit_kind, ExitKind::kSuccess);
  EXPECT_EQ(platform.requests().size(), 1u);
}

// Each invalid byte sequence, the lone \xFF and the truncated \xC3, becomes one U+FFFD replacement
// character. The following "(" is kept.
TEST_F(PlatformRoad, InvalidUtf8InAnAnswerIsReplacedNotRejected) {
  platform.on("GET", "/api/bytes", Answer::json(200, "{\"name\":\"a\xFF\xC3(b\"}"));
  auto out = execute(get("/api/bytes"));
  EXPECT_EQ(out.text, "{\"meta\":{\"http_status\":200},\"name\":\"a\xEF\xBF\xBD\xEF\xBF\xBD(b\"}\n");
}

// The fake never answers, so the 200 ms budget ends during sending. The result is a 408 with the
// transport kind, and no status is recorded because no answer was read.
TEST_F(PlatformRoad, AStalledServerEndsAtTheTimeoutWhileSending) {
  Answer stalled;
  stalled.stall = true;
  platform.on("GET", "/api/slow", stalled);
  context.timeout = std::chrono::milliseconds(200);
  auto e = failure(get("/api/slow"));
  EXPECT_EQ(e.code, "client_request_timeout");
  EXPECT_EQ(e.status, 408);
  EXPECT_EQ(e.exit_kind, ExitKind::kTransport);
  EXPECT_EQ(*e.detail("phase"), json::Value("sending_request"));
  EXPECT_EQ(*e.detail("timeout_ms"), json::Value(200));
  EXPECT_TRUE(context.statuses.empty());
}

// The head arrives but the body stops, so the timeout reports the reading phase instead.
TEST_F(PlatformRoad, ABodyThatStopsArrivingEndsAtTheTimeoutWhileReading) {
  Answer half = Answer::json(200, R"({"data":)");
  half.stall_after_head = true;
  platform.on("GET", "/api/half", half);
  // Long enough for the head to arrive on a loaded machine; the body never comes.
  context.timeout = std::chrono::milliseconds(1500);
  auto e = failure(get("/api/half"));
  EXPECT_EQ(e.code, "client_request_timeout");
  EXPECT_EQ(*e.detail("phase"), json::Value("reading_response"));
  EXPECT_TRUE(context.statuses.empty());  // the body was never read whole
}

// A recorded sign-in failure is returned as is. With neither a token nor a sign-in error the
// result is `auth_required`. In neither case is anything sent.
TEST_F(PlatformRoad, NothingIsSentWithoutACredential) {
  context.sign_in_error = CliError("auth_browser_timeout", "Sign-in timed out", 408, ExitKind::kAuth);
  EXPECT_EQ(failure(get("/api/me")).code, "auth_browser_timeout");
  context.sign_in_error.reset();
  context.token.reset();
  EXPECT_EQ(failure(get("/api/me")).code, "auth_required");
  EXPECT_TRUE(platform.requests().empty());
}

// A newline cannot go into a header, so the token is refused with the auth kind, and its text is
// kept out of the error details.
TEST_F(PlatformRoad, ATokenThatCannotBeAHeaderIsRefusedUnsent) {
  context.token = "abc\ndef";
  auto e = failure(get("/api/me"));
  EXPECT_EQ(e.code, "bearer_token_invalid");
  EXPECT_EQ(e.exit_kind, ExitKind::kAuth);
  EXPECT_EQ(json::write_compact(*e.details).find("abc"), std::string::npos);
  EXPECT_TRUE(platform.requests().empty());
  // The sequence already counted this request, because the headers are built before the token is
  // checked.
  EXPECT_EQ(context.identity.request_sequence, 1u);  // the headers had been made
}

// The base URL's path, query and fragment are dropped, and the request path is trimmed of
// surrounding whitespace.
TEST_F(PlatformRoad, ABaseUrlPathIsReplacedByTheApiPath) {
  platform.on("GET", "/api/me", Answer::json(200, "{}"));
  context.base = platform.base_url() + "/prefix/?q=1#f";
  execute(get("  /api/me\t"));
  EXPECT_EQ(platform.only_request().target, "/api/me");
}

// A failed connection becomes `http_request_failed` with status 502 and the transport kind,
// carrying a reason detail.
TEST_F(PlatformRoad, ConnectionFailuresAreTransportErrors) {
  context.base = "http://127.0.0.1:1";
  auto e = failure(get("/api/me"));
  EXPECT_EQ(e.code, "http_request_failed");
  EXPECT_EQ(e.status, 502);
  EXPECT_EQ(e.exit_kind, ExitKind::kTransport);
  EXPECT_NE(e.detail("reason"), nullptr);
}

// The handshake fails against a self-signed certificate, so no request reaches the fake and no
// status is recorded.
TEST(PlatformTls, AServerTheSystemDoesNotTrustIsRefused) {
  FakePlatform platform(FakePlatform::Transport::kTlsSelfSigned);
  PlatformContext context(platform.base_url());
  auto out = platform_request::raw(context, get("/api/me"));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().code, "http_request_failed");
  EXPECT_EQ(out.error().exit_kind, ExitKind::kTransport);
  EXPECT_TRUE(platform.requests().empty());
  EXPECT_TRUE(context.statuses.empty());
}

// ----- the internal origin override -----

TEST(InternalOrigin, MovesPlatformRequestsToTheLoopbackOrigin) {
  FakePlatform internal;
  internal.on("GET", "/api/me", Answer::json(200, "{}"));
  // The base host is unreachable, so success shows the request went to the override origin. The
  // query is still encoded as usual, and no marker header is added.
  PlatformContext context("https://api.velmora.invalid/base");
  context.system.env_vars["VELMORA_INTERNAL_API_ORIGIN"] = internal.base_url();
  auto out = platform_request::execute(context, get("/api/me", parse(R"({"x":"1 2"})")));
  ASSERT_TRUE(out.has_value()) << out.error().code;
  auto r = internal.only_request();
  EXPECT_EQ(r.target, "/api/me?x=1+2");
  EXPECT_FALSE(r.header("x-velmora-internal-origin").has_value());
}

TEST(InternalOrigin, AnOriginThatIsNotLoopbackHttpSendsNothing) {
  FakePlatform platform;
  // Each of these is refused before sending: empty, https, a non-loopback or other loopback
  // address, a hostname, an origin with a path, and one with user info.
  for (std::string origin : {"", "https://127.0.0.1:8787", "http://10.0.0.1:8787", "http://127.0.0.2:1",
                             "http://example.invalid", "http://127.0.0.1:8787/api",
                             "http://user@127.0.0.1:8787"}) {
    PlatformContext context(platform.base_url());
    context.system.env_vars["VELMORA_INTERNAL_API_ORIGIN"] = origin;
    auto out = platform_request::raw(context, get("/api/me"));
    ASSERT_FALSE(out.has_value()) << origin;
    EXPECT_EQ(out.error().code, "internal_api_origin_invalid") << origin;
  }
  EXPECT_TRUE(platform.requests().empty());
}

// Proxies from the environment apply, except while the override variable is set.
class Proxies : public ::testing::Test {
 protected:
  // Clears `no_proxy` and `all_proxy` so that neither exempts nor reroutes the fake's address.
  // Their earlier values are saved first. `http_proxy` is then pointed at the proxy fake through
  // the real environment, unlike the context's `env_vars`.
  void SetUp() override {
    for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) {
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
      unsetenv(name);
    }
    setenv("http_proxy", proxy.base_url().c_str(), 1);
  }
  // Restores only the saved variables; those that were unset before stay unset.
  void TearDown() override {
    unsetenv("http_proxy");
    for (const auto& [n, v] : saved_) setenv(n.c_str(), v.c_str(), 1);
  }
  FakePlatform proxy;
  FakePlatform platform;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Through the proxy, the target is the full absolute URL, and the platform fake receives nothing
// directly.
TEST_F(Proxies, AreHonouredWithoutTheOverride) {
  std::string target = platform.base_url() + "/api/me";
  proxy.on("GET", target, Answer::json(200, "{}"));
  PlatformContext context(platform.base_url());
  ASSERT_TRUE(platform_request::raw(context, get("/api/me")).has_value());
  EXPECT_EQ(proxy.only_request().target, target);
  EXPECT_TRUE(platform.requests().empty());
}

// With the override set, the request goes straight to the override origin and the proxy sees
// nothing.
TEST_F(Proxies, AreOffWhileTheOverrideIsSet) {
  platform.on("GET", "/api/me", Answer::json(200, "{}"));
  PlatformContext context("https://api.velmora.invalid");
  context.system.env_vars["VELMORA_INTERNAL_API_ORIGIN"] = platform.base_url();
  ASSERT_TRUE(platform_request::raw(context, get("/api/me")).has_value());
  EXPECT_EQ(platform.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
}  // namespace velmora::platform_request_test
