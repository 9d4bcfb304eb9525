/*
 * Builds the `tenancy` command tree: org, project and instance groups with their verbs, plus a
 * members group and a systems group under each. The instance group also mounts the storage,
 * environments, services and namespaces trees and its delete-plan and delete steps. Each args
 * struct's from reads a Matches under the names its command declares. Most verbs run through
 * send_request, which builds the request with a tenancy builder and sends it with tenancy::send.
 * Option declarations and from must agree on names: an option declared with hyphens is read back
 * with underscores, as "membership-id" is read as "membership_id".
 */
#include "tenancy/tenancy_args.hpp"

#include <utility>

#include "cli/invocation.hpp"
#include "help/help.hpp"
#include "tenancy/database_storage_args.hpp"
#include "tenancy/instance.hpp"
#include "tenancy/tenancy.hpp"
#include "tenancy/environments_args.hpp"
#include "tenancy/instance_args.hpp"
#include "tenancy/namespace_registry_args.hpp"
#include "tenancy/service_registry_args.hpp"

namespace velmora::tenancy_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::required_value;
using args::ValueParser;

// Options made here are always required, which is why their from functions read them with
// required_value.
Arg required(std::string long_name, std::string value_name) {
  return Arg::option(std::move(long_name), std::move(value_name)).is_required();
}

void add_org(Command& c) { c.arg(required("org", "ORG")); }

void add_org_project(Command& c) {
  add_org(c);
  c.arg(required("project", "PROJECT"));
}

// The scope helpers nest, each adding the previous one first, so the option order is always org,
// project, instance.
void add_org_project_instance(Command& c) {
  add_org_project(c);
  c.arg(required("instance", "INSTANCE"));
}

// ----- runners -----

using Output = Result<output::CommandOutput>;
using args::Invocation;

// A verb sent as one request, built from its arguments (and the body, when it reads one).
template <class Args, auto Request>
constexpr args::Runner send_request = args::send_built<Args, Request, tenancy::send>;

// A scope word or `members` typed alone: the group exists but does nothing by itself.
constexpr char kOrgGroup[] = "tenancy.org";
constexpr char kProjectGroup[] = "tenancy.project";
constexpr char kInstanceGroup[] = "tenancy.instance";
constexpr char kMembersGroup[] = "tenancy.members";

// Templated on the group string's address, so each group gets its own runner function. The
// namespace-scope arrays above give that string the static storage a pointer template argument
// needs.
template <const char* kGroup>
Output not_implemented(const Invocation&) {
  return fail(CliError::not_implemented(kGroup));
}

Output tenancy_help(const Invocation&) { return help::render_topic({"tenancy"}); }
// Every systems group shows this same topic, whichever scope it sits under.
Output systems_help(const Invocation&) { return help::render_topic({"tenancy", "systems"}); }

// `systems list` lists at the level of the group it sits under: each group's leaf carries its
// own scope word.
constexpr char kOrgScope[] = "org";
constexpr char kProjectScope[] = "project";
constexpr char kInstanceScope[] = "instance";

// Uses the same address-template approach as not_implemented; the scope word becomes the owner's
// first field.
template <const char* kScope>
Output run_systems_list(const Invocation& inv) {
  return tenancy::systems_request(inv.rt, TenancySystemsListArgs::from(inv.matches), kScope);
}

// ----- the verbs -----

Command org_list_command() {
  // Org list has no scope options, only limit and cursor.
  Command c("list");
  TenancyListArgs::add_to(c);
  c.runs(send_request<TenancyListArgs, tenancy::org_list_request>);
  return c;
}

// A null scope adds no scope options, as org create passes. scope_command below calls scope
// without this check, so it must be given a function.
Command body_command(std::string word, void (*scope)(Command&), args::Runner runner) {
  Command c(std::move(word));
  if (scope) scope(c);
  // Body options always come after any scope options.
  args::JsonBodyArgs::add_to(c);
  c.runs(runner);
  return c;
}

