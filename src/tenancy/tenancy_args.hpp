#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/args.hpp"
#include "net/core_owner.hpp"

// The command line of the `tenancy` family: organisations, projects and instances with their
// members and installed systems, and the instance resource groups (storage, environments,
// services, namespaces) whose own `_args` modules describe them.
//
// Text values stay exactly as typed: the parser accepts empty and blank values, which the
// request builders refuse later with the family's own errors.
namespace velmora::tenancy_args {

// "--limit" (0 parses; the list query refuses it) and "--cursor".
struct TenancyListArgs {
  std::optional<std::uint32_t> limit;
  std::optional<std::string> cursor;

  static void add_to(args::Command& command);
  static TenancyListArgs from(const args::Matches& matches);
};

// `tenancy org show` and `delete`.
struct TenancyOrgScopeArgs {
  std::string org;

  static TenancyOrgScopeArgs from(const args::Matches& matches);
};

// `tenancy project list`.
struct TenancyOrgListArgs {
  std::string org;
  TenancyListArgs list;

  static TenancyOrgListArgs from(const args::Matches& matches);
};

// `tenancy org update`, `tenancy project create`.
struct TenancyOrgBodyArgs {
  std::string org;
  args::JsonBodyArgs body;

  static TenancyOrgBodyArgs from(const args::Matches& matches);
};

// `tenancy project show` and `delete`.
struct TenancyProjectScopeArgs {
  std::string org;
  std::string project;

  static TenancyProjectScopeArgs from(const args::Matches& matches);
};

// `tenancy instance list`.
struct TenancyProjectListArgs {
  std::string org;
  std::string project;
  TenancyListArgs list;

  static TenancyProjectListArgs from(const args::Matches& matches);
};

// `tenancy project update`, `tenancy instance create`.
struct TenancyProjectBodyArgs {
  std::string org;
  std::string project;
  args::JsonBodyArgs body;

  static TenancyProjectBodyArgs from(const args::Matches& matches);
};

// `tenancy instance show`.
struct TenancyInstanceScopeArgs {
  std::string org;
  std::string project;
  std::string instance;

  static TenancyInstanceScopeArgs from(const args::Matches& matches);
};

// `tenancy instance update`.
struct TenancyInstanceBodyArgs {
  std::string org;
  std::string project;
  std::string instance;
  args::JsonBodyArgs body;

  static TenancyInstanceBodyArgs from(const args::Matches& matches);
};

// ----- members and systems -----

// The level a members command (or a systems listing) addresses: "--org" always, "--project"
// and "--instance" when given. The group the command was typed under plays no part.
struct TenancyMembershipScopeArgs {
  std::string org;
  std::optional<std::string> project;
  std::optional<std::string> instance;

  static void add_to(args::Command& command);
  static TenancyMembershipScopeArgs from(const args::Matches& matches);
};

// `members list` and `members candidates`.
struct TenancyMemberListArgs {
  TenancyMembershipScopeArgs scope;
  std::optional<std::string> query;  // "--q"
  TenancyListArgs list;

  static TenancyMemberListArgs from(const args::Matches& matches);
};

struct TenancyMemberInviteArgs {
  TenancyMembershipScopeArgs scope;
  std::string username;
  std::string role;
  args::JsonBodyArgs body;

  static TenancyMemberInviteArgs from(const args::Matches& matches);
};

// `members set`.
struct TenancyMembershipBodyArgs {
  TenancyMembershipScopeArgs scope;
  std::optional<std::string> principal_id;
  std::optional<std::string> username;
  std::optional<std::string> role;
  args::JsonBodyArgs body;

  static TenancyMembershipBodyArgs from(const args::Matches& matches);
};

struct TenancyMembershipUpdateArgs {
  TenancyMembershipScopeArgs scope;
  std::string membership_id;
  std::optional<std::string> role;
  args::JsonBodyArgs body;

  static TenancyMembershipUpdateArgs from(const args::Matches& matches);
};

struct TenancyMembershipRevokeArgs {
  TenancyMembershipScopeArgs scope;
  std::string membership_id;

  static TenancyMembershipRevokeArgs from(const args::Matches& matches);
};

// `systems list`.
struct TenancySystemsListArgs {
  TenancyMembershipScopeArgs scope;

  // The owner options of the `system` listing at the scope of the group ("org", "project" or
  // "instance"); no readable releases.
  core_owner::Owner owner(std::string_view scope_word) const;

  static TenancySystemsListArgs from(const args::Matches& matches);
};

// ----- the tree -----

// The `tenancy` command with its whole tree. Ids are the dotted path of the words
// ("tenancy.org.list", "tenancy.instance.delete_plan", "tenancy.project.members.invite"),
// except below the four instance resource groups, whose modules give their own.
args::Command command();

// The sub-trees, for the modules that build on them and for tests.
args::Command org_command();
args::Command project_command();
args::Command instance_command();
// `members` with its six verbs.
args::Command members_command();
// `systems` with `list`, which runs `list_runner`.
args::Command systems_command(args::Runner list_runner);

}  // namespace velmora::tenancy_args
