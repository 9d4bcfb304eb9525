/*
 * Checks the helpers that turn ids into percent-escaped platform paths under the /api root, the
 * optional pagination query object, and the bounded request timeout. A selected target adds the
 * orgs, projects and instances segments, plus a branches segment when a branch is set. An
 * out-of-range timeout is expected to come back as a usage error with structured details.
 */
#include "net/transport.hpp"

#include <gtest/gtest.h>

#include "core/state.hpp"
#include "net/request_timeout.hpp"

namespace velmora::transport::transport_test {
namespace {

TEST(PathHelpers, EscapeEachSegment) {
  EXPECT_EQ(path_segment("a/b c"), "a%2Fb%20c");
  EXPECT_EQ(path_segment("caf\xC3\xA9"), "caf%C3%A9");
  EXPECT_EQ(path_segment(".."), "..");  // the HTTP client refuses it
  EXPECT_EQ(platform_path({"orgs", "my org"}), "/api/orgs/my%20org");
  EXPECT_EQ(platform_path({}), "/api");
}

TEST(PathHelpers, SelectedInstancePaths) {
  state::SessionTargetState t{"o/1", "p", "i", std::nullopt};
  // Repeated leading slashes of the suffix collapse into the one slash after the instance. An
  // empty suffix still leaves a trailing slash.
  EXPECT_EQ(selected_instance_path(t, "//branches"), "/api/orgs/o%2F1/projects/p/instances/i/branches");
  EXPECT_EQ(selected_instance_path(t, ""), "/api/orgs/o%2F1/projects/p/instances/i/");
  t.branch = "main dev";
  EXPECT_EQ(selected_instance_path(t, "/core/interaction"),
            "/api/orgs/o%2F1/projects/p/instances/i/branches/main%20dev/core/interaction");
  EXPECT_EQ(space_path("S 1", "/cli-sessions"), "/api/v2/spaces/S%201/cli-sessions");
}

TEST(PathHelpers, PaginationQuery) {
  EXPECT_FALSE(pagination_query(std::nullopt, std::nullopt).has_value());
  // A zero limit is kept; only a missing value leaves a field out, and with both missing no object
  // is returned at all.
  EXPECT_EQ(json::write_compact(*pagination_query(0, std::nullopt)), R"({"limit":0})");
  EXPECT_EQ(json::write_compact(*pagination_query(5, "c/1")), R"({"cursor":"c/1","limit":5})");
}

TEST(RequestTimeout, AcceptsOnlyTheBoundedRange) {
  EXPECT_EQ(request_timeout::bounded(1000, "op")->count(), 1000);
  EXPECT_EQ(request_timeout::bounded(900000, "op")->count(), 900000);
  // These are the zero case and the values just outside each end of the inclusive 1000 to 900000
  // range accepted above.
  for (std::uint64_t ms : {0ull, 999ull, 900001ull}) {
    auto r = request_timeout::bounded(ms, "branch model read");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, "request_timeout_invalid");
    EXPECT_EQ(r.error().exit_kind, ExitKind::kUsage);
    EXPECT_EQ(json::write_compact(*r.error().details),
              R"({"maximum_ms":900000,"minimum_ms":1000,"operation":"branch model read","requested_ms":)" +
                  std::to_string(ms) + "}");
  }
}

}  // namespace
}  // namespace velmora::transport::transport_test