Command scope_command(std::string word, void (*scope)(Command&), args::Runner runner) {
  Command c(std::move(word));
  scope(c);
  c.runs(runner);
  return c;
}

// ----- the members verbs -----

Command member_list(std::string word) {
  // List and candidates share these options; the caller attaches the runner.
  Command c(std::move(word));
  TenancyMembershipScopeArgs::add_to(c);
  c.arg(Arg::option("q", "QUERY"));
  TenancyListArgs::add_to(c);
  return c;
}

Command member_invite() {
  Command c("invite");
  TenancyMembershipScopeArgs::add_to(c);
  // Invite requires username and role as options even when a body is given.
  c.arg(required("username", "USERNAME"));
  c.arg(required("role", "ROLE"));
  args::JsonBodyArgs::add_to(c);
  return c;
}

Command member_set() {
  Command c("set");
  TenancyMembershipScopeArgs::add_to(c);
  // All three are optional; member_set_request refuses the call when neither these nor a body
  // supply a key.
  c.arg(Arg::option("principal-id", "PRINCIPAL_ID"));
  c.arg(Arg::option("username", "USERNAME"));
  c.arg(Arg::option("role", "ROLE"));
  args::JsonBodyArgs::add_to(c);
  return c;
}

Command member_update() {
  Command c("update");
  TenancyMembershipScopeArgs::add_to(c);
  c.arg(required("membership-id", "MEMBERSHIP_ID"));
  c.arg(Arg::option("role", "ROLE"));
  args::JsonBodyArgs::add_to(c);
  return c;
}

Command member_revoke() {
  Command c("revoke");
  TenancyMembershipScopeArgs::add_to(c);
  c.arg(required("membership-id", "MEMBERSHIP_ID"));
  return c;
}

}  // namespace

// ----- groups -----

void TenancyListArgs::add_to(Command& command) {
  // Limit is only parsed as a u32 here. Zero passes the parser and is refused later by
  // pagination_query.
  command.arg(Arg::option("limit", "LIMIT").with_parser(ValueParser::u32()));
  command.arg(Arg::option("cursor", "CURSOR"));
}

TenancyListArgs TenancyListArgs::from(const Matches& m) {
  // Absent options become empty optionals, not errors.
  return {m.value_u32("limit"), m.value("cursor")};
}

TenancyOrgScopeArgs TenancyOrgScopeArgs::from(const Matches& m) { return {required_value(m, "org")}; }

TenancyOrgListArgs TenancyOrgListArgs::from(const Matches& m) {
  return {required_value(m, "org"), TenancyListArgs::from(m)};
}

TenancyOrgBodyArgs TenancyOrgBodyArgs::from(const Matches& m) {
  return {required_value(m, "org"), args::JsonBodyArgs::from(m)};
}

TenancyProjectScopeArgs TenancyProjectScopeArgs::from(const Matches& m) {
  return {required_value(m, "org"), required_value(m, "project")};
}

TenancyProjectListArgs TenancyProjectListArgs::from(const Matches& m) {
  return {required_value(m, "org"), required_value(m, "project"), TenancyListArgs::from(m)};
}

TenancyProjectBodyArgs TenancyProjectBodyArgs::from(const Matches& m) {
  return {required_value(m, "org"), required_value(m, "project"), args::JsonBodyArgs::from(m)};
}

TenancyInstanceScopeArgs TenancyInstanceScopeArgs::from(const Matches& m) {
  return {required_value(m, "org"), required_value(m, "project"), required_value(m, "instance")};
}

TenancyInstanceBodyArgs TenancyInstanceBodyArgs::from(const Matches& m) {
  return {required_value(m, "org"), required_value(m, "project"), required_value(m, "instance"),
          args::JsonBodyArgs::from(m)};
}

