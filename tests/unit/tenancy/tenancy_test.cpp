/*
 * Tests that the tenancy helpers build API paths from trimmed, percent-escaped segments, turn list
 * options into a JSON query, parse JSON bodies, and assemble PlatformRequest records. They also
 * pin down which check wins when several inputs are bad. The failure helper flattens any Result
 * into one string, so table-driven cases can hold a success or a failure in the same expected
 * column.
 */
#include "tenancy/tenancy.hpp"

#include <gtest/gtest.h>

// The tenancy request record and the checked parts it is built from: paths, the list query,
// bodies, and the membership requests with their order of checks.
namespace velmora::tenancy::tenancy_test {
namespace {

using tenancy_args::TenancyListArgs;
using tenancy_args::TenancyMembershipScopeArgs;

// "code field" of a failure, or "ok".
template <class T>
std::string failure(const Result<T>& r) {
  // Success becomes "ok", so a case expecting a failure shows a readable mismatch instead of
  // reading error() from a value. The field part is appended only when the error carries a "field"
  // detail; tenancy_body_required has none and yields just the code.
  if (r) return "ok";
  const json::Value* field = r.error().detail("field");
  return r.error().code + (field ? " " + field->as_string() : "");
}

args::JsonBodyArgs inline_body(std::string text) { return {std::move(text), std::nullopt, false}; }

// Segments are trimmed (" acme " becomes acme), and the unreserved characters - . _ ~ stay as they
// are. A space becomes %20, a slash becomes %2F, and each UTF-8 byte is escaped on its own (é is
// C3 A9).
TEST(TenancyPaths, TrimCheckAndEscapeEachSegment) {
  EXPECT_EQ(orgs_path(), "/api/orgs");
  EXPECT_EQ(*org_path(" acme "), "/api/orgs/acme");
  EXPECT_EQ(*project_path("a b/c", "x-y._~z"), "/api/orgs/a%20b%2Fc/projects/x-y._~z");
  EXPECT_EQ(*instance_path("o", "p", "\xC3\xA9"), "/api/orgs/o/projects/p/instances/%C3%A9");
  EXPECT_EQ(*instances_path("o", "p"), "/api/orgs/o/projects/p/instances");
  EXPECT_EQ(*projects_path("o"), "/api/orgs/o/projects");

  // The first blank field in argument order is the one reported.
  EXPECT_EQ(failure(org_path(" \t")), "tenancy_argument_invalid org");
  EXPECT_EQ(failure(project_path(" ", " ")), "tenancy_argument_invalid org");
  // An empty string counts as blank just like whitespace, and the project is reported before the
  // blank instance after it.
  EXPECT_EQ(failure(instance_path("o", "", " ")), "tenancy_argument_invalid project");
  EXPECT_EQ(failure(instance_path("o", "p", " ")), "tenancy_argument_invalid instance");
  // Every blank-argument failure checked here carries status 400 and a usage exit kind.
  auto err = org_path("").error();
  EXPECT_EQ(err.message, "Tenancy argument is invalid");
  EXPECT_EQ(err.status, 400);
  EXPECT_EQ(err.exit_kind, ExitKind::kUsage);
  EXPECT_EQ(err.detail("reason")->as_string(), "must not be empty");
}

// An instance needs a project, but each value's own blank check runs first: a blank instance or
// org is reported instead of the missing-project scope error.
TEST(TenancyPaths, ScopedPathChecksValuesBeforeTheCombination) {
  struct Case {
    TenancyMembershipScopeArgs scope;
    const char* expected;
  };
  const Case cases[] = {
      {{"o", std::nullopt, std::nullopt}, "/api/orgs/o/members"},
      {{" o ", " p ", std::nullopt}, "/api/orgs/o/projects/p/members"},
      {{"o", "p", "i"}, "/api/orgs/o/projects/p/instances/i/members"},
      {{"o", std::nullopt, "i"}, "tenancy_scope_invalid project"},
      {{"o", std::nullopt, " "}, "tenancy_argument_invalid instance"},
      {{" ", std::nullopt, "i"}, "tenancy_argument_invalid org"},
      {{"o", " ", "i"}, "tenancy_argument_invalid project"},
  };
  for (const auto& c : cases) {
    auto path = scoped_tenancy_path(c.scope, "members");
    EXPECT_EQ(path ? *path : failure(path), c.expected);
  }
  // The suffix is escaped as one segment, so "a/b" cannot add a path level.
  EXPECT_EQ(*scoped_tenancy_path({"o", std::nullopt, std::nullopt}, "a/b"), "/api/orgs/o/a%2Fb");
  auto err = scoped_tenancy_path({"o", std::nullopt, "i"}, "members").error();
  EXPECT_EQ(err.message, "Tenancy membership scope is invalid");
  EXPECT_EQ(err.detail("reason")->as_string(), "is required when instance is set");
}

TEST(TenancyInputs, ListQueryChecksTheCursorFirst) {
  // With no options there is no query at all, rather than an empty object.
  EXPECT_FALSE(*pagination_query({}));
  EXPECT_EQ(json::write_compact(**pagination_query({10, " abc "})), R"({"cursor":"abc","limit":10})");
  // 4294967295 passes through unchanged, so the upper end of the limit is accepted.
  EXPECT_EQ(json::write_compact(**pagination_query({4294967295u, std::nullopt})),
            R"({"limit":4294967295})");
  EXPECT_EQ(failure(pagination_query({0, std::nullopt})), "tenancy_limit_invalid limit");
  // With limit 0 and a blank cursor, the cursor is reported, so the cursor is checked before the
  // limit.
  EXPECT_EQ(failure(pagination_query({0, " "})), "tenancy_argument_invalid cursor");
  auto err = pagination_query({0, std::nullopt}).error();
  EXPECT_EQ(err.message, "Tenancy limit is invalid");
  EXPECT_EQ(err.detail("reason")->as_string(), "must be greater than zero");
}

TEST(TenancyInputs, RequiredBodyIsOneObjectExactlyAsGiven) {
  // Key order changes to a then b, but the number keeps its text 1.50, so values are kept as
  // written.
  EXPECT_EQ(required_body(inline_body(R"({"b":1.50,"a":[]})"), std::nullopt)->compact(),
            R"({"a":[],"b":1.50})");
  EXPECT_EQ(required_body({std::nullopt, std::nullopt, true}, R"({"s":1})")->compact(),
            R"({"s":1})");
  auto missing = required_body({}, std::nullopt);
  EXPECT_EQ(failure(missing), "tenancy_body_required");
  EXPECT_EQ(missing.error().message, "Tenancy JSON body is required");
  EXPECT_EQ(missing.error().detail("reason")->as_string(),
            "provide --body-json, --body-file, or --body-stdin");
  EXPECT_EQ(failure(required_body(inline_body("[]"), std::nullopt)), "tenancy_body_invalid");
  // Malformed JSON fails with the parser's own code, while well-formed JSON that is not an object
  // fails with tenancy_body_invalid.
  EXPECT_EQ(failure(required_body(inline_body("{"), std::nullopt)), "json_input_invalid");
}

TEST(TenancyRequests, PathIsCheckedBeforeTheBody) {
  // A blank org and no body: the org is reported, not the missing body.
  EXPECT_EQ(failure(instance_create_request({" ", "p", {}}, std::nullopt)),
            "tenancy_argument_invalid org");
  EXPECT_EQ(failure(org_update_request({" ", inline_body("{}")}, std::nullopt)),
            "tenancy_argument_invalid org");
  // With a valid org and no body source, the body check is the one that fails.
  EXPECT_EQ(failure(org_update_request({"o", {}}, std::nullopt)), "tenancy_body_required");
  // The blank org wins over the zero limit.
  EXPECT_EQ(failure(project_list_request({" ", {0, std::nullopt}})), "tenancy_argument_invalid org");

  auto update = instance_update_request({"o", "p", "i", inline_body(R"({"k":1})")}, std::nullopt);
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(update->method, http::Method::kPatch);
  EXPECT_EQ(update->path, "/api/orgs/o/projects/p/instances/i");
  EXPECT_FALSE(update->query);
  EXPECT_EQ(update->body->compact(), R"({"k":1})");

  auto list = org_list_request({});
  ASSERT_TRUE(list.has_value());
  // Default list options produce a request equal to just GET and the path, with no query and no
  // body.
  EXPECT_EQ(*list, (PlatformRequest{http::Method::kGet, "/api/orgs"}));
}

// The table also fixes the order of checks. For lists, cursor comes before limit, then q, then
// scope. Invite checks its body before its scope. Set and update check scope before body, and
// update checks the membership id before scope. Flag values override body keys: "bob" becomes
// "ann", while other body keys such as note are kept.
TEST(TenancyMembers, RequestsAndTheirOrderOfChecks) {
  using namespace tenancy_args;
  const TenancyMembershipScopeArgs org{"o", std::nullopt, std::nullopt};
  const TenancyMembershipScopeArgs orphan{"o", std::nullopt, "i"};
  // No stdin text is given, so every body here comes inline or from flags.
  const std::nullopt_t no_stdin = std::nullopt;
  struct Case {
    const char* name;
    // Each request is built while the array is initialised, so every call runs before the loop
    // reads the results.
    Result<PlatformRequest> request;
    const char* expected;  // "METHOD path ?query body", or the failure
  };
  const Case cases[] = {
      {"list", member_list_request(TenancyMemberListArgs{org, std::nullopt, {}}, "members"),
       "GET /api/orgs/o/members ? -"},
      {"list query",
       member_list_request(TenancyMemberListArgs{{"o", "p", "i"}, " ann ", {5, "c"}}, "members"),
       R"(GET /api/orgs/o/projects/p/instances/i/members ?{"cursor":"c","limit":5,"q":"ann"} -)"},
      {"candidates", member_list_request(TenancyMemberListArgs{org, "x", {}}, "member-candidates"),
       R"(GET /api/orgs/o/member-candidates ?{"q":"x"} -)"},
      {"list limit before q and scope",
       member_list_request(TenancyMemberListArgs{orphan, " ", {0, std::nullopt}}, "members"),
       "tenancy_limit_invalid limit"},
      {"list cursor before limit",
       member_list_request(TenancyMemberListArgs{org, std::nullopt, {0, " "}}, "members"),
       "tenancy_argument_invalid cursor"},
      {"list blank q", member_list_request(TenancyMemberListArgs{org, "  ", {}}, "members"),
       "tenancy_argument_invalid q"},
      {"list orphan instance", member_list_request(TenancyMemberListArgs{orphan, {}, {}}, "members"),
       "tenancy_scope_invalid project"},
      {"invite",
       member_invite_request(TenancyMemberInviteArgs{org, "ann", "admin",
                                                     inline_body(R"({"username":"bob","note":1})")},
                             no_stdin),
       R"(POST /api/orgs/o/member-invitations ? {"note":1,"role":"admin","username":"ann"})"},
      {"invite body before scope",
       member_invite_request(TenancyMemberInviteArgs{orphan, "u", "r", inline_body("[]")}, no_stdin),
       "tenancy_body_invalid"},
      {"set scope before body",
       member_set_request(TenancyMembershipBodyArgs{orphan, {}, {}, {}, inline_body("[]")}, no_stdin),
       "tenancy_scope_invalid project"},
      {"set empty role", member_set_request(TenancyMembershipBodyArgs{org, {}, {}, "", {}}, no_stdin),
       R"(POST /api/orgs/o/memberships ? {"role":""})"},
      {"set options replace body",
       member_set_request(TenancyMembershipBodyArgs{org, "pr-1", " u ", {},
                                                    inline_body(R"({"username":"x"})")},
                          no_stdin),
       R"(POST /api/orgs/o/memberships ? {"principal_id":"pr-1","username":" u "})"},
      {"set nothing",
       member_set_request(TenancyMembershipBodyArgs{org, {}, {}, {}, inline_body("{}")}, no_stdin),
       "tenancy_body_required"},
      {"update",
       member_update_request(TenancyMembershipUpdateArgs{{"o", "p", {}}, " m 1 ", "viewer", {}},
                             no_stdin),
       R"(PATCH /api/orgs/o/projects/p/memberships/m%201 ? {"role":"viewer"})"},
      {"update nothing",
       member_update_request(TenancyMembershipUpdateArgs{org, "m", {}, {}}, no_stdin),
       "tenancy_body_required"},
      {"update id before scope",
       member_update_request(TenancyMembershipUpdateArgs{orphan, " ", "r", {}}, no_stdin),
       "tenancy_argument_invalid membership_id"},
      {"revoke", member_revoke_request(TenancyMembershipRevokeArgs{org, "m"}),
       "DELETE /api/orgs/o/memberships/m ? -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& request = c.request;
    if (!request) {
      EXPECT_EQ(failure(request), c.expected);
      continue;
    }
    // The output looks like "GET /api/orgs/o/members ? -": the text after ? is the compact query
    // or nothing, and "-" stands for no body.
    std::string got = std::string(http::method_name(request->method)) + " " + request->path + " ?" +
                      (request->query ? json::write_compact(*request->query) : "") + " " +
                      (request->body ? request->body->compact() : "-");
    EXPECT_EQ(got, c.expected);
  }
  auto empty = member_set_request(TenancyMembershipBodyArgs{org, {}, {}, {}, {}}, no_stdin);
  // This message differs from required_body's own failure because set also accepts command flags
  // in place of a body.
  EXPECT_EQ(empty.error().message, "Tenancy JSON body or flags are required");
  EXPECT_EQ(empty.error().detail("reason")->as_string(),
            "provide --body-json, --body-file, --body-stdin, or command flags");
}

}  // namespace
}  // namespace velmora::tenancy::tenancy_test
