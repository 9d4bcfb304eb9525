#include "system/system_args.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "cli/invocation.hpp"
#include "system/system_lifecycle.hpp"

namespace velmora::system_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::required_value;
using args::ValueParser;

struct LeafWords {
  SystemLeaf leaf;
  std::string_view group;  // empty for a verb directly below `system`
  std::string_view verb;
  const char* id;
};

constexpr std::array<LeafWords, 21> kLeaves = {{
    {SystemLeaf::kCompile, "", "compile", "compile"},
    {SystemLeaf::kList, "", "list", "list"},
    {SystemLeaf::kDraftCreate, "draft", "create", "draft.create"},
    {SystemLeaf::kDraftList, "draft", "list", "draft.list"},
    {SystemLeaf::kDraftShow, "draft", "show", "draft.show"},
    {SystemLeaf::kDraftSave, "draft", "save", "draft.save"},
    {SystemLeaf::kDraftVerify, "draft", "verify", "draft.verify"},
    {SystemLeaf::kDraftPublish, "draft", "publish", "draft.publish"},
    {SystemLeaf::kDraftAbandon, "draft", "abandon", "draft.abandon"},
    {SystemLeaf::kReleaseList, "release", "list", "release.list"},
    {SystemLeaf::kReleaseShow, "release", "show", "release.show"},
    {SystemLeaf::kReleaseSuccessor, "release", "successor", "release.successor"},
    {SystemLeaf::kReleaseWithdraw, "release", "withdraw", "release.withdraw"},
    {SystemLeaf::kBundleCompile, "bundle", "compile", "bundle.compile"},
    {SystemLeaf::kBundleVerify, "bundle", "verify", "bundle.verify"},
    {SystemLeaf::kBundlePublish, "bundle", "publish", "bundle.publish"},
    {SystemLeaf::kBundleShow, "bundle", "show", "bundle.show"},
    {SystemLeaf::kNativeList, "native", "list", "native.list"},
    {SystemLeaf::kNativeAuthority, "native", "authority", "native.authority"},
    {SystemLeaf::kNativeEligibility, "native", "eligibility", "native.eligibility"},
    {SystemLeaf::kNativeQualify, "native", "qualify", "native.qualify"},
}};

constexpr std::array<std::pair<std::string_view, SystemGroup>, 4> kGroups = {{
    {"draft", SystemGroup::kDraft},
    {"release", SystemGroup::kRelease},
    {"bundle", SystemGroup::kBundle},
    {"native", SystemGroup::kNative},
}};

// ----- building the tree -----

Command owner_command(std::string name) {
  Command c(std::move(name));
  add_owner_options(c);
  return c;
}

Command owner_body_command(std::string name) {
  Command c = owner_command(std::move(name));
  args::JsonBodyArgs::add_to(c);
  return c;
}

Command draft_id_command(std::string name) {
  Command c(std::move(name));
  c.arg(Arg::positional("DRAFT_ID").is_required());
  add_owner_options(c);
  return c;
}

Command draft_revision_command(std::string name) {
  Command c = draft_id_command(std::move(name));
  c.arg(Arg::option("revision", "REVISION").is_required().with_parser(ValueParser::u64()));
  return c;
}

Command release_id_command(std::string name) {
  Command c(std::move(name));
  c.arg(Arg::positional("FINGERPRINT").is_required());
  add_owner_options(c);
  return c;
}

Command native_release_command(std::string name, std::string about) {
  Command c(std::move(name));
  c.with_about(std::move(about));
  c.arg(Arg::positional("REGISTRATION").is_required());
  c.arg(Arg::positional("FINGERPRINT").is_required());
  c.arg(Arg::option("implementation-revision", "IMPLEMENTATION_REVISION").is_required());
  add_owner_options(c);
  return c;
}

