#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/object_text.hpp"
#include "core/output.hpp"
#include "net/http.hpp"
#include "net/platform_request.hpp"
#include "net/request_context.hpp"
#include "net/runtime.hpp"
#include "tenancy/tenancy_args.hpp"

// The `tenancy` family's plain platform requests: organisations, projects, instances and
// memberships. Every command is built as one `PlatformRequest` value, checked whole before
// anything is sent, then sent exactly once and its answer passed through.
namespace velmora::tenancy {

using platform_request::PlatformRequest;

// ----- paths -----
//
// Each text is trimmed and must not be empty ("tenancy_argument_invalid" naming the field);
// the trimmed text is escaped as one path segment. Fields are checked in argument order.

std::string orgs_path();
Result<std::string> org_path(std::string_view org);
Result<std::string> projects_path(std::string_view org);
Result<std::string> project_path(std::string_view org, std::string_view project);
Result<std::string> instances_path(std::string_view org, std::string_view project);
Result<std::string> instance_path(std::string_view org, std::string_view project,
                                  std::string_view instance);
// The scope's path ("/api/orgs/{org}[/projects/{project}[/instances/{instance}]]") and one more
// escaped segment. Every given value is checked before the combination: an instance without
// a project is "tenancy_scope_invalid".
Result<std::string> scoped_tenancy_path(const tenancy_args::TenancyMembershipScopeArgs& scope,
                                        std::string_view last_segment);

// ----- inputs -----

// {"cursor", "limit"} with the options given, none when neither is; the cursor is checked
// (trimmed, not empty) before the limit (at least 1, "tenancy_limit_invalid").
Result<std::optional<json::Value>> pagination_query(const tenancy_args::TenancyListArgs& list);

// The required JSON object body of a create or update: "tenancy_body_required" without a body
// option, "tenancy_body_invalid" for JSON that is not an object; sent exactly as parsed, held
// as its checked compact text rather than a tree.
Result<json::Body> required_body(const args::JsonBodyArgs& body, const input::StdinText& stdin_text);

// Sets `key` to the text, unchanged, when given; leaves the object alone otherwise.
void insert_text(object_text::ObjectText& object, std::string key,
                 const std::optional<std::string>& value);

// "tenancy_argument_invalid" for a field that is blank.
CliError argument_invalid(std::string_view field);

// ----- organisation, project and instance requests -----

Result<PlatformRequest> org_list_request(const tenancy_args::TenancyListArgs& args);
Result<PlatformRequest> org_show_request(const tenancy_args::TenancyOrgScopeArgs& args);
Result<PlatformRequest> org_create_request(const args::JsonBodyArgs& body,
                                           const input::StdinText& stdin_text);
Result<PlatformRequest> org_update_request(const tenancy_args::TenancyOrgBodyArgs& args,
                                           const input::StdinText& stdin_text);
Result<PlatformRequest> org_delete_request(const tenancy_args::TenancyOrgScopeArgs& args);

Result<PlatformRequest> project_list_request(const tenancy_args::TenancyOrgListArgs& args);
Result<PlatformRequest> project_show_request(const tenancy_args::TenancyProjectScopeArgs& args);
Result<PlatformRequest> project_create_request(const tenancy_args::TenancyOrgBodyArgs& args,
                                               const input::StdinText& stdin_text);
Result<PlatformRequest> project_update_request(const tenancy_args::TenancyProjectBodyArgs& args,
                                               const input::StdinText& stdin_text);
Result<PlatformRequest> project_delete_request(const tenancy_args::TenancyProjectScopeArgs& args);

Result<PlatformRequest> instance_list_request(const tenancy_args::TenancyProjectListArgs& args);
Result<PlatformRequest> instance_show_request(const tenancy_args::TenancyInstanceScopeArgs& args);
Result<PlatformRequest> instance_create_request(const tenancy_args::TenancyProjectBodyArgs& args,
                                                const input::StdinText& stdin_text);
Result<PlatformRequest> instance_update_request(const tenancy_args::TenancyInstanceBodyArgs& args,
                                                const input::StdinText& stdin_text);

// ----- memberships -----

// `list` ("members") and `candidates` ("member-candidates"): cursor, limit, then "q", then
// the scope.
Result<PlatformRequest> member_list_request(const tenancy_args::TenancyMemberListArgs& args,
                                            std::string_view last_segment);
// `invite` reads its body before its scope; the options replace what the body brought.
Result<PlatformRequest> member_invite_request(const tenancy_args::TenancyMemberInviteArgs& args,
                                              const input::StdinText& stdin_text);
// `set` and `update` need a body or an option: "tenancy_body_required" otherwise.
Result<PlatformRequest> member_set_request(const tenancy_args::TenancyMembershipBodyArgs& args,
                                           const input::StdinText& stdin_text);
Result<PlatformRequest> member_update_request(const tenancy_args::TenancyMembershipUpdateArgs& args,
                                              const input::StdinText& stdin_text);
Result<PlatformRequest> member_revoke_request(const tenancy_args::TenancyMembershipRevokeArgs& args);
// "{scope}/memberships/{membership_id}": the membership id is checked before the scope.
Result<std::string> membership_resource_path(const tenancy_args::TenancyMembershipScopeArgs& scope,
                                             std::string_view membership_id);

// ----- systems -----

// The systems installed at the level of the group the command was typed under ("org",
// "project" or "instance"): the `system` family's release listing of that owner, after the
// session named by "--session" (if any) is resolved, so its target can supply the keys the
// options leave out.
Result<output::CommandOutput> systems_request(runtime::Runtime& rt,
                                              const tenancy_args::TenancySystemsListArgs& list,
                                              std::string_view scope_word);

// ----- sending -----

// Sends a built request once through the platform road and passes the answer through; a
// request that failed its checks is returned as it is, and nothing is sent.
Result<output::CommandOutput> send(request_context::RequestContext& context,
                                   Result<PlatformRequest> request);

}  // namespace velmora::tenancy
