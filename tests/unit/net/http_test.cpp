/*
 * Checks HttpClient and the helpers around a request. A client is built from a base URL, a timeout
 * and a transport made from a FakeSystem; it joins relative API paths, encodes a JSON object as
 * the query, and refuses bad bases and paths. insert_bearer manages the authorization header.
 * request_error and response_error map transport failures to error codes. AnswerSink holds
 * response bodies in memory up to a limit. decode_text replaces invalid byte sequences.
 */
#include "net/http.hpp"

#include <gtest/gtest.h>

#include "support/fake_system.hpp"

namespace velmora::http::http_test {
namespace {

// The base carries a /prefix path and an x=1 query. Neither appears in any built URL, because the
// API path replaces the whole path and the base query is dropped.
class HttpClientUrls : public ::testing::Test {
 protected:
  testing::FakeSystem system;
  // A new client is built on every call. Its result is dereferenced, so a base that fails to parse
  // would crash the test rather than fail it.
  HttpClient client(std::string base = "https://api.velmora.invalid/prefix?x=1") {
    return *HttpClient::with_client(base, std::chrono::seconds(30), *HttpClient::build_client(system));
  }
  // Successes and failures both come back as strings ("error:" plus the code), so each case is a
  // single string comparison.
  std::string url(std::string_view path, std::optional<json::Value> query = std::nullopt) {
    auto u = client().url_with_query(path, query);
    return u ? u->to_string() : "error:" + u.error().code;
  }
};

TEST_F(HttpClientUrls, AcceptsRelativeApiPaths) {
  EXPECT_EQ(url("/api/orgs"), "https://api.velmora.invalid/api/orgs");
  // Leading and trailing whitespace, including the tab, the newline and the two-byte sequence at
  // the end, is trimmed before the path is checked.
  EXPECT_EQ(url(" \t/api/orgs\n\xC2\xA0"), "https://api.velmora.invalid/api/orgs");
  EXPECT_EQ(url("/"), "https://api.velmora.invalid/");
  // A space is escaped as %20. An escape already present, such as %2F, is kept as it stands: it is
  // neither decoded nor escaped again.
  EXPECT_EQ(url("/api/a b"), "https://api.velmora.invalid/api/a%20b");
  EXPECT_EQ(url("/api/a%2Fb"), "https://api.velmora.invalid/api/a%2Fb");
}

TEST_F(HttpClientUrls, RefusesPathsThatLeaveTheBaseUrl) {
  // Each input is paired with the trimmed text the error reports. The refusals are: empty or blank
  // paths, paths without a leading slash, protocol-relative paths, a query, a fragment, scheme
  // text inside the path, and dot segments.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {"api/orgs", "api/orgs"},
      {"//evil.example/api", "//evil.example/api"},
      {"/api?x=1", "/api?x=1"},
      {"/api#top", "/api#top"},
      {"/api/https://evil.example", "/api/https://evil.example"},
      {" /api/../admin ", "/api/../admin"},
      {"/api/./me", "/api/./me"},
  };
  for (const auto& [path, trimmed] : cases) {
    auto u = client().url(path);
    ASSERT_FALSE(u.has_value()) << path;
    EXPECT_EQ(u.error().code, "api_path_invalid");
    EXPECT_EQ(u.error().status, 400);
    EXPECT_EQ(u.error().exit_kind, ExitKind::kUsage);
    // The detail holds the trimmed path, so " /api/../admin " is reported as "/api/../admin".
    EXPECT_EQ(*u.error().detail("path"), json::Value(trimmed)) << path;
  }
  EXPECT_EQ(*client().url("api").error().detail("reason"),
            json::Value("must be a relative path without query or fragment"));
}

TEST_F(HttpClientUrls, EncodesTheQueryInKeyOrder) {
  // Keys come out sorted (a, b, d, e) whatever their input order. Arrays flatten into repeated
  // keys, nested ones too, so b gives 1, "x y", 2 and 3. A null inside an array is dropped, and a
  // null value drops its key, as with c. A nested object becomes its compact JSON with sorted
  // keys, then percent-escaped. A space becomes '+', and -1.50 keeps its trailing zero.
  auto query = *json::parse(R"({"b":[1,null,"x y",[2,[3]]],"a":true,"c":null,"d":{"z":1,"y":2},"e":-1.50})");
  EXPECT_EQ(url("/api/x", query),
            "https://api.velmora.invalid/api/x?a=true&b=1&b=x+y&b=2&b=3&"
            "d=%7B%22y%22%3A2%2C%22z%22%3A1%7D&e=-1.50");
  // When nothing remains to encode, no '?' is written at all.
  EXPECT_EQ(url("/api/x", *json::parse("{}")), "https://api.velmora.invalid/api/x");
  EXPECT_EQ(url("/api/x", *json::parse(R"({"a":null})")), "https://api.velmora.invalid/api/x");
  // A query must be a JSON object. Even a string that looks like a query is refused, and the error
  // has no details.
  for (std::string bad : {"[]", "\"a=1\"", "null", "1"}) {
    auto u = client().url_with_query("/api/x", *json::parse(bad));
    ASSERT_FALSE(u.has_value()) << bad;
    EXPECT_EQ(u.error().code, "query_json_invalid");
    EXPECT_EQ(u.error().message, "Query JSON must be an object");
    EXPECT_FALSE(u.error().details.has_value());
  }
}

TEST_F(HttpClientUrls, AnUnusableBaseUrlIsReportedWithItsText) {
  // A base that does not parse fails when the client is made. The error carries the text as given
  // plus a reason, whose wording is not fixed by this test.
  auto made = HttpClient::with_client("not a url", std::chrono::seconds(1), *HttpClient::build_client(system));
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().code, "base_url_invalid");
  EXPECT_EQ(made.error().exit_kind, ExitKind::kUsage);
  EXPECT_EQ(*made.error().detail("base_url"), json::Value("not a url"));
  EXPECT_NE(made.error().detail("reason"), nullptr);
}