Command draft_command() {
  Command draft("draft");
  draft.subcommand(owner_body_command("create").with_about(
      "Body: system_id, intended_version, and package {entrypoint,files}"));
  draft.subcommand(owner_command("list"));
  draft.subcommand(draft_id_command("show"));
  Command save = draft_revision_command("save");
  save.with_about("Replace the complete package at an exact draft revision");
  args::JsonBodyArgs::add_to(save);
  draft.subcommand(std::move(save));
  draft.subcommand(draft_revision_command("verify"));
  Command publish = draft_revision_command("publish");
  publish.arg(Arg::option("distribution", "DISTRIBUTION")
                  .with_parser(ValueParser::choice({{"owner", {}, false}, {"public", {}, false}}))
                  .with_help("Immutable source distribution. Public distribution requires "
                             "Velmora publisher authority"));
  draft.subcommand(std::move(publish));
  draft.subcommand(draft_revision_command("abandon"));
  return draft;
}

Command release_command() {
  Command release("release");
  Command list = owner_command("list");
  list.arg(Arg::option("cursor", "CURSOR")
               .with_help("Opaque next_cursor returned by a protected publisher release page"));
  release.subcommand(std::move(list));
  release.subcommand(release_id_command("show"));
  Command successor = release_id_command("successor");
  successor.arg(Arg::option("version", "VERSION").is_required());
  release.subcommand(std::move(successor));
  Command withdraw = release_id_command("withdraw");
  withdraw.with_about(
      "Withdraw a published release so it is never again selected, installed or upgraded "
      "through");
  withdraw.arg(Arg::option("reason", "REASON")
                   .is_required()
                   .with_help("Why the release must not be used, as later readers will see it"));
  release.subcommand(std::move(withdraw));
  return release;
}

Command bundle_command() {
  Command bundle("bundle");
  bundle.subcommand(owner_body_command("compile"));
  bundle.subcommand(owner_body_command("verify"));
  bundle.subcommand(owner_body_command("publish"));
  bundle.subcommand(release_id_command("show"));
  return bundle;
}

Command native_command() {
  Command native("native");
  native.with_about("Inspect deployed implementations and explicitly qualify an authored release");
  native.subcommand(owner_command("list").with_about(
      "Read deployed registration/revision/host contracts; creates no release or qualification"));
  native.subcommand(owner_command("authority").with_about(
      "Inspect current publisher and separate native attachment grants"));
  native.subcommand(native_release_command(
      "eligibility", "Read eligibility for one exact release and deployed implementation revision"));
  native.subcommand(native_release_command(
      "qualify", "Authorize and verify attachment; installation and caller IAM remain separate"));
  return native;
}

// A bare group is reported as "<group>.help"; everything else is the dotted path.
std::string system_id(const Matches& system, std::string_view id_so_far) {
  std::string id(id_so_far);
  const Matches* group = system.subcommand();
  if (!group) return id;
  id += '.' + group->name();
  if (group->command().subcommands.empty()) return id;
  const Matches* verb = group->subcommand();
  return id + '.' + (verb ? verb->name() : std::string("help"));
}

// ----- reading back -----

DraftIdArgs draft_id_from(const Matches& m) { return {required_value(m, "draft_id"), owner_from(m)}; }

DraftRevisionArgs draft_revision_from(const Matches& m) {
  return {draft_id_from(m), m.value_u64("revision").value_or(0)};
}

ReleaseIdArgs release_id_from(const Matches& m) {
  return {required_value(m, "fingerprint"), owner_from(m)};
}

