/*
 * Builds the tenancy family's platform requests in two layers. Path builders check each text field
 * and escape it as a segment. Request builders combine a path with an optional list query or a
 * JSON body into one PlatformRequest. Every builder returns a Result and stops at the first failed
 * check, so the order of checks decides which error a user sees when several inputs are bad.
 * Membership builders reuse the scope path and may merge command options into a body parsed from
 * the body options. send is where a built request is executed; systems_request instead hands off
 * to core_owner.
 */
#include "tenancy/tenancy.hpp"

#include <utility>

#include "net/core_owner.hpp"
#include "net/transport.hpp"

namespace velmora::tenancy {

using platform_request::PlatformRequest;

namespace {

// The code and message are shared by checked and argument_invalid, so both produce the same error
// for a blank field.
constexpr const char* kArgumentInvalid = "tenancy_argument_invalid";
constexpr const char* kArgumentInvalidMessage = "Tenancy argument is invalid";

// The trimmed text of a field, refused when blank.
Result<std::string> checked(std::string_view field, std::string_view value) {
  return input::required_text(kArgumentInvalid, kArgumentInvalidMessage, field, value);
}

}  // namespace

// Status 400 with a usage exit kind. The reason detail is always "must not be empty", whatever the
// field.
CliError argument_invalid(std::string_view field) {
  return CliError(kArgumentInvalid, kArgumentInvalidMessage, 400, ExitKind::kUsage)
      .with_detail("field", std::string(field))
      .with_detail("reason", "must not be empty");
}

// ----- paths -----

std::string orgs_path() { return transport::platform_path({"orgs"}); }

Result<std::string> org_path(std::string_view org) {
  auto o = checked("org", org);
  if (!o) return fail(std::move(o.error()));
  // The checked value goes into platform_path as one element of the segment list, not appended as
  // text.
  return transport::platform_path({"orgs", *o});
}

Result<std::string> projects_path(std::string_view org) {
  auto o = checked("org", org);
  if (!o) return fail(std::move(o.error()));
  return transport::platform_path({"orgs", *o, "projects"});
}

Result<std::string> project_path(std::string_view org, std::string_view project) {
  auto o = checked("org", org);
  if (!o) return fail(std::move(o.error()));
  auto p = checked("project", project);
  if (!p) return fail(std::move(p.error()));
  return transport::platform_path({"orgs", *o, "projects", *p});
}

Result<std::string> instances_path(std::string_view org, std::string_view project) {
  // Checks org, then project, so a blank org is reported even when the project is blank too.
  auto base = project_path(org, project);
  if (!base) return fail(std::move(base.error()));
  // Only a literal is appended, and the segments before it were already escaped, so no
  // path_segment call is needed.
  return *base + "/instances";
}

Result<std::string> instance_path(std::string_view org, std::string_view project,
                                  std::string_view instance) {
  // Org and project are checked first; a blank instance surfaces only once both are valid.
  auto base = project_path(org, project);
  if (!base) return fail(std::move(base.error()));
  auto i = checked("instance", instance);
  if (!i) return fail(std::move(i.error()));
  // Text appended after the base bypasses platform_path, so it is escaped here. For example, org
  // "acme", project "p1" and instance "i1" give a path ending in
  // "orgs/acme/projects/p1/instances/i1".
  return *base + "/instances/" + transport::path_segment(*i);
}

Result<std::string> scoped_tenancy_path(const tenancy_args::TenancyMembershipScopeArgs& scope,
                                        std::string_view last_segment) {
  // Because every given value is checked before the combination rule, a scope with instance " "
  // and no project fails as a blank instance, not as "tenancy_scope_invalid".
  auto org = checked("org", scope.org);
  if (!org) return fail(std::move(org.error()));
  std::optional<std::string> project;
  if (scope.project) {
    auto p = checked("project", *scope.project);
    if (!p) return fail(std::move(p.error()));
    project = std::move(*p);
  }
  std::optional<std::string> instance;
  if (scope.instance) {
    auto i = checked("instance", *scope.instance);
    if (!i) return fail(std::move(i.error()));
    instance = std::move(*i);
  }
  if (instance && !project)
    return fail(CliError("tenancy_scope_invalid", "Tenancy membership scope is invalid", 400,
                         ExitKind::kUsage)
                    .with_detail("field", "project")
                    .with_detail("reason", "is required when instance is set"));
  // The org goes through platform_path. The optional parts and the last segment are appended by
  // hand, each escaped with path_segment.
  std::string path = transport::platform_path({"orgs", *org});
  if (project) path += "/projects/" + transport::path_segment(*project);
  if (instance) path += "/instances/" + transport::path_segment(*instance);
  // For example, scope {org "a", project "b"} with "memberships" gives the org path followed by
  // "/projects/b/memberships".
  return path + "/" + transport::path_segment(last_segment);
}

// ----- inputs -----

Result<std::optional<json::Value>> pagination_query(const tenancy_args::TenancyListArgs& list) {
  std::optional<std::string> cursor;
  if (list.cursor) {
    auto c = checked("cursor", *list.cursor);
    if (!c) return fail(std::move(c.error()));
    cursor = std::move(*c);
  }
  json::Value query = json::Value::object();
  // The bounds are 1 and UINT32_MAX. The limit is parsed as a u32, so only 0 is refused, with
  // "tenancy_limit_invalid".
  if (auto limited = input::push_limit(query, list.limit, 1, UINT32_MAX, "tenancy_limit_invalid",
                                       "Tenancy limit is invalid", "must be greater than zero");
      !limited)
    return fail(std::move(limited.error()));
  if (cursor) query.set("cursor", std::move(*cursor));
  // Zero keys means neither option was given, so the query is dropped rather than sent as an empty
  // object.
  if (query.size() == 0) return std::optional<json::Value>();
  return std::optional<json::Value>(std::move(query));
}

Result<json::Body> required_body(const args::JsonBodyArgs& body, const input::StdinText& stdin_text) {
  auto object = input::parse_required_object_text(
      body.source(), stdin_text, "tenancy_body_required", "Tenancy JSON body is required",
      "tenancy_body_invalid", "Tenancy JSON body must be an object");
  if (!object) return fail(std::move(object.error()));
  return std::move(*object).into_body();
}

void insert_text(object_text::ObjectText& object, std::string key,
                 const std::optional<std::string>& value) {
  // An empty string is still set; only an absent optional leaves the key alone.
  if (value) object.set(std::move(key), json::Value(*value));
}

// ----- organisation, project and instance requests -----

namespace {

using http::Method;

// Takes the path as a Result, so callers pass a path builder's output directly; a path failure is
// forwarded before any request is built.
Result<PlatformRequest> on_path(Method method, Result<std::string> path) {
  if (!path) return fail(std::move(path.error()));
  return PlatformRequest{method, std::move(*path)};
}

// The path first, then the list query.
Result<PlatformRequest> listing(Result<std::string> path, const tenancy_args::TenancyListArgs& list) {
  if (!path) return fail(std::move(path.error()));
  // The query is checked only after the path succeeded, so a bad scope hides a bad cursor or
  // limit.
  auto query = pagination_query(list);
  if (!query) return fail(std::move(query.error()));
  return PlatformRequest{Method::kGet, std::move(*path)}.with_query(std::move(*query));
}

// The path first, then the required body.
Result<PlatformRequest> with_required_body(Method method, Result<std::string> path,
                                           const args::JsonBodyArgs& body,
                                           const input::StdinText& stdin_text) {
  if (!path) return fail(std::move(path.error()));
  // The body is read only after the path succeeded, so a bad scope is reported even when the body
  // is also missing or malformed.
  auto object = required_body(body, stdin_text);
  if (!object) return fail(std::move(object.error()));
  return PlatformRequest{method, std::move(*path)}.with_body(std::move(*object));
}

}  // namespace

Result<PlatformRequest> org_list_request(const tenancy_args::TenancyListArgs& args) {
  return listing(orgs_path(), args);
}

Result<PlatformRequest> org_show_request(const tenancy_args::TenancyOrgScopeArgs& args) {
  return on_path(Method::kGet, org_path(args.org));
}

Result<PlatformRequest> org_create_request(const args::JsonBodyArgs& body,
                                           const input::StdinText& stdin_text) {
  // orgs_path cannot fail, so body errors are the only failures of org create.
  return with_required_body(Method::kPost, orgs_path(), body, stdin_text);
}

Result<PlatformRequest> org_update_request(const tenancy_args::TenancyOrgBodyArgs& args,
                                           const input::StdinText& stdin_text) {
  return with_required_body(Method::kPatch, org_path(args.org), args.body, stdin_text);
}

Result<PlatformRequest> org_delete_request(const tenancy_args::TenancyOrgScopeArgs& args) {
  return on_path(Method::kDelete, org_path(args.org));
}

Result<PlatformRequest> project_list_request(const tenancy_args::TenancyOrgListArgs& args) {
  return listing(projects_path(args.org), args.list);
}

Result<PlatformRequest> project_show_request(const tenancy_args::TenancyProjectScopeArgs& args) {
  return on_path(Method::kGet, project_path(args.org, args.project));
}

Result<PlatformRequest> project_create_request(const tenancy_args::TenancyOrgBodyArgs& args,
                                               const input::StdinText& stdin_text) {
  return with_required_body(Method::kPost, projects_path(args.org), args.body, stdin_text);
}

Result<PlatformRequest> project_update_request(const tenancy_args::TenancyProjectBodyArgs& args,
                                               const input::StdinText& stdin_text) {
  return with_required_body(Method::kPatch, project_path(args.org, args.project), args.body,
                            stdin_text);
}

Result<PlatformRequest> project_delete_request(const tenancy_args::TenancyProjectScopeArgs& args) {
  return on_path(Method::kDelete, project_path(args.org, args.project));
}

Result<PlatformRequest> instance_list_request(const tenancy_args::TenancyProjectListArgs& args) {
  return listing(instances_path(args.org, args.project), args.list);
}

Result<PlatformRequest> instance_show_request(const tenancy_args::TenancyInstanceScopeArgs& args) {
  return on_path(Method::kGet, instance_path(args.org, args.project, args.instance));
}

Result<PlatformRequest> instance_create_request(const tenancy_args::TenancyProjectBodyArgs& args,
                                                const input::StdinText& stdin_text) {
  return with_required_body(Method::kPost, instances_path(args.org, args.project), args.body,
                            stdin_text);
}

Result<PlatformRequest> instance_update_request(const tenancy_args::TenancyInstanceBodyArgs& args,
                                                const input::StdinText& stdin_text) {
  return with_required_body(Method::kPatch, instance_path(args.org, args.project, args.instance),
                            args.body, stdin_text);
}

// ----- memberships -----

namespace {

// Same code as required_body's missing-body error, but a message that says flags also count.
CliError members_body_required() {
  return CliError("tenancy_body_required", "Tenancy JSON body or flags are required", 400,
                  ExitKind::kUsage)
      .with_detail("reason", "provide --body-json, --body-file, --body-stdin, or command flags");
}

// The body options as an object, an empty one when none is given.
Result<object_text::ObjectText> optional_body(const args::JsonBodyArgs& body,
                                              const input::StdinText& stdin_text) {
  // No "required" code is passed: absent body options are not an error here, only JSON that is not
  // an object.
  return input::parse_optional_object_text(body.source(), stdin_text, "tenancy_body_invalid",
                                           "Tenancy JSON body must be an object");
}

}  // namespace

Result<PlatformRequest> member_invite_request(const tenancy_args::TenancyMemberInviteArgs& args,
                                              const input::StdinText& stdin_text) {
  auto body = optional_body(args.body, stdin_text);
  if (!body) return fail(std::move(body.error()));
  // Keys other than username and role come through from the body untouched.
  body->set("username", json::Value(args.username));
  body->set("role", json::Value(args.role));
  // The scope is checked only after the body parsed, so a malformed body is reported first.
  auto path = scoped_tenancy_path(args.scope, "member-invitations");
  if (!path) return fail(std::move(path.error()));
  return PlatformRequest{Method::kPost, std::move(*path)}.with_body(std::move(*body).into_body());
}

Result<PlatformRequest> member_set_request(const tenancy_args::TenancyMembershipBodyArgs& args,
                                           const input::StdinText& stdin_text) {
  // Unlike invite, set checks the scope before reading the body.
  auto path = scoped_tenancy_path(args.scope, "memberships");
  if (!path) return fail(std::move(path.error()));
  auto body = optional_body(args.body, stdin_text);
  if (!body) return fail(std::move(body.error()));
  // Only the options given are added. For example, --role admin with no body sends
  // {"role":"admin"}, while no body and no options trips the check below.
  insert_text(*body, "principal_id", args.principal_id);
  insert_text(*body, "username", args.username);
  insert_text(*body, "role", args.role);
  // empty() is checked after the options are merged, so either a body key or a single option is
  // enough.
  if (body->empty()) return fail(members_body_required());
  return PlatformRequest{Method::kPost, std::move(*path)}.with_body(std::move(*body).into_body());
}

Result<PlatformRequest> member_update_request(const tenancy_args::TenancyMembershipUpdateArgs& args,
                                              const input::StdinText& stdin_text) {
  // Path first: the membership id, then the scope, are checked before the body is read.
  auto path = membership_resource_path(args.scope, args.membership_id);
  if (!path) return fail(std::move(path.error()));
  auto body = optional_body(args.body, stdin_text);
  if (!body) return fail(std::move(body.error()));
  // Role is the only option merged here; the membership id goes into the path, not the body.
  insert_text(*body, "role", args.role);
  if (body->empty()) return fail(members_body_required());
  return PlatformRequest{Method::kPatch, std::move(*path)}.with_body(std::move(*body).into_body());
}

Result<PlatformRequest> member_list_request(const tenancy_args::TenancyMemberListArgs& args,
                                            std::string_view last_segment) {
  // Paging is checked first, then q, then the scope. An absent paging query is widened to an empty
  // object so q can be added to it.
  auto paging = pagination_query(args.list);
  if (!paging) return fail(std::move(paging.error()));
  json::Value query = paging->value_or(json::Value::object());
  if (args.query) {
    auto q = checked("q", *args.query);
    if (!q) return fail(std::move(q.error()));
    query.set("q", std::move(*q));
  }
  auto path = scoped_tenancy_path(args.scope, last_segment);
  if (!path) return fail(std::move(path.error()));
  std::optional<json::Value> given;
  // Collapses back to no query when neither paging nor q added a key. For example, --q alice alone
  // sends {"q":"alice"}.
  if (query.size() > 0) given = std::move(query);
  return PlatformRequest{Method::kGet, std::move(*path)}.with_query(std::move(given));
}

Result<std::string> membership_resource_path(const tenancy_args::TenancyMembershipScopeArgs& scope,
                                             std::string_view membership_id) {
  auto id = checked("membership_id", membership_id);
  if (!id) return fail(std::move(id.error()));
  auto base = scoped_tenancy_path(scope, "memberships");
  if (!base) return fail(std::move(base.error()));
  // The id becomes one more escaped segment. For example, org "a" with id "m1" gives the org path
  // followed by "/memberships/m1".
  return *base + "/" + transport::path_segment(*id);
}

Result<PlatformRequest> member_revoke_request(const tenancy_args::TenancyMembershipRevokeArgs& args) {
  // Revoke has no body, so its only failures are the path checks.
  return on_path(Method::kDelete, membership_resource_path(args.scope, args.membership_id));
}

// ----- systems -----

Result<output::CommandOutput> systems_request(runtime::Runtime& rt,
                                              const tenancy_args::TenancySystemsListArgs& list,
                                              std::string_view scope_word) {
  // The request is built inside a lambda handed to core_owner::run, not beforehand. Its owner
  // comes from list.owner with the scope word, and "releases" is passed alongside it.
  return core_owner::run(
      rt, [&] { return core_owner::owner_request(list.owner(scope_word), "releases"); });
}

// ----- sending -----

Result<output::CommandOutput> send(request_context::RequestContext& context,
                                   Result<PlatformRequest> request) {
  if (!request) return fail(std::move(request.error()));
  // Callers in tenancy_args pass inv.rt here, so the runtime must bind to this RequestContext
  // reference.
  return platform_request::execute(context, std::move(*request));
}

}  // namespace velmora::tenancy
