#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/args.hpp"

// The command line of the `system` family: drafts, compiled bundles, immutable releases and
// native implementations of an owner, and the owner options other families build too.
namespace velmora::system_args {

// Whose systems a request addresses: an organisation, a project, an instance, or the
// platform's own publisher. Keys left out come from the selected session's target.
struct SystemOwnerArgs {
  std::string owner_scope = "project";  // "org", "project", "instance" or "publisher"
  std::optional<std::string> org;
  std::optional<std::string> project;
  std::optional<std::string> instance;
  std::vector<std::string> readable_releases;  // release fingerprints, in the order given
};

// ----- argument groups, fields in the order of their options -----

struct OwnerBodyArgs {
  SystemOwnerArgs owner;
  args::JsonBodyArgs body;
};

struct DraftIdArgs {
  std::string draft_id;  // as typed; checked and escaped when the path is built
  SystemOwnerArgs owner;
};

struct DraftRevisionArgs {
  DraftIdArgs draft;
  std::uint64_t revision = 0;
};

struct DraftSaveArgs {
  DraftRevisionArgs draft;
  args::JsonBodyArgs body;
};

struct DraftPublishArgs {
  DraftRevisionArgs draft;
  std::optional<std::string> distribution;  // "owner" or "public"
};

struct ReleaseIdArgs {
  std::string fingerprint;
  SystemOwnerArgs owner;
};

struct SuccessorArgs {
  ReleaseIdArgs release;
  std::string version;
};

struct WithdrawArgs {
  ReleaseIdArgs release;
  std::string reason;
};

struct ReleaseListArgs {
  SystemOwnerArgs owner;
  std::optional<std::string> cursor;
};

struct NativeReleaseArgs {
  std::string registration;
  std::string fingerprint;
  std::string implementation_revision;
  SystemOwnerArgs owner;
};

// ----- the commands -----

// The groups that hold verbs of their own.
enum class SystemGroup : std::uint8_t { kDraft, kRelease, kBundle, kNative };

// Every leaf of the family, in the order of the tree.
enum class SystemLeaf : std::uint8_t {
  kCompile, kList,
  kDraftCreate, kDraftList, kDraftShow, kDraftSave, kDraftVerify, kDraftPublish, kDraftAbandon,
  kReleaseList, kReleaseShow, kReleaseSuccessor, kReleaseWithdraw,
  kBundleCompile, kBundleVerify, kBundlePublish, kBundleShow,
  kNativeList, kNativeAuthority, kNativeEligibility, kNativeQualify,
};

using LeafArgs = std::variant<SystemOwnerArgs, OwnerBodyArgs, DraftIdArgs, DraftRevisionArgs,
                              DraftSaveArgs, DraftPublishArgs, ReleaseIdArgs, SuccessorArgs,
                              WithdrawArgs, ReleaseListArgs, NativeReleaseArgs>;

// One leaf with its arguments; `args` holds the group that belongs to `leaf`.
struct SystemCommand {
  SystemLeaf leaf = SystemLeaf::kList;
  LeafArgs args;
};

struct SystemArgs {
  // A group typed without its verb (and no command).
  std::optional<SystemGroup> bare_group;
  // Absent for `system` alone and for a bare group.
  std::optional<SystemCommand> command;

  // From the matches of the `system` word.
  static SystemArgs from(const args::Matches& matches);
  // The release listing of an owner, as `tenancy <level> systems list` runs it.
  static SystemArgs list(SystemOwnerArgs owner);

  // "system", "system.compile", "system.draft.create", ..., and for a bare group
  // "system.draft.help" (".release.", ".bundle.", ".native.").
  std::string command_id() const;
};

// The dotted id of one leaf without the family word: "compile", "draft.create", ...
const char* leaf_id(SystemLeaf leaf);
// "draft", "release", "bundle" or "native".
const char* group_word(SystemGroup group);

// The `system` command with its whole tree.
args::Command command();

// Adds the owner options to a command, and reads them back from its matches.
void add_owner_options(args::Command& command);
SystemOwnerArgs owner_from(const args::Matches& matches);

}  // namespace velmora::system_args
