/*
 * Tests the URL parser against the URL standard's shared test data, against a round trip over
 * those inputs and random ones, and against fixed canonical forms and refusals. It then covers the
 * origin, path and encoding helpers. test_data loads the JSON file, and two filters over it feed
 * the data-driven tests. parse yields either a URL with public parts and to_string, or an error
 * that can be joined to a string.
 */
#include "net/url.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "core/json.hpp"

namespace velmora::url::url_test {
namespace {

// The URL standard's own test data: an array of cases (objects) and comments (strings).
json::Array test_data() {
  // The file is read in binary mode so its bytes reach the JSON parser unchanged. If parsing
  // fails, the error is recorded and an empty array is returned, so the callers' count checks fail
  // rather than crash.
  std::ifstream in(std::filesystem::path(VELMORA_TESTDATA) / "url" / "urltestdata.json",
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto data = json::parse(text.str());
  EXPECT_TRUE(data.has_value()) << data.error().to_string();
  return data ? data->as_array() : json::Array{};
}

// Every input of the test data, whatever its scheme and base.
std::vector<std::string> all_test_data_inputs() {
  std::vector<std::string> inputs;
  for (const auto& item : test_data())
    if (const json::Value* input = item.is_object() ? item.find("input") : nullptr)
      inputs.push_back(input->as_string());
  return inputs;
}

struct ConformanceCase {
  std::string input;
  std::optional<std::string> href;  // none: the input must be refused
};

// The cases of the URL standard's own test data that a client of web URLs meets: an absolute
// (base null or "about:blank") http, https, ws or wss URL.
std::vector<ConformanceCase> web_conformance_cases() {
  std::vector<ConformanceCase> cases;
  for (const auto& item : test_data()) {
    if (!item.is_object()) continue;  // a comment
    const json::Value* base = item.find("base");
    // A base other than null or "about:blank" makes the input relative, so the case is skipped; an
    // item with no base key counts as absolute.
    if (base && !base->is_null() && !(base->is_string() && base->as_string() == "about:blank"))
      continue;
    std::string input = item.find("input")->as_string();
    std::string_view scheme = input;
    while (!scheme.empty() && static_cast<unsigned char>(scheme.front()) <= 0x20) scheme.remove_prefix(1);
    if (!scheme.starts_with("http:") && !scheme.starts_with("https:") && !scheme.starts_with("ws:") &&
        !scheme.starts_with("wss:"))
      continue;
    const json::Value* failure = item.find("failure");
    // Only a failure flag that is literally true marks an input that must be refused. Every other
    // kept case must have an href key, because it is read without a check.
    if (failure && failure->is_bool() && failure->as_bool())
      cases.push_back({input, std::nullopt});
    else
      cases.push_back({input, item.find("href")->as_string()});
  }
  return cases;
}

TEST(UrlConformance, AgreesWithEveryAbsoluteWebCaseOfTheStandard) {
  auto cases = web_conformance_cases();
  // The count pins the filtered set, so a change to the data file or to the filter shows up even
  // when every case agrees.
  EXPECT_EQ(cases.size(), 290u);
  int disagreements = 0;
  for (const auto& c : cases) {
    auto u = parse(c.input);
    std::string got = u ? u->to_string() : "failure (" + u.error() + ")";
    std::string want = c.href.value_or("failure");
    // A case agrees when both sides accept with identical href text, or when both refuse. The
    // refusal text is only shown in the failure message, never compared.
    if (c.href ? (u && got == *c.href) : !u) continue;
    ++disagreements;
    ADD_FAILURE() << json::quote(c.input) << "\n  want " << json::quote(want) << "\n  got  "
                  << json::quote(got);
  }
  EXPECT_EQ(disagreements, 0);
}

// Written, then read again, a URL is the same URL: its text never reads back with other parts.
TEST(UrlParse, WhatIsWrittenReadsBackAsTheSameUrl) {
  std::vector<std::string> inputs = all_test_data_inputs();
  EXPECT_GT(inputs.size(), 500u);
  // Generated lines from pieces that move the borders between the parts.
  const std::vector<std::string> schemes = {"a:", "http:", "HTTPS:", "ws:", "file:", "foo:", "web+x:"};
  const std::vector<std::string> pieces = {
      "/", "//", "\\", ".", "..", "%2e", "%2E%2e", "h", "Ex.COM", ":", "@", "u:p@", "[::1]", "?",
      "#", "%", "%41", "%zz", " ", "\t", "\xC3\x9F", "\xE2\x98\x83", "^", "|", "0x7f", "1.2.3.4",
      "127.1", ":80", ":0", ":8080", "xn--n3h", "a.b.", "'", "\"", "{", "`"};
  // A fixed seed makes the 600 generated lines the same on every run, so a failure can be
  // reproduced.
  std::mt19937 random(17);
  for (int n = 0; n < 600; ++n) {
    std::string line = schemes[random() % schemes.size()];
    // Each line is a scheme followed by one to eight pieces, e.g. "http:" + "//" + "[::1]" +
    // ":80".
    for (int k = 1 + static_cast<int>(random() % 8); k > 0; --k) line += pieces[random() % pieces.size()];
    inputs.push_back(line);
  }
  int accepted = 0;
  for (const auto& input : inputs) {
    auto first = parse(input);
    if (!first) continue;
    ++accepted;
    const std::string written = first->to_string();
    auto again = parse(written);
    ASSERT_TRUE(again.has_value()) << json::quote(input) << " wrote " << json::quote(written);
    EXPECT_EQ(again->to_string(), written) << json::quote(input);
    // Comparing every part, not just the text, catches a written form that reads back into
    // different parts.
    EXPECT_EQ(std::tie(again->scheme, again->username, again->password, again->has_authority, again->host,
                       again->port, again->path, again->query, again->fragment),
              std::tie(first->scheme, first->username, first->password, first->has_authority, first->host,
                       first->port, first->path, first->query, first->fragment))
        << json::quote(input) << " wrote " << json::quote(written);
  }
  // Requiring over 500 accepted inputs keeps the property from passing with almost nothing
  // checked.
  EXPECT_GT(accepted, 500);
}

TEST(UrlParse, WritesTheCanonicalForm) {
  // A default port is dropped only for its own scheme, so 443 stays on http. Dot segments resolve
  // whether written literally or percent-encoded, and IP hosts are normalised. The foo and mailto
  // inputs come back as written, host case included.
  const std::pair<std::string, std::string> cases[] = {
      {"HTTPS://API.Example.COM", "https://api.example.com/"},
      {"https://h:443/x", "https://h/x"},
      {"http://h:80", "http://h/"},
      {"http://h:443/", "http://h:443/"},
      {"https://h:/", "https://h/"},
      {"https://h/a/./b/../c", "https://h/a/c"},
      {"https://h/a/%2e%2E/c/.", "https://h/c/"},
      {"https://h/..", "https://h/"},
      {"https://h/a b/\xC3\xBC/%41", "https://h/a%20b/%C3%BC/%41"},
      {"https://h/a%2Fb", "https://h/a%2Fb"},
      {"http://h\\a\\b", "http://h/a/b"},
      {"https:h.example/x", "https://h.example/x"},
      {" \thttps://h/x\n ", "https://h/x"},
      {"https://h/x\ny", "https://h/xy"},
      {"https://user:pa ss@h/?q=a b'#f g", "https://user:pa%20ss@h/?q=a%20b%27#f%20g"},
      {"https://h/?", "https://h/?"},
      {"http://[0:0::1]:8080/", "http://[::1]:8080/"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://127.1/", "http://127.0.0.1/"},
      {"http://0x7f.0.0.1", "http://127.0.0.1/"},
      {"http://%6Cocalhost", "http://localhost/"},
      {"foo://Host/Path", "foo://Host/Path"},
      {"mailto:a@b", "mailto:a@b"},
  };
  for (const auto& [input, expected] : cases) {
    auto u = parse(input);
    ASSERT_TRUE(u.has_value()) << input << ": " << u.error();
    EXPECT_EQ(u->to_string(), expected) << input;
  }
}

TEST(UrlParse, RefusesWhatIsNotAnAbsoluteUrl) {
  // Each input is refused for one reason: empty or scheme-less text, a scheme starting with a
  // digit, or an empty or malformed host. The rest have a port out of range or not numeric, a bad
  // IPv4 or IPv6 literal, or credentials with no host.
  for (std::string input : {"", "/api", "api.example.com", "1http://h", "http://", "https://h:65536",
                            "https://h:8a", "http://exa mple.com", "http://[::1", "http://[::g]/",
                            "http://a%zz/", "http://h|x/", "http://256.0.0.1/", "http://1.2.3.4.5/",
                            "http://user@:80/"}) {
    EXPECT_FALSE(parse(input).has_value()) << input;
  }
}

TEST(UrlParse, KeepsTheParts) {
  auto u = *parse("https://me:pw@Api.Example.com:8443/v1/x?a=1#top");
  EXPECT_EQ(u.scheme, "https");
  EXPECT_EQ(u.username, "me");
  EXPECT_EQ(u.password, "pw");
  EXPECT_EQ(u.host, "api.example.com");
  EXPECT_EQ(u.port, 8443);
  EXPECT_EQ(u.path, "/v1/x");
  EXPECT_EQ(u.query, "a=1");
  EXPECT_EQ(u.fragment, "top");
  // origin keeps the non-default port but drops the credentials, path and query. without_fragment
  // keeps everything else in canonical form.
  EXPECT_EQ(u.origin(), "https://api.example.com:8443");
  EXPECT_EQ(u.without_fragment(), "https://me:pw@api.example.com:8443/v1/x?a=1");
}

TEST(UrlParse, APathThatLooksLikeAnAuthorityStaysAPath) {
  // Resolving the dot segments in each input leaves a path that starts with "//" and so could be
  // mistaken for an authority when reread.
  for (std::string input : {"a:/.//h:x", "a:/..//h:x/y", "web+x:/a/..//p"}) {
    auto u = parse(input);
    ASSERT_TRUE(u.has_value()) << input;
    EXPECT_FALSE(u->has_authority) << input;
    auto again = parse(u->to_string());
    ASSERT_TRUE(again.has_value()) << u->to_string();
    EXPECT_FALSE(again->has_authority) << u->to_string();
    EXPECT_EQ(again->path, u->path) << input;
    EXPECT_EQ(again->to_string(), u->to_string()) << input;
  }
  // The written form keeps a "/." prefix before the "//" path, which is what lets it reparse with
  // no authority.
  EXPECT_EQ(parse("a:/.//h:x")->to_string(), "a:/.//h:x");
}

TEST(UrlOrigin, ComparesSchemeHostAndEffectivePort) {
  auto same = [](std::string_view a, std::string_view b) { return same_origin(*parse(a), *parse(b)); };
  // 443 is the https default and the host is lowercased when parsed, so these match even though
  // their paths and queries differ.
  EXPECT_TRUE(same("https://h:443/x", "https://H/y?z"));
  EXPECT_FALSE(same("http://h", "https://h"));
  EXPECT_FALSE(same("http://h:8080", "http://h:8081"));
  EXPECT_FALSE(same("http://h", "http://g"));
  EXPECT_FALSE(same("foo://h", "foo://h"));  // no tuple origin
  EXPECT_EQ(parse("https://h:443")->origin(), "https://h");
}

TEST(UrlPath, SetPathEncodesAndResolves) {
  auto u = *parse("https://h/prefix?q=1");
  u.set_path("/api/a b/\"x\"/{y}/./z");
  EXPECT_EQ(u.path, "/api/a%20b/%22x%22/%7By%7D/z");
}

TEST(UrlPath, DotSegmentsAreFoundHoweverTheyAreWritten) {
  // A dot segment counts in any mix of literal and %2e forms, with backslashes as separators and
  // tabs or newlines inside it ignored.
  for (std::string p : {"/.", "/..", "/a/./b", "/a/../b", "/%2e", "/%2E%2e", "/.%2e/", "/%2e.",
                        "/a\\..\\b", "/.\t.", "/a/.\n"}) {
    EXPECT_TRUE(has_dot_segment(p)) << p;
  }
  // Three dots, dots mixed with other characters and a double-encoded %252e are ordinary segments.
  for (std::string p : {"/", "/api", "/a/.../b", "/a/.b/c.", "/%2e%2e%2e", "/%252e", "/a..b"}) {
    EXPECT_FALSE(has_dot_segment(p)) << p;
  }
}

TEST(UrlEncoding, PathSegmentsKeepOnlyUnreservedBytes) {
  EXPECT_EQ(encode_path_segment("a/b c"), "a%2Fb%20c");
  EXPECT_EQ(encode_path_segment("AZaz09-._~"), "AZaz09-._~");
  // Percent, question mark, hash and plus are escaped, and multibyte characters are escaped byte
  // by byte.
  EXPECT_EQ(encode_path_segment("\xC3\xA9%?#+"), "%C3%A9%25%3F%23%2B");
  EXPECT_EQ(encode_path_segment(""), "");
}

TEST(UrlEncoding, FormEncodingOfQueries) {
  // Space becomes plus, and * - . _ stay literal, while ~ ! ' ( ) are escaped. This differs from
  // encode_path_segment, which keeps ~.
  EXPECT_EQ(form_encode("a b*-._~!'()"), "a+b*-._%7E%21%27%28%29");
  // Names and values are form-encoded before being joined with = and &, so any & or = inside them
  // is escaped.
  EXPECT_EQ(form_query({{"k y", "v&w"}, {"k", "\xC3\xA9="}}), "k+y=v%26w&k=%C3%A9%3D");
  EXPECT_EQ(form_query({}), "");
}

}  // namespace
}  // namespace velmora::url::url_test