void TenancyMembershipScopeArgs::add_to(Command& command) {
  command.arg(required("org", "ORG"));
  command.arg(Arg::option("project", "PROJECT"));
  command.arg(Arg::option("instance", "INSTANCE"));
}

TenancyMembershipScopeArgs TenancyMembershipScopeArgs::from(const Matches& m) {
  // Project and instance stay optional here. The rule that an instance needs a project is checked
  // later, when the path is built.
  return {required_value(m, "org"), m.value("project"), m.value("instance")};
}

TenancyMemberListArgs TenancyMemberListArgs::from(const Matches& m) {
  return {TenancyMembershipScopeArgs::from(m), m.value("q"), TenancyListArgs::from(m)};
}

TenancyMemberInviteArgs TenancyMemberInviteArgs::from(const Matches& m) {
  return {TenancyMembershipScopeArgs::from(m), required_value(m, "username"),
          required_value(m, "role"), args::JsonBodyArgs::from(m)};
}

TenancyMembershipBodyArgs TenancyMembershipBodyArgs::from(const Matches& m) {
  return {TenancyMembershipScopeArgs::from(m), m.value("principal_id"), m.value("username"),
          m.value("role"), args::JsonBodyArgs::from(m)};
}

TenancyMembershipUpdateArgs TenancyMembershipUpdateArgs::from(const Matches& m) {
  return {TenancyMembershipScopeArgs::from(m), required_value(m, "membership_id"), m.value("role"),
          args::JsonBodyArgs::from(m)};
}

TenancyMembershipRevokeArgs TenancyMembershipRevokeArgs::from(const Matches& m) {
  return {TenancyMembershipScopeArgs::from(m), required_value(m, "membership_id")};
}

core_owner::Owner TenancySystemsListArgs::owner(std::string_view scope_word) const {
  // The scope word is stored first; the trailing {} value-initialises the owner's last field.
  return {std::string(scope_word), scope.org, scope.project, scope.instance, {}};
}

// Systems list reads the same scope options the members verbs declare.
TenancySystemsListArgs TenancySystemsListArgs::from(const Matches& m) {
  return {TenancyMembershipScopeArgs::from(m)};
}

// ----- the tree -----

Command members_command() {
  // The bare members group fails as not implemented rather than showing help.
  Command members("members");
  members.runs(not_implemented<kMembersGroup>);
  members.subcommand(member_list("list").runs([](const Invocation& inv) {
    // Built inline rather than through send_request, because the last path segment is an extra
    // argument. List and candidates differ only in that segment.
    return tenancy::send(
        inv.rt, tenancy::member_list_request(TenancyMemberListArgs::from(inv.matches), "members"));
  }));
  members.subcommand(member_list("candidates").runs([](const Invocation& inv) {
    return tenancy::send(inv.rt, tenancy::member_list_request(
                                     TenancyMemberListArgs::from(inv.matches), "member-candidates"));
  }));
  members.subcommand(member_invite().runs(
      send_request<TenancyMemberInviteArgs, tenancy::member_invite_request>));
  members.subcommand(member_set().runs(
      send_request<TenancyMembershipBodyArgs, tenancy::member_set_request>));
  members.subcommand(member_update().runs(
      send_request<TenancyMembershipUpdateArgs, tenancy::member_update_request>));
  members.subcommand(member_revoke().runs(
      send_request<TenancyMembershipRevokeArgs, tenancy::member_revoke_request>));
  return members;
}

// Each group supplies its own list runner, so the same subtree carries that group's scope word.
Command systems_command(args::Runner list_runner) {
  Command list("list");
  TenancyMembershipScopeArgs::add_to(list);
  list.runs(list_runner);
  Command systems("systems");
  // Typed alone, systems shows its help topic.
  systems.runs(systems_help);
  systems.subcommand(std::move(list));
  return systems;
}

