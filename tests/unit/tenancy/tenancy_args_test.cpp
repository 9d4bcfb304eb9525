/*
 * Tests the tenancy command line as parsed by testing::parse_line. It checks the command id of
 * each line under org, project and instance, whether a line asks for standard input to be read
 * before running, the kind of usage error the parser returns, and the records built from parsed
 * matches. outcome flattens each parse into one string, so each table row states its expected
 * result directly.
 */
#include "tenancy/tenancy_args.hpp"

#include <gtest/gtest.h>

#include "cli/args.hpp"
#include "support/command_line.hpp"
#include "support/words.hpp"

// The `tenancy` command line: every command id, the standard-input rule, the parser's refusals
// and the records read back from it.
namespace velmora::tenancy_args::tenancy_args_test {
namespace {

using testing::joined;
using testing::Words;

// Puts "tenancy" in front, so tables list only the words after it.
Result<args::Cli> parse_tenancy(const Words& words) {
  return testing::parse_line({"tenancy"}, words);
}

// "<command id>" with " stdin" when standard input is read up front, or "error:<kind>".
std::string outcome(const Words& words) {
  // Every refusal here must carry the code cli_usage_invalid; the row then compares the "kind"
  // detail, for example "error:missing_value".
  auto cli = parse_tenancy(words);
  if (!cli) {
    EXPECT_EQ(cli.error().code, "cli_usage_invalid") << joined(words);
    return "error:" + cli.error().detail("kind")->as_string();
  }
  // In these tables " stdin" appears exactly on the lines that pass --body-stdin.
  return cli->command_id() + (cli->requests_stdin() ? " stdin" : "");
}

// An upper-case id, which the tables show the parser accepts.
const char* kUuid = "0190A0B0-0000-7000-8000-00000000000A";

// A bare group name is a command of its own, for example "org" gives tenancy.org. Hyphenated verbs
// here become underscored ids, so delete-plan gives delete_plan. The parser accepts --limit 0, an
// empty --cursor and a project of " ". delete needs --confirm, but its value "x" is not checked at
// parse time.
TEST(TenancyArgs, CommandIdsOfOrganisationsProjectsAndInstances) {
  const std::pair<Words, const char*> table[] = {
      {{}, "tenancy"},
      {{"org"}, "tenancy.org"},
      {{"org", "list"}, "tenancy.org.list"},
      {{"org", "list", "--limit", "0", "--cursor", ""}, "tenancy.org.list"},
      {{"org", "show", "--org", "a"}, "tenancy.org.show"},
      {{"org", "create"}, "tenancy.org.create"},
      {{"org", "create", "--body-stdin"}, "tenancy.org.create stdin"},
      {{"org", "update", "--org", "a", "--body-stdin"}, "tenancy.org.update stdin"},
      {{"org", "delete", "--org", "a"}, "tenancy.org.delete"},
      {{"org", "systems"}, "tenancy.org.systems"},
      {{"org", "systems", "list", "--org", "a"}, "tenancy.org.systems.list"},
      {{"project"}, "tenancy.project"},
      {{"project", "list", "--org", "a"}, "tenancy.project.list"},
      {{"project", "show", "--org", "a", "--project", " "}, "tenancy.project.show"},
      {{"project", "create", "--org", "a", "--body-stdin"}, "tenancy.project.create stdin"},
      {{"project", "update", "--org", "a", "--project", "p", "--body-stdin"},
       "tenancy.project.update stdin"},
      {{"project", "delete", "--org", "a", "--project", "p"}, "tenancy.project.delete"},
      {{"project", "systems"}, "tenancy.project.systems"},
      {{"project", "systems", "list", "--org", "a"}, "tenancy.project.systems.list"},
      {{"instance"}, "tenancy.instance"},
      {{"instance", "list", "--org", "a", "--project", "p"}, "tenancy.instance.list"},
      {{"instance", "show", "--org", "a", "--project", "p", "--instance", "i"},
       "tenancy.instance.show"},
      {{"instance", "create", "--org", "a", "--project", "p", "--body-stdin"},
       "tenancy.instance.create stdin"},
      {{"instance", "update", "--org", "a", "--project", "p", "--instance", "i", "--body-stdin"},
       "tenancy.instance.update stdin"},
      {{"instance", "delete-plan"}, "tenancy.instance.delete_plan"},
      {{"instance", "delete", "--confirm", "x"}, "tenancy.instance.delete"},
      {{"instance", "systems"}, "tenancy.instance.systems"},
      {{"instance", "systems", "list", "--org", "a"}, "tenancy.instance.systems.list"},
  };
  for (const auto& [words, expected] : table) EXPECT_EQ(outcome(words), expected) << joined(words);
}

// The same member verbs exist under each scope. Every row passes only --org, so the parser does
// not require --project or --instance even under the project and instance scopes.
TEST(TenancyArgs, CommandIdsOfMembersAtEveryScope) {
  for (const char* scope : {"org", "project", "instance"}) {
    const std::string prefix = std::string("tenancy.") + scope + ".members";
    const std::pair<Words, std::string> table[] = {
        {{scope, "members"}, prefix},
        {{scope, "members", "list", "--org", "a"}, prefix + ".list"},
        {{scope, "members", "candidates", "--org", "a", "--q", "x"}, prefix + ".candidates"},
        {{scope, "members", "invite", "--org", "a", "--username", "u", "--role", "r"},
         prefix + ".invite"},
        {{scope, "members", "invite", "--org", "a", "--username", "u", "--role", "r",
          "--body-stdin"},
         prefix + ".invite stdin"},
        {{scope, "members", "set", "--org", "a", "--body-stdin"}, prefix + ".set stdin"},
        {{scope, "members", "update", "--org", "a", "--membership-id", "m", "--body-stdin"},
         prefix + ".update stdin"},
        {{scope, "members", "revoke", "--org", "a", "--membership-id", "m"}, prefix + ".revoke"},
    };
    for (const auto& [words, expected] : table) EXPECT_EQ(outcome(words), expected) << joined(words);
  }
}

// Storage verbs map to underscored ids such as lifecycle_policy, while environments, services and
// namespaces keep hyphens such as set-access. A bare resource group gives an id ending in "help",
// unlike "tenancy.org". The words after "--" in the exec row are accepted as the command to run.
TEST(TenancyArgs, CommandIdsOfTheInstanceResourceGroups) {
  const std::string s = "tenancy.instance.storage.";
  const std::string e = "tenancy.instance.environments.";
  const std::string v = "tenancy.instance.services.";
  const std::string n = "tenancy.instance.namespaces.";
  const std::pair<Words, std::string> table[] = {
      {{"storage"}, s + "help"},
      {{"storage", "show"}, s + "show"},
      {{"storage", "recovery"}, s + "recovery"},
      {{"storage", "lifecycle"}, s + "lifecycle"},
      {{"storage", "lifecycle-policy", "--body-stdin"}, s + "lifecycle_policy stdin"},
      {{"storage", "retention", kUuid, "--body-stdin"}, s + "retention stdin"},
      {{"storage", "refresh", "--body-stdin"}, s + "refresh stdin"},
      {{"storage", "policy-preview"}, s + "policy_preview"},
      {{"storage", "policy", "--body-stdin"}, s + "policy stdin"},
      {{"storage", "cleanup", "--body-stdin"}, s + "cleanup stdin"},
      {{"storage", "restore", "--body-stdin"}, s + "restore stdin"},
      {{"storage", "operation", kUuid}, s + "operation"},
      {{"storage", "release-snapshot", kUuid, "--body-stdin"}, s + "release_snapshot stdin"},
      {{"environments"}, e + "help"},
      {{"environments", "list"}, e + "list"},
      {{"environments", "create", "--body-stdin"}, e + "create stdin"},
      {{"environments", "show", kUuid}, e + "show"},
      {{"environments", "access", kUuid, "--principal", kUuid}, e + "access"},
      {{"environments", "set-access", kUuid, "--body-stdin"}, e + "set-access stdin"},
      {{"environments", "access-defaults"}, e + "access-defaults"},
      {{"environments", "set-access-defaults", "--body-stdin"}, e + "set-access-defaults stdin"},
      {{"environments", "start", kUuid, "--operation-id", kUuid, "--expected-revision", "7"},
       e + "start"},
      {{"environments", "stop", kUuid, "--operation-id", kUuid, "--expected-revision", "7",
        "--without-saving", "--wait"},
       e + "stop"},
      {{"environments", "sync", kUuid, "--operation-id", kUuid, "--expected-revision", "7"},
       e + "sync"},
      {{"environments", "exec", kUuid, "--operation-id", kUuid, "--expected-revision", "7", "--",
        "uname", "-a"},
       e + "exec"},
      {{"environments", "command", kUuid, kUuid}, e + "command"},
      {{"environments", "jobs", kUuid}, e + "jobs"},
      {{"environments", "run", kUuid, "--body-stdin"}, e + "run stdin"},
      {{"environments", "job", kUuid, kUuid}, e + "job"},
      {{"environments", "cancel", kUuid, kUuid}, e + "cancel"},
      {{"environments", "input", kUuid, kUuid, "--body-stdin"}, e + "input stdin"},
      {{"environments", "os-updates", kUuid}, e + "os-updates"},
      {{"environments", "set-os-updates", kUuid, "--mode", "manual", "--operation-id", kUuid,
        "--expected-revision", "1"},
       e + "set-os-updates"},
      {{"environments", "install-os-updates", kUuid, "--operation-id", kUuid},
       e + "install-os-updates"},
      {{"services"}, v + "help"},
      {{"services", "list"}, v + "list"},
      {{"services", "binding-request", kUuid, "--key", "k", "--system", "s", "--contract", "c",
        "--operation", "o", "--executor", kUuid, "--application-id", kUuid, "--operation-id",
        kUuid, "--request-file", "f.json"},
       v + "binding-request"},
      {{"services", "reconnect-request", kUuid, "--operation-id", kUuid, "--request-file", "f"},
       v + "reconnect-request"},
      {{"services", "status", kUuid}, v + "status"},
      {{"services", "explain", kUuid}, v + "explain"},
      {{"services", "doctor", kUuid}, v + "doctor"},
      {{"services", "logs", kUuid, "--path", "/var/log/x"}, v + "logs"},
      {{"services", "create", "--body-stdin"}, v + "create stdin"},
      {{"services", "show", kUuid}, v + "show"},
      {{"services", "replace", kUuid, "--body-stdin"}, v + "replace stdin"},
      {{"services", "reconnect", kUuid, "--body-stdin"}, v + "reconnect stdin"},
      {{"services", "update-policy", kUuid, "--body-stdin"}, v + "update-policy stdin"},
      {{"services", "disable", kUuid}, v + "disable"},
      {{"namespaces"}, n + "help"},
      {{"namespaces", "list"}, n + "list"},
      {{"namespaces", "show", kUuid}, n + "show"},
      {{"namespaces", "transport-groups"}, n + "transport-groups"},
      {{"namespaces", "connections"}, n + "connections"},
      {{"namespaces", "resume-activation"}, n + "resume-activation"},
      {{"namespaces", "create", "--body-stdin"}, n + "create stdin"},
      {{"namespaces", "replace", kUuid, "--body-stdin"}, n + "replace stdin"},
      {{"namespaces", "disable", kUuid}, n + "disable"},
  };
  // Each row is written without the leading "instance", which is added here.
  for (const auto& [words, expected] : table) {
    Words line = {"instance"};
    line.insert(line.end(), words.begin(), words.end());
    EXPECT_EQ(outcome(line), expected) << joined(line);
  }
}

// "-1" for --limit is reported as a missing value, not an invalid one. 4294967296 is one past the
// largest 32-bit unsigned value, and the record test shows 4294967295 is accepted. --body-json
// with --body-stdin is a conflict, and --mode is case-sensitive, so "Manual" is refused.
TEST(TenancyArgs, TheParserRefusesBeforeAnythingRuns) {
  const std::pair<Words, const char*> table[] = {
      {{"org", "list", "--limit", "-1"}, "error:missing_value"},
      {{"org", "list", "--limit", "4294967296"}, "error:invalid_value"},
      {{"org", "list", "--limit", "ten"}, "error:invalid_value"},
      {{"org", "show"}, "error:missing_required_argument"},
      {{"org", "show", "--org", "a", "--body-stdin"}, "error:unknown_argument"},
      {{"project", "show", "--org", "a"}, "error:missing_required_argument"},
      {{"instance", "show", "--org", "a", "--project", "p"}, "error:missing_required_argument"},
      {{"instance", "delete"}, "error:missing_required_argument"},
      {{"org", "create", "--body-json", "{}", "--body-stdin"}, "error:argument_conflict"},
      {{"org", "members", "invite", "--org", "a", "--role", "r"}, "error:missing_required_argument"},
      {{"org", "members", "revoke", "--org", "a", "--body-json", "{}"}, "error:unknown_argument"},
      {{"org", "systems", "list"}, "error:missing_required_argument"},
      {{"org", "frobnicate"}, "error:unrecognized_subcommand"},
      {{"instance", "storage", "operation", "not-a-uuid"}, "error:invalid_value"},
      {{"instance", "environments", "set-os-updates", kUuid, "--mode", "Manual", "--operation-id",
        kUuid, "--expected-revision", "1"},
       "error:invalid_value"},
      {{"instance", "services", "binding-request", kUuid, "--key", "k", "--system", "s",
        "--contract", "c", "--operation", "o", "--executor", kUuid, "--application-id", kUuid,
        "--operation-id", kUuid, "--request-file", "f", "--timeout-ms", "99"},
       "error:invalid_value"},
  };
  for (const auto& [words, expected] : table) EXPECT_EQ(outcome(words), expected) << joined(words);
}

// The matches of the deepest command of a tenancy line.
const args::Matches& leaf_of(const args::Cli& cli) { return cli.command->leaf(); }

// Records keep values exactly as typed: --org " a " keeps its spaces, --role "" stays empty rather
// than absent, and --body-json "[]" is kept as text without being checked. Options that were not
// given read as empty optionals.
TEST(TenancyArgs, RecordsKeepValuesAsTyped) {
  auto cli = parse_tenancy({"org", "members", "set", "--org", " a ", "--project", "p",
                            "--role", "", "--body-json", "[]"});
  ASSERT_TRUE(cli.has_value());
  auto set = TenancyMembershipBodyArgs::from(leaf_of(*cli));
  EXPECT_EQ(set.scope.org, " a ");
  EXPECT_EQ(set.scope.project, "p");
  EXPECT_FALSE(set.scope.instance);
  EXPECT_EQ(set.role, "");
  EXPECT_FALSE(set.username);
  EXPECT_EQ(set.body.body_json, "[]");

  // The largest 32-bit unsigned value parses into limit, and a missing --cursor leaves cursor
  // empty.
  cli = parse_tenancy({"project", "list", "--org", "o", "--limit", "4294967295"});
  ASSERT_TRUE(cli.has_value());
  auto list = TenancyOrgListArgs::from(leaf_of(*cli));
  EXPECT_EQ(list.list.limit, 4294967295u);
  EXPECT_FALSE(list.list.cursor);

  cli = parse_tenancy({"instance", "members"});
  ASSERT_TRUE(cli.has_value());
  // A bare group is answered by the group's own runner (the answer itself is checked end to end).
  const args::Matches& members = leaf_of(*cli);
  // A bare group's leaf is the group itself, and it has a runner of its own.
  EXPECT_EQ(members.name(), "members");
  EXPECT_NE(members.command().runner, nullptr);
}

// owner copies org, project and instance unchanged whatever scope name it is given, and starts
// with no readable releases.
TEST(TenancyArgs, SystemsOwnerFollowsTheGroupsScope) {
  TenancySystemsListArgs list{{"o", "p", "i"}};
  auto owner = list.owner("project");
  EXPECT_EQ(owner.owner_scope, "project");
  EXPECT_EQ(owner.org, "o");
  EXPECT_EQ(owner.project, "p");
  EXPECT_EQ(owner.instance, "i");
  EXPECT_TRUE(owner.readable_releases.empty());
}

}  // namespace
}  // namespace velmora::tenancy_args::tenancy_args_test