TEST(HttpClientBuild, ProxiesAreOffWhileTheOverrideVariableIsPresent) {
  testing::FakeSystem system;
  EXPECT_FALSE((*HttpClient::build_client(system))->proxies_off());
  // Only the presence of the variable matters: an empty value still turns proxies off.
  system.env_vars["VELMORA_INTERNAL_API_ORIGIN"] = "";
  EXPECT_TRUE((*HttpClient::build_client(system))->proxies_off());
}

TEST(BearerHeader, ReplacesAnEarlierValueAndRefusesControlBytes) {
  HeaderMap headers{{"authorization", "Basic x"}, {"x-request-id", "r"}};
  // A null token changes nothing, so the earlier Basic authorization stays in place.
  EXPECT_TRUE(insert_bearer(headers, nullptr).has_value());
  EXPECT_EQ(headers.size(), 2u);
  // A tab, bytes at or above 0x80, and '~' are allowed in a token.
  secret::Secret token("t\t\x80\xFF~");
  ASSERT_TRUE(insert_bearer(headers, &token).has_value());
  // The Basic value is replaced, not kept alongside, so there is still exactly one authorization
  // entry.
  EXPECT_EQ(headers, (HeaderMap{{"x-request-id", "r"}, {"authorization", "Bearer t\t\x80\xFF~"}}));
  // The refused bytes are LF, CR, NUL and DEL. The NUL case is built with an explicit length of 3
  // so the string is not cut short at the NUL.
  for (std::string bad : {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3), std::string("a\x7F")}) {
    HeaderMap h;
    secret::Secret s(bad);
    auto r = insert_bearer(h, &s);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, "bearer_token_invalid");
    EXPECT_EQ(r.error().status, 401);
    EXPECT_EQ(r.error().exit_kind, ExitKind::kAuth);
    // On refusal the header map is left untouched.
    EXPECT_TRUE(h.empty());
  }
}

TEST(TransportErrors, MapTimeoutsAndFailuresByPhase) {
  // The boolean marks a timeout. A timeout gives 408 and carries the phase, the timeout in
  // milliseconds (1500 here) and the reason. Any other failure gives 502 with the transport exit
  // kind.
  auto timeout = request_error({true, "Operation timed out"}, std::chrono::milliseconds(1500), "sending_request");
  EXPECT_EQ(timeout.code, "client_request_timeout");
  EXPECT_EQ(timeout.status, 408);
  EXPECT_EQ(*timeout.detail("phase"), json::Value("sending_request"));
  EXPECT_EQ(*timeout.detail("timeout_ms"), json::Value(1500));
  EXPECT_EQ(*timeout.detail("reason"), json::Value("Operation timed out"));
  auto refused = request_error({false, "Connection refused"}, std::chrono::seconds(1), "sending_request");
  EXPECT_EQ(refused.code, "http_request_failed");
  EXPECT_EQ(refused.status, 502);
  EXPECT_EQ(refused.exit_kind, ExitKind::kTransport);
  // response_error always reports the reading_response phase.
  EXPECT_EQ(*response_error({true, "t"}, std::chrono::seconds(1)).detail("phase"), json::Value("reading_response"));
  auto broken = response_error({false, "connection reset"}, std::chrono::seconds(1));
  EXPECT_EQ(broken.code, "http_response_read_failed");
  EXPECT_EQ(broken.exit_kind, ExitKind::kTransport);
}

