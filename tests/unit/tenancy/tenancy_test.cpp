#include "tenancy/tenancy.hpp"

#include <gtest/gtest.h>

// The tenancy request record and the checked parts it is built from: paths, the list query,
// bodies, and the membership requests with their order of checks.
namespace velmora::tenancy {
namespace {

using tenancy_args::MembersVerb;
using tenancy_args::TenancyListArgs;
using tenancy_args::TenancyMembersArgs;
using tenancy_args::TenancyMembersCommand;
using tenancy_args::TenancyMembershipScopeArgs;

// "code field" of a failure, or "ok".
template <class T>
std::string failure(const Result<T>& r) {
  if (r) return "ok";
  const json::Value* field = r.error().detail("field");
  return r.error().code + (field ? " " + field->as_string() : "");
}

args::JsonBodyArgs inline_body(std::string text) { return {std::move(text), std::nullopt, false}; }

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
  EXPECT_EQ(failure(instance_path("o", "", " ")), "tenancy_argument_invalid project");
  EXPECT_EQ(failure(instance_path("o", "p", " ")), "tenancy_argument_invalid instance");
  auto err = org_path("").error();
  EXPECT_EQ(err.message, "Tenancy argument is invalid");
  EXPECT_EQ(err.status, 400);
  EXPECT_EQ(err.exit_kind, ExitKind::kUsage);
  EXPECT_EQ(err.detail("reason")->as_string(), "must not be empty");
}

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
  EXPECT_EQ(*scoped_tenancy_path({"o", std::nullopt, std::nullopt}, "a/b"), "/api/orgs/o/a%2Fb");
  auto err = scoped_tenancy_path({"o", std::nullopt, "i"}, "members").error();
  EXPECT_EQ(err.message, "Tenancy membership scope is invalid");
  EXPECT_EQ(err.detail("reason")->as_string(), "is required when instance is set");
}

TEST(TenancyInputs, ListQueryChecksTheCursorFirst) {
  EXPECT_FALSE(*pagination_query({}));
  EXPECT_EQ(json::write_compact(**pagination_query({10, " abc "})), R"({"cursor":"abc","limit":10})");
  EXPECT_EQ(json::write_compact(**pagination_query({4294967295u, std::nullopt})),
            R"({"limit":4294967295})");
  EXPECT_EQ(failure(pagination_query({0, std::nullopt})), "tenancy_limit_invalid limit");
  EXPECT_EQ(failure(pagination_query({0, " "})), "tenancy_argument_invalid cursor");
  auto err = pagination_query({0, std::nullopt}).error();
  EXPECT_EQ(err.message, "Tenancy limit is invalid");
  EXPECT_EQ(err.detail("reason")->as_string(), "must be greater than zero");
}

TEST(TenancyInputs, RequiredBodyIsOneObjectExactlyAsGiven) {
  EXPECT_EQ(json::write_compact(*required_body(inline_body(R"({"b":1.50,"a":[]})"), std::nullopt)),
            R"({"a":[],"b":1.50})");
  EXPECT_EQ(json::write_compact(*required_body({std::nullopt, std::nullopt, true}, R"({"s":1})")),
            R"({"s":1})");
  auto missing = required_body({}, std::nullopt);
  EXPECT_EQ(failure(missing), "tenancy_body_required");
  EXPECT_EQ(missing.error().message, "Tenancy JSON body is required");
  EXPECT_EQ(missing.error().detail("reason")->as_string(),
            "provide --body-json, --body-file, or --body-stdin");
  EXPECT_EQ(failure(required_body(inline_body("[]"), std::nullopt)), "tenancy_body_invalid");
  EXPECT_EQ(failure(required_body(inline_body("{"), std::nullopt)), "json_input_invalid");
}

TEST(TenancyRequests, PathIsCheckedBeforeTheBody) {
  // A blank org and no body: the org is reported, not the missing body.
  EXPECT_EQ(failure(instance_create_request({" ", "p", {}}, std::nullopt)),
            "tenancy_argument_invalid org");
  EXPECT_EQ(failure(org_update_request({" ", inline_body("{}")}, std::nullopt)),
            "tenancy_argument_invalid org");
  EXPECT_EQ(failure(org_update_request({"o", {}}, std::nullopt)), "tenancy_body_required");
  EXPECT_EQ(failure(project_list_request({" ", {0, std::nullopt}})), "tenancy_argument_invalid org");

  auto update = instance_update_request({"o", "p", "i", inline_body(R"({"k":1})")}, std::nullopt);
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(update->method, http::Method::kPatch);
  EXPECT_EQ(update->path, "/api/orgs/o/projects/p/instances/i");
  EXPECT_FALSE(update->query);
  EXPECT_EQ(json::write_compact(*update->body), R"({"k":1})");

  auto list = org_list_request({});
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(*list, TenancyRequest(http::Method::kGet, "/api/orgs"));
}

TenancyMembersArgs members(MembersVerb verb, decltype(TenancyMembersCommand::args) args) {
  return {TenancyMembersCommand{verb, std::move(args)}};
}

