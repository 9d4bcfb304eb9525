/*
 * Tests the resource-usage request. body merges a given JSON object with the options into one
 * object and refuses any field set by both. path_with picks the scope path from the scope options
 * and asks for the session target only when the options leave gaps. Results are compared as
 * compact JSON, so expected strings show keys in sorted order.
 */
#include "ops/usage.hpp"

#include <gtest/gtest.h>

// The usage body built from a given object and the options, and the scope's endpoint.
namespace velmora::usage::usage_test {
namespace {

using usage_args::UsageResourcesArgs;

// A null body leaves body_json unset, as if no body was given.
UsageResourcesArgs with_body(const char* body) {
  UsageResourcesArgs a;
  if (body) a.body.body_json = body;
  return a;
}

std::string built(UsageResourcesArgs a) {
  auto b = body(std::move(a), std::nullopt);
  // Returns either the compact body or "error " plus the code, so one string comparison covers
  // both outcomes.
  return b ? json::write_compact(*b) : "error " + b.error().code;
}

TEST(UsageBody, OptionsFillTheirFields) {
  EXPECT_EQ(built(with_body(nullptr)), "{}");

  UsageResourcesArgs a;
  a.from_time = "2026-10-01T00:00:00Z";
  // A lone from time goes under time.from; further down, last goes under time.last in the same
  // way.
  EXPECT_EQ(built(a), R"({"time":{"from":"2026-10-01T00:00:00Z"}})");

  UsageResourcesArgs b;
  b.last = "30d";
  b.bucket = "day";
  b.group_by = {"org", "project", "instance", "branch"};
  b.meters = {"cpu_usec"};
  b.order_by = "cpu_usec";
  b.limit = 0;
  b.after = "c1";
  // order_by becomes an object holding the meter, with descending true unless ascending is set.
  // group_by and meters keep their given order, and limit 0 is still sent.
  EXPECT_EQ(built(b), R"({"after":"c1","bucket":"day","group_by":["org","project","instance","branch"],)"
                      R"("limit":0,"meters":["cpu_usec"],"order_by":{"descending":true,"meter":"cpu_usec"},)"
                      R"("time":{"last":"30d"}})");
  b.ascending = true;
  EXPECT_NE(built(b).find(R"("order_by":{"descending":false,"meter":"cpu_usec"})"), std::string::npos);

  UsageResourcesArgs f = with_body(R"({"filter":{"exclude":[{"branches":["b1"]}]},"extra":[1]})");
  f.kinds = {"compute", "database", "pool"};
  f.work = "customer";
  f.exclude_kinds = {"filesystem"};
  // Filter options merge into the body's own filter. --exclude-kind appends a new entry after the
  // existing exclude items, and kinds and work are added as lists, work as a one-item list.
  // Unrelated fields such as extra pass through.
  EXPECT_EQ(built(f), R"({"extra":[1],"filter":{"exclude":[{"branches":["b1"]},{"resource_kinds":["filesystem"]}],)"
                      R"("resource_kinds":["compute","database","pool"],"work":["customer"]}})");
}

TEST(UsageBody, ConflictsAndBadShapesAreRefused) {
  struct Case {
    const char* body;
    void (*options)(UsageResourcesArgs&);
    const char* code;
    const char* message;
    const char* field;
    const char* flag_or_reason;
  };
  // A conflict reports the clashing field and the flag; a body time of null still counts as set.
  // In the bucket case limit is also set both ways, yet the error names bucket. A filter that is
  // not an object, or an exclude that is not a list, cannot take the filter options, and the error
  // gives a reason instead of a flag.
  const Case cases[] = {
      {R"({"time":null})", [](UsageResourcesArgs& a) { a.last = "7d"; }, "usage_argument_conflict",
       "A resource usage field is set by both the body and a flag", "time", "--last, --from or --until"},
      {R"({"filter":{"work":["customer"]}})", [](UsageResourcesArgs& a) { a.work = "velmora"; },
       "usage_argument_conflict", "A resource usage field is set by both the body and a flag", "work", "--work"},
      {R"({"limit":5,"bucket":"x"})",
       [](UsageResourcesArgs& a) {
         a.limit = 1;
         a.bucket = "day";
       },
       "usage_argument_conflict", "A resource usage field is set by both the body and a flag", "bucket", "--bucket"},
      {R"({"filter":[]})", [](UsageResourcesArgs& a) { a.kinds = {"compute"}; }, "usage_body_invalid",
       "Resource usage body is invalid", "filter", "must be an object to take --kind, --work or --exclude-kind"},
      {R"({"filter":{"exclude":{}}})", [](UsageResourcesArgs& a) { a.exclude_kinds = {"pool"}; },
       "usage_body_invalid", "Resource usage body is invalid", "filter.exclude",
       "must be a list of filters to take --exclude-kind"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    UsageResourcesArgs a = with_body(c.body);
    c.options(a);
    auto b = body(std::move(a), std::nullopt);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error().code, c.code);
    EXPECT_EQ(b.error().message, c.message);
    EXPECT_EQ(b.error().exit_kind, ExitKind::kUsage);
    EXPECT_EQ(b.error().detail("field")->as_string(), c.field);
    // Conflict errors carry a flag detail and shape errors a reason detail, so whichever is
    // present is read as the second detail.
    const json::Value* second = b.error().detail("flag") ? b.error().detail("flag") : b.error().detail("reason");
    EXPECT_EQ(second->as_string(), c.flag_or_reason);
  }
  // Without filter options a body's odd filter is sent as it is.
  EXPECT_EQ(built(with_body(R"({"filter":[]})")), R"({"filter":[]})");
  // The same body with --kind keeps the body's own work.
  UsageResourcesArgs keep = with_body(R"({"filter":{"work":["customer"]}})");
  keep.kinds = {"compute"};
  EXPECT_EQ(built(keep), R"({"filter":{"resource_kinds":["compute"],"work":["customer"]}})");

  // A body that is not an object fails with its own message and carries no details.
  for (const char* text : {"[1]", "null"}) {
    auto b = body(with_body(text), std::nullopt);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error().code, "usage_body_invalid");
    EXPECT_EQ(b.error().message, "Resource usage body must be a JSON object");
    EXPECT_FALSE(b.error().details.has_value());
  }
}

TEST(UsagePath, ScopesFromOptionsAndTheSessionTarget) {
  const state::SessionTargetState target{"o1", "p1", "i1", std::string("b1")};
  int asked = 0;
  auto from_session = [&]() -> Result<state::SessionTargetState> {
    ++asked;
    return target;
  };
  struct Case {
    std::optional<std::string> org, project, instance, branch;
    bool platform;
    const char* path;
    int asks;
  };
  // With no options, the session target fills org, project, instance and branch. --platform, or an
  // org given without lower levels, needs no session. Options replace the session's parts at their
  // level, and the path stops at the deepest level given: p9 alone stops at the project. Ids are
  // trimmed and escaped, so " o1 " becomes o1, and the session is asked at most once.
  const Case cases[] = {
      {{}, {}, {}, {}, true, "/api/platform/usage/resources", 0},
      {"acme", {}, {}, {}, false, "/api/orgs/acme/usage/resources", 0},
      {"a b", "p/2", {}, {}, false, "/api/orgs/a%20b/projects/p%2F2/usage/resources", 0},
      {{}, {}, {}, {}, false, "/api/orgs/o1/projects/p1/instances/i1/branches/b1/usage/resources", 1},
      {{}, "p9", {}, {}, false, "/api/orgs/o1/projects/p9/usage/resources", 1},
      {{}, {}, {}, "b2", false, "/api/orgs/o1/projects/p1/instances/i1/branches/b2/usage/resources", 1},
      {" o1 ", {}, "i7", {}, false, "/api/orgs/o1/projects/p1/instances/i7/usage/resources", 1},
  };
  for (const auto& c : cases) {
    asked = 0;
    UsageResourcesArgs a;
    a.org = c.org;
    a.project = c.project;
    a.instance = c.instance;
    a.branch = c.branch;
    a.platform = c.platform;
    auto p = path_with(a, from_session);
    ASSERT_TRUE(p.has_value()) << c.path << " " << p.error().code;
    EXPECT_EQ(*p, c.path);
    EXPECT_EQ(asked, c.asks) << c.path;
  }
}

TEST(UsagePath, ScopeErrorsAreRenamedButTheSessionsPassThrough) {
  const state::SessionTargetState target{"o1", "p1", "i1", std::nullopt};
  auto from_session = [&]() -> Result<state::SessionTargetState> { return target; };

  // The org o2 differs from the session's o1, so the session's project is not borrowed and the
  // missing project is reported. Below, an org of spaces is empty once trimmed.
  UsageResourcesArgs disagreeing;
  disagreeing.org = "o2";
  disagreeing.instance = "i";
  auto p = path_with(disagreeing, from_session);
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().code, "usage_scope_invalid");
  EXPECT_EQ(p.error().message, "Usage scope is invalid");
  EXPECT_EQ(p.error().detail("field")->as_string(), "project");
  EXPECT_EQ(p.error().detail("reason")->as_string(), "is required");

  UsageResourcesArgs blank;
  blank.org = "   ";
  p = path_with(blank, from_session);
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().code, "usage_scope_invalid");
  EXPECT_EQ(p.error().detail("reason")->as_string(), "must not be empty");

  // An error from the session lookup passes through with its own code rather than being renamed.
  auto no_session = []() -> Result<state::SessionTargetState> {
    return fail(CliError("cli_session_required", "x", 400, ExitKind::kUsage));
  };
  p = path_with(UsageResourcesArgs{}, no_session);
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().code, "cli_session_required");
}

}  // namespace
}  // namespace velmora::usage::usage_test
