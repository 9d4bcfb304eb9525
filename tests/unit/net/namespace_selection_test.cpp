/*
 * Tests for from_cli, which turns the namespace, origin, route and session options into either an
 * optional selection or an error. With no options at all, it succeeds and makes no selection. A
 * valid set comes back in canonical form: the namespace and routes become hyphenated lowercase
 * UUIDs, and each list is sorted. Every misuse, including going one past the 128-origin or
 * 256-route limit, yields the same usage error.
 */
#include "net/namespace_selection.hpp"

#include <gtest/gtest.h>

namespace velmora::namespace_selection::namespace_selection_test {
namespace {

// Canonical form that the compact namespace input in CanonicalSortedSets must be turned into.
constexpr const char* kNamespace = "55555555-5555-4555-8555-555555555555";
const std::optional<std::string> kSession = "work";

// Builds n strings from make(0) to make(n-1), so a test can hit a count limit exactly.
std::vector<std::string> numbered(std::size_t n, const std::function<std::string(std::size_t)>& make) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(make(i));
  return out;
}

std::string origin_number(std::size_t i) { return "https://ns" + std::to_string(i) + ".velmora.invalid"; }
std::string route_number(std::size_t i) {
  char tail[13];
  // Writes i + 1 as twelve zero-padded lowercase hex digits, so i = 0 gives 000000000001 and i =
  // 255 gives 000000000100. The 13-byte buffer fits the twelve digits plus the terminator.
  std::snprintf(tail, sizeof tail, "%012zx", i + 1);
  return std::string("77777777-7777-4777-8777-") + tail;
}

TEST(NamespaceSelection, NoOptionsNoSelection) {
  // The outer expected holds success and the inner optional is empty, so giving no options at all
  // is not an error.
  auto none = from_cli(std::nullopt, {}, {}, kSession);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST(NamespaceSelection, CanonicalSortedSets) {
  // The inputs mix an uppercase host, the default port with a trailing slash, a compact route and
  // a braced route. The expectations below show hosts lowercased, ":443/" dropped, hyphens added,
  // braces removed and both lists sorted.
  auto s = from_cli("55555555555545558555555555555555",
                    {"https://NS-B.velmora.invalid:443/", "https://ns-a.velmora.invalid:8443"},
                    {"77777777777747778777777777777772", "{77777777-7777-4777-8777-777777777771}"}, kSession);
  ASSERT_TRUE(s.has_value());
  ASSERT_TRUE(s->has_value());
  EXPECT_EQ((*s)->namespace_id, kNamespace);
  EXPECT_EQ((*s)->origins, (std::vector<std::string>{"https://ns-a.velmora.invalid:8443", "https://ns-b.velmora.invalid"}));
  EXPECT_EQ((*s)->routes, (std::vector<std::string>{"77777777-7777-4777-8777-777777777771",
                                                    "77777777-7777-4777-8777-777777777772"}));

  // Exactly 128 origins and 256 routes are accepted; the 129 and 257 cases below are refused.
  auto limits = from_cli(kNamespace, numbered(128, origin_number), numbered(256, route_number), kSession);
  ASSERT_TRUE(limits.has_value());
  EXPECT_EQ((*limits)->origins.size(), 128u);
  EXPECT_EQ((*limits)->routes.size(), 256u);
}

TEST(NamespaceSelection, EveryMisuseIsTheSameError) {
  using Strings = std::vector<std::string>;
  const Strings one{"https://ns.velmora.invalid"};
  struct Case {
    const char* name;
    std::optional<std::string> ns;
    Strings origins;
    Strings routes;
    std::optional<std::string> session;
  };
  // Each case breaks a single rule and otherwise uses valid values.
  const Case cases[] = {
      {"an origin without namespace", std::nullopt, one, {}, kSession},
      {"a route without namespace", std::nullopt, {}, {route_number(0)}, kSession},
      {"a namespace without session", kNamespace, one, {}, std::nullopt},
      {"a namespace without origin", kNamespace, {}, {}, kSession},
      {"129 origins", kNamespace, numbered(129, origin_number), {}, kSession},
      {"257 routes", kNamespace, one, numbered(257, route_number), kSession},
      {"the nil namespace", "00000000-0000-0000-0000-000000000000", one, {}, kSession},
      {"a namespace that is no UUID", "orders", one, {}, kSession},
      {"an origin with a path", kNamespace, {"https://ns.velmora.invalid/api"}, {}, kSession},
      {"an origin with user information", kNamespace, {"https://me@ns.velmora.invalid"}, {}, kSession},
      {"an http origin", kNamespace, {"http://ns.velmora.invalid"}, {}, kSession},
      {"an origin with an empty query", kNamespace, {"https://ns.velmora.invalid?"}, {}, kSession},
      {"an origin with an empty fragment", kNamespace, {"https://ns.velmora.invalid#"}, {}, kSession},
      {"an origin with a backslash", kNamespace, {"https://ns.velmora.invalid\\"}, {}, kSession},
      {"one origin twice by letter case", kNamespace,
       {"https://ns.velmora.invalid", "https://NS.velmora.invalid"}, {}, kSession},
      {"one route twice by letter case", kNamespace, one,
       {"77777777-7777-4777-8777-77777777777a", "77777777-7777-4777-8777-77777777777A"}, kSession},
      {"a route that is no UUID", kNamespace, one, {"orders"}, kSession},
  };
  // Every case must give identical code, status, exit kind and message, so the error never tells
  // which rule failed.
  for (const auto& c : cases) {
    auto r = from_cli(c.ns, c.origins, c.routes, c.session);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().code, "namespace_selection_invalid") << c.name;
    EXPECT_EQ(r.error().status, 400);
    EXPECT_EQ(r.error().exit_kind, ExitKind::kUsage);
    EXPECT_EQ(r.error().message,
              "Use --namespace UUID with an explicit --session and one or more --namespace-origin HTTPS "
              "origins; optional --namespace-route UUID selects an exact subset");
    // The error also carries no details that could single out the failing input.
    EXPECT_FALSE(r.error().details.has_value());
  }
}

}  // namespace
}  // namespace velmora::namespace_selection::namespace_selection_test