// An answer held in memory is bounded: refused at its head when its announced length is over
// the limit, else refused at the chunk that would take it over, however it comes (announced,
// compressed, chunked); one of exactly the limit is kept whole.
TEST(AnswerSink, RefusesAnAnswerOverItsLimit) {
  struct Case {
    const char* name;
    HeaderMap headers;
    std::vector<std::string> chunks;
    bool head_refused;
    bool kept;
  };
  const Case cases[] = {
      {"announced over", {{"content-length", "11"}}, {}, true, false},
      {"announced at the limit", {{"content-length", "10"}}, {"12345", "67890"}, false, true},
      {"announced short, sent long", {{"content-length", "4"}}, {"12345", "678901"}, false, false},
      {"compressed", {{"content-encoding", "gzip"}, {"content-length", "99"}}, {"1234567890", "1"}, false, false},
      {"chunked at the limit", {{"transfer-encoding", "chunked"}}, {"123", "4567", "890"}, false, true},
      {"chunked over", {{"transfer-encoding", "chunked"}}, {"123", "4567", "8901"}, false, false},
      {"unannounced over in one chunk", {}, {"12345678901"}, false, false},
  };
  for (const auto& c : cases) {
    // The limit is 10 bytes, and each case gets a new sink.
    AnswerSink sink(nullptr, 10);
    auto head = sink.head(200, c.headers);
    EXPECT_EQ(!head, c.head_refused) << c.name;
    bool refused = !head;
    for (const auto& chunk : c.chunks) {
      // After a refusal no further chunks are written, as when a transfer stops.
      if (refused) break;
      auto written = sink.write(chunk);
      if (!written) {
        refused = true;
        EXPECT_EQ(written.error().code, "api_response_too_large") << c.name;
        EXPECT_EQ(written.error().exit_kind, ExitKind::kRemote) << c.name;
        EXPECT_EQ(*written.error().detail("limit_bytes"), json::Value(10)) << c.name;
      }
    }
    if (!head) {
      EXPECT_EQ(head.error().code, "api_response_too_large") << c.name;
    }
    EXPECT_EQ(!refused, c.kept) << c.name;
    if (c.kept) {
      EXPECT_EQ(sink.bytes, "1234567890") << c.name;
    }
    // Refused or not, the sink never holds more than the limit. In "announced short, sent long",
    // for example, 5 bytes are kept and the 6-byte chunk that would make 11 is refused.
    EXPECT_LE(sink.bytes.size(), 10u) << c.name;
  }
  // The default limit is 2^30 bytes, which is 1 GiB.
  EXPECT_EQ(kAnswerLimit, std::uint64_t{1} << 30);
}

// An announced answer is received into one buffer of its length, with room to be printed
// where it lies: the buffer never moves while the chunks come, a large one included (whose
// pages are made ahead of the bytes), and holds them as they came.
TEST(AnswerSink, AnnouncedAnswerIsHeldInOneBuffer) {
  // Sizes are 1000 bytes and 5 << 20 = 5242880 bytes.
  for (std::size_t size : {std::size_t{1000}, std::size_t{5} << 20}) {
    std::string body(size, 'x');
    // A letter placed every 4093 bytes makes shifted or dropped bytes show up in the comparison.
    for (std::size_t i = 0; i < size; i += 4093) body[i] = static_cast<char>('a' + i % 26);
    AnswerSink sink;
    ASSERT_TRUE(sink.head(200, {{"content-length", std::to_string(size)}}));
    // The data pointer is captured right after the head, when the buffer is sized from
    // content-length.
    const char* const buffer = sink.bytes.data();
    EXPECT_GE(sink.bytes.capacity(), size + passthrough::kPrintRoom);
    // Chunk sizes grow as 1, 10, 37, 118, 361 and so on (step*3+7), and substr shortens the last
    // chunk to whatever remains.
    for (std::size_t at = 0, step = 1; at < size; at += step, step = step * 3 + 7)
      ASSERT_TRUE(sink.write(std::string_view(body).substr(at, step)));
    // An unchanged pointer means no write caused a reallocation.
    EXPECT_EQ(sink.bytes.data(), buffer) << size;
    EXPECT_TRUE(sink.bytes == body) << size;
  }
}

TEST(DecodeText, ReplacesEachInvalidSequenceOnce) {
  // R is the sequence that each invalid piece of input becomes.
  const std::string R = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"plain \xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\x80\x80", R + R},
      {"\xC0\x80", R + R},                   // overlong
      {"\xED\xA0\x80", R + R + R},           // surrogate
      {"\xE2\x82", R},                       // truncated at the end
      {"\xE2\x82x", R + "x"},                // truncated in the middle
      {"\xF4\x90\x80\x80", R + R + R + R},   // beyond U+10FFFF
      {"\xF0\x9F\x98", R},
  };
  // Valid text passes through unchanged. A truncated sequence costs one R for all its bytes,
  // whether it is cut off at the end or broken by the next character, while the other invalid
  // forms cost one R per byte.
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_text(in), out);
}

}  // namespace
}  // namespace velmora::http::http_test