Command org_command() {
  Command org("org");
  org.runs(not_implemented<kOrgGroup>);
  org.subcommand(org_list_command());
  org.subcommand(
      scope_command("show", add_org, send_request<TenancyOrgScopeArgs, tenancy::org_show_request>));
  // nullptr: org create takes no scope options, only a body.
  org.subcommand(body_command("create", nullptr,
                              send_request<args::JsonBodyArgs, tenancy::org_create_request>));
  org.subcommand(body_command("update", add_org,
                              send_request<TenancyOrgBodyArgs, tenancy::org_update_request>));
  org.subcommand(scope_command("delete", add_org,
                               send_request<TenancyOrgScopeArgs, tenancy::org_delete_request>));
  // Each group builds a fresh members subtree with the same options, including the optional
  // project and instance.
  org.subcommand(members_command());
  org.subcommand(systems_command(run_systems_list<kOrgScope>));
  return org;
}

Command project_command() {
  Command project("project");
  project.runs(not_implemented<kProjectGroup>);
  // Built inline: org plus the list options, read back by TenancyOrgListArgs.
  Command list("list");
  add_org(list);
  TenancyListArgs::add_to(list);
  list.runs(send_request<TenancyOrgListArgs, tenancy::project_list_request>);
  project.subcommand(std::move(list));
  project.subcommand(
      scope_command("show", add_org_project,
                    send_request<TenancyProjectScopeArgs, tenancy::project_show_request>));
  project.subcommand(
      body_command("create", add_org,
                   send_request<TenancyOrgBodyArgs, tenancy::project_create_request>));
  project.subcommand(
      body_command("update", add_org_project,
                   send_request<TenancyProjectBodyArgs, tenancy::project_update_request>));
  project.subcommand(
      scope_command("delete", add_org_project,
                    send_request<TenancyProjectScopeArgs, tenancy::project_delete_request>));
  project.subcommand(members_command());
  project.subcommand(systems_command(run_systems_list<kProjectScope>));
  return project;
}

Command instance_command() {
  Command instance("instance");
  instance.runs(not_implemented<kInstanceGroup>);
  // These four trees are mounted before the instance's own verbs.
  instance.subcommand(database_storage_args::command());
  instance.subcommand(environments_args::command());
  instance.subcommand(service_registry_args::command());
  instance.subcommand(namespace_registry_args::command());
  Command list("list");
  add_org_project(list);
  TenancyListArgs::add_to(list);
  list.runs(send_request<TenancyProjectListArgs, tenancy::instance_list_request>);
  instance.subcommand(std::move(list));
  instance.subcommand(
      scope_command("show", add_org_project_instance,
                    send_request<TenancyInstanceScopeArgs, tenancy::instance_show_request>));
  instance.subcommand(
      body_command("create", add_org_project,
                   send_request<TenancyProjectBodyArgs, tenancy::instance_create_request>));
  instance.subcommand(
      body_command("update", add_org_project_instance,
                   send_request<TenancyInstanceBodyArgs, tenancy::instance_update_request>));
  // Delete-plan and delete use instance_args' commands and run as steps through instance::
  // functions rather than through send_request.
  instance.subcommand(instance_args::delete_plan_command().runs(
      args::run_step<instance_args::InstanceScopeArgs, instance::delete_plan>));
  instance.subcommand(instance_args::delete_command().runs(
      args::run_step<instance_args::InstanceDeleteArgs, instance::delete_instance>));
  instance.subcommand(members_command());
  instance.subcommand(systems_command(run_systems_list<kInstanceScope>));
  return instance;
}

Command command() {
  Command tenancy("tenancy");
  // Typed alone, tenancy shows its help topic, unlike the org, project and instance groups, which
  // fail as not implemented.
  tenancy.runs(tenancy_help);
  tenancy.subcommand(org_command());
  tenancy.subcommand(project_command());
  tenancy.subcommand(instance_command());
  return tenancy;
}

}  // namespace velmora::tenancy_args