LeafArgs leaf_args_from(SystemLeaf leaf, const Matches& m) {
  switch (leaf) {
    case SystemLeaf::kCompile:
    case SystemLeaf::kDraftCreate:
    case SystemLeaf::kBundleCompile:
    case SystemLeaf::kBundleVerify:
    case SystemLeaf::kBundlePublish:
      return OwnerBodyArgs{owner_from(m), args::JsonBodyArgs::from(m)};
    case SystemLeaf::kList:
    case SystemLeaf::kDraftList:
    case SystemLeaf::kNativeList:
    case SystemLeaf::kNativeAuthority:
      return owner_from(m);
    case SystemLeaf::kDraftShow:
      return draft_id_from(m);
    case SystemLeaf::kDraftSave:
      return DraftSaveArgs{draft_revision_from(m), args::JsonBodyArgs::from(m)};
    case SystemLeaf::kDraftVerify:
    case SystemLeaf::kDraftAbandon:
      return draft_revision_from(m);
    case SystemLeaf::kDraftPublish:
      return DraftPublishArgs{draft_revision_from(m), m.value("distribution")};
    case SystemLeaf::kReleaseList:
      return ReleaseListArgs{owner_from(m), m.value("cursor")};
    case SystemLeaf::kReleaseShow:
    case SystemLeaf::kBundleShow:
      return release_id_from(m);
    case SystemLeaf::kReleaseSuccessor:
      return SuccessorArgs{release_id_from(m), required_value(m, "version")};
    case SystemLeaf::kReleaseWithdraw:
      return WithdrawArgs{release_id_from(m), required_value(m, "reason")};
    case SystemLeaf::kNativeEligibility:
    case SystemLeaf::kNativeQualify:
      return NativeReleaseArgs{required_value(m, "registration"), required_value(m, "fingerprint"),
                               required_value(m, "implementation_revision"), owner_from(m)};
  }
  return owner_from(m);
}

}  // namespace

void add_owner_options(Command& command) {
  command.arg(Arg::option("owner-scope", "OWNER_SCOPE")
                  .with_parser(ValueParser::choice({{"org", {}, false},
                                                    {"project", {}, false},
                                                    {"instance", {}, false},
                                                    {"publisher", {}, false}}))
                  .with_default("project"));
  command.arg(Arg::option("org", "ORG"));
  command.arg(Arg::option("project", "PROJECT"));
  command.arg(Arg::option("instance", "INSTANCE"));
  command.arg(Arg::option("readable-release", "READABLE_RELEASES")
                  .with_id("readable_releases")
                  .repeatable()
                  .with_help("Explicit cross-owner dependency fingerprint, authorized by the "
                             "platform. Repeat as needed"));
}

SystemOwnerArgs owner_from(const Matches& m) {
  return {m.value("owner_scope").value_or("project"), m.value("org"), m.value("project"),
          m.value("instance"), m.values("readable_releases")};
}

const char* leaf_id(SystemLeaf leaf) {
  for (const auto& l : kLeaves)
    if (l.leaf == leaf) return l.id;
  return "";
}

const char* group_word(SystemGroup group) {
  for (const auto& [word, g] : kGroups)
    if (g == group) return word.data();
  return "";
}

SystemArgs SystemArgs::from(const Matches& matches) {
  SystemArgs parsed;
  const Matches* first = matches.subcommand();
  if (!first) return parsed;
  const Matches* verb = first;
  std::string_view group;
  if (!first->command().subcommands.empty()) {
    group = first->name();
    verb = first->subcommand();
    if (!verb) {
      for (const auto& [word, g] : kGroups)
        if (word == group) parsed.bare_group = g;
      return parsed;
    }
  }
  for (const auto& l : kLeaves)
    if (l.group == group && l.verb == verb->name())
      parsed.command = SystemCommand{l.leaf, leaf_args_from(l.leaf, *verb)};
  return parsed;
}

SystemArgs SystemArgs::list(SystemOwnerArgs owner) {
  SystemArgs parsed;
  parsed.command = SystemCommand{SystemLeaf::kList, std::move(owner)};
  return parsed;
}

std::string SystemArgs::command_id() const {
  if (command) return std::string("system.") + leaf_id(command->leaf);
  if (bare_group) return std::string("system.") + group_word(*bare_group) + ".help";
  return "system";
}

args::Command command() {
  Command system("system");
  system.with_id_fn(system_id);
  // One runner for the whole family: it reads the path from the family's word, and resolves
  // a named session before anything else, for a bare group too.
  system.runs([](const args::Invocation& inv) {
    return system_lifecycle::run(inv.rt, SystemArgs::from(inv.top()), inv.stdin_text);
  });
  system.subcommand(owner_body_command("compile").with_about(
      "Compile a SourcePackage without publishing it"));
  system.subcommand(owner_command("list").with_about(
      "List immutable release references in an owner scope"));
  system.subcommand(draft_command());
  system.subcommand(release_command());
  system.subcommand(bundle_command());
  system.subcommand(native_command());
  return system;
}

}  // namespace velmora::system_args