TEST(TenancyMembers, RequestsAndTheirOrderOfChecks) {
  using namespace tenancy_args;
  const TenancyMembershipScopeArgs org{"o", std::nullopt, std::nullopt};
  const TenancyMembershipScopeArgs orphan{"o", std::nullopt, "i"};
  struct Case {
    const char* name;
    TenancyMembersArgs args;
    const char* expected;  // "METHOD path ?query body", or the failure
  };
  const Case cases[] = {
      {"bare", {}, "command_not_implemented"},
      {"list", members(MembersVerb::kList, TenancyMemberListArgs{org, std::nullopt, {}}),
       "GET /api/orgs/o/members ? -"},
      {"list query",
       members(MembersVerb::kList, TenancyMemberListArgs{{"o", "p", "i"}, " ann ", {5, "c"}}),
       R"(GET /api/orgs/o/projects/p/instances/i/members ?{"cursor":"c","limit":5,"q":"ann"} -)"},
      {"candidates", members(MembersVerb::kCandidates, TenancyMemberListArgs{org, "x", {}}),
       R"(GET /api/orgs/o/member-candidates ?{"q":"x"} -)"},
      {"list limit before q and scope",
       members(MembersVerb::kList, TenancyMemberListArgs{orphan, " ", {0, std::nullopt}}),
       "tenancy_limit_invalid limit"},
      {"list cursor before limit",
       members(MembersVerb::kList, TenancyMemberListArgs{org, std::nullopt, {0, " "}}),
       "tenancy_argument_invalid cursor"},
      {"list blank q", members(MembersVerb::kList, TenancyMemberListArgs{org, "  ", {}}),
       "tenancy_argument_invalid q"},
      {"list orphan instance", members(MembersVerb::kList, TenancyMemberListArgs{orphan, {}, {}}),
       "tenancy_scope_invalid project"},
      {"invite",
       members(MembersVerb::kInvite,
               TenancyMemberInviteArgs{org, "ann", "admin",
                                       inline_body(R"({"username":"bob","note":1})")}),
       R"(POST /api/orgs/o/member-invitations ? {"note":1,"role":"admin","username":"ann"})"},
      {"invite body before scope",
       members(MembersVerb::kInvite, TenancyMemberInviteArgs{orphan, "u", "r", inline_body("[]")}),
       "tenancy_body_invalid"},
      {"set scope before body",
       members(MembersVerb::kSet, TenancyMembershipBodyArgs{orphan, {}, {}, {}, inline_body("[]")}),
       "tenancy_scope_invalid project"},
      {"set empty role",
       members(MembersVerb::kSet, TenancyMembershipBodyArgs{org, {}, {}, "", {}}),
       R"(POST /api/orgs/o/memberships ? {"role":""})"},
      {"set options replace body",
       members(MembersVerb::kSet, TenancyMembershipBodyArgs{org, "pr-1", " u ", {},
                                                            inline_body(R"({"username":"x"})")}),
       R"(POST /api/orgs/o/memberships ? {"principal_id":"pr-1","username":" u "})"},
      {"set nothing",
       members(MembersVerb::kSet, TenancyMembershipBodyArgs{org, {}, {}, {}, inline_body("{}")}),
       "tenancy_body_required"},
      {"update",
       members(MembersVerb::kUpdate, TenancyMembershipUpdateArgs{{"o", "p", {}}, " m 1 ", "viewer", {}}),
       R"(PATCH /api/orgs/o/projects/p/memberships/m%201 ? {"role":"viewer"})"},
      {"update nothing", members(MembersVerb::kUpdate, TenancyMembershipUpdateArgs{org, "m", {}, {}}),
       "tenancy_body_required"},
      {"update id before scope",
       members(MembersVerb::kUpdate, TenancyMembershipUpdateArgs{orphan, " ", "r", {}}),
       "tenancy_argument_invalid membership_id"},
      {"revoke", members(MembersVerb::kRevoke, TenancyMembershipRevokeArgs{org, "m"}),
       "DELETE /api/orgs/o/memberships/m ? -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = members_request(c.args, std::nullopt);
    if (!request) {
      EXPECT_EQ(failure(request), c.expected);
      continue;
    }
    std::string got = std::string(http::method_name(request->method)) + " " + request->path + " ?" +
                      (request->query ? json::write_compact(*request->query) : "") + " " +
                      (request->body ? json::write_compact(*request->body) : "-");
    EXPECT_EQ(got, c.expected);
  }
  auto bare = members_request({}, std::nullopt).error();
  EXPECT_EQ(bare.detail("command")->as_string(), "tenancy.members");
  auto empty = members_request(
      members(MembersVerb::kSet, TenancyMembershipBodyArgs{org, {}, {}, {}, {}}), std::nullopt);
  EXPECT_EQ(empty.error().message, "Tenancy JSON body or flags are required");
  EXPECT_EQ(empty.error().detail("reason")->as_string(),
            "provide --body-json, --body-file, --body-stdin, or command flags");
}

}  // namespace
}  // namespace velmora::tenancy
