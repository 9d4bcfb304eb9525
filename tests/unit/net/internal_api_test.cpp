/*
 * Checks how requests are moved onto a loopback override origin. route_to takes a URL that belongs
 * to the canonical origin and rebuilds it on the override, keeping path and query; with no
 * override it returns the URL unchanged. override_origin reads the variable through a FakeSystem.
 * request_route picks the canonical origin: the matching entry of a list of namespace routes, or
 * the base URL when there is no list. It also reports which origin the request was moved from.
 */
#include "net/internal_api.hpp"

#include <gtest/gtest.h>

#include "support/fake_system.hpp"

namespace velmora::internal_api::internal_api_test {
namespace {

// Each test URL must parse, because the result is dereferenced unchecked.
url::Url u(std::string_view text) { return *url::parse(text); }

// The outcome comes back as the URL text, or "error:" plus the code.
std::string routed(std::string_view target, std::string_view canonical, std::optional<std::string> origin) {
  auto r = route_to(u(target), u(canonical), origin);
  return r ? r->to_string() : "error:" + r.error().code;
}

TEST(InternalApiRoute, MovesCanonicalUrlsToALoopbackOrigin) {
  const std::string target = "https://api.velmora.invalid/api/me?x=1&y=";
  // The base host is in upper case and has an explicit :443, yet it still matches the target, so
  // origins are compared after normalising.
  const std::string base = "https://API.velmora.invalid:443/prefix";
  EXPECT_EQ(routed(target, base, std::nullopt), target);
  // Path and query move unchanged, including the empty value of y.
  EXPECT_EQ(routed(target, base, "http://127.0.0.1:8787"), "http://127.0.0.1:8787/api/me?x=1&y=");
  // The host is lower-cased and the override's trailing slash is dropped.
  EXPECT_EQ(routed(target, base, "http://LOCALHOST:1/"), "http://localhost:1/api/me?x=1&y=");
  EXPECT_EQ(routed(target, base, "http://[::1]:9"), "http://[::1]:9/api/me?x=1&y=");
  // An empty query survives as a bare '?'.
  EXPECT_EQ(routed("https://api.velmora.invalid/api/me?", base, "http://127.0.0.1"), "http://127.0.0.1/api/me?");
}

TEST(InternalApiRoute, RefusesAnythingButABareLoopbackHttpOrigin) {
  const std::string target = "https://api.velmora.invalid/api/me";
  for (std::string origin : {"", "https://127.0.0.1:8787", "http://10.0.0.1:8787", "http://127.0.0.2",
                             "http://example.com", "http://127.0.0.1:8787/x", "http://127.0.0.1/?q",
                             "http://127.0.0.1/#f", "http://u@127.0.0.1", "http://u:p@127.0.0.1",
                             "127.0.0.1:8787"}) {
    auto r = route_to(u(target), u(target), origin);
    ASSERT_FALSE(r.has_value()) << origin;
    EXPECT_EQ(r.error().code, "internal_api_origin_invalid");
    EXPECT_EQ(r.error().status, 400);
    EXPECT_EQ(r.error().exit_kind, ExitKind::kUsage);
  }
}

TEST(InternalApiRoute, TheTargetMustBelongToTheCanonicalOrigin) {
  const std::optional<std::string> origin = "http://127.0.0.1:8787";
  // A different host, a different port, user info (even when the canonical URL has the same user
  // info), or a fragment in the target is refused with the same code as a bad override.
  EXPECT_EQ(routed("https://other.invalid/api", "https://api.velmora.invalid", origin), "error:internal_api_origin_invalid");
  EXPECT_EQ(routed("https://api.velmora.invalid:8443/api", "https://api.velmora.invalid", origin), "error:internal_api_origin_invalid");
  EXPECT_EQ(routed("https://me@api.velmora.invalid/api", "https://me@api.velmora.invalid", origin), "error:internal_api_origin_invalid");
  EXPECT_EQ(routed("https://api.velmora.invalid/api#f", "https://api.velmora.invalid", origin), "error:internal_api_origin_invalid");
  // Without the override nothing is checked.
  EXPECT_EQ(routed("https://me@api.velmora.invalid/api", "https://me@api.velmora.invalid", std::nullopt),
            "https://me@api.velmora.invalid/api");
}

TEST(InternalApiOverride, IsReadFromTheEnvironment) {
  testing::FakeSystem system;
  // An unset variable reads as no override, while a set but empty one reads as an empty string.
  EXPECT_FALSE(override_origin(system).has_value());
  system.env_vars[kOriginVariable] = "";
  EXPECT_EQ(override_origin(system), "");
  system.env_vars[kOriginVariable] = "http://127.0.0.1:1\xFF";
  // A value containing the 0xFF byte reads as absent.
  EXPECT_FALSE(override_origin(system).has_value());
}

TEST(InternalApiRequestRoute, NamespaceRoutesCarryTheirOwnOrigin) {
  testing::FakeSystem system;
  // The second route has a non-default port, which must survive as part of its origin.
  std::vector<url::Url> routes{u("https://ns.velmora.invalid/v1/interaction/x"), u("https://core.invalid:8443/")};
  url::Url base = u("https://api.velmora.invalid");

  // A target whose origin is not in the route list is refused, and an empty list refuses every
  // target.
  auto untrusted = request_route(u("https://evil.invalid/v1"), base, &routes, system);
  EXPECT_EQ(untrusted.error().code, "namespace_origin_untrusted");
  EXPECT_EQ(untrusted.error().message, "Internal transport requires the selected namespace origin");
  std::vector<url::Url> none;
  EXPECT_EQ(request_route(u("https://ns.velmora.invalid/v1"), base, &none, system).error().code,
            "namespace_origin_untrusted");

  // Without the override the URL stays as it is and no internal origin is recorded.
  auto plain = *request_route(u("https://ns.velmora.invalid/v1/a?b"), base, &routes, system);
  EXPECT_EQ(plain.url.to_string(), "https://ns.velmora.invalid/v1/a?b");
  EXPECT_FALSE(plain.internal_origin.has_value());

  system.env_vars[kOriginVariable] = "http://127.0.0.1:8787";
  auto moved = *request_route(u("https://ns.velmora.invalid/v1/a?b"), base, &routes, system);
  EXPECT_EQ(moved.url.to_string(), "http://127.0.0.1:8787/v1/a?b");
  // The internal origin records where the request was moved from.
  EXPECT_EQ(moved.internal_origin, "https://ns.velmora.invalid");
  EXPECT_EQ(request_route(u("https://core.invalid:8443/v1"), base, &routes, system)->internal_origin,
            "https://core.invalid:8443");

  // Without a connection: the base URL is the canonical origin.
  EXPECT_EQ(request_route(u("https://api.velmora.invalid/v1"), base, nullptr, system)->url.to_string(),
            "http://127.0.0.1:8787/v1");
  // With no route list, a target on any origin other than the base gets the general origin code,
  // not the namespace one.
  EXPECT_EQ(request_route(u("https://core.invalid/v1"), base, nullptr, system).error().code,
            "internal_api_origin_invalid");
}

}  // namespace
}  // namespace velmora::internal_api::internal_api_test
