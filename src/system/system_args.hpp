#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

  static SystemOwnerArgs from(const args::Matches& matches);
};

// ----- argument groups, fields in the order of their options; each read from the matches
// of a command that declares its options -----

struct OwnerBodyArgs {
  SystemOwnerArgs owner;
  args::JsonBodyArgs body;

  static OwnerBodyArgs from(const args::Matches& matches);
};

struct DraftIdArgs {
  std::string draft_id;  // as typed; checked and escaped when the path is built
  SystemOwnerArgs owner;

  static DraftIdArgs from(const args::Matches& matches);
};

struct DraftRevisionArgs {
  DraftIdArgs draft;
  std::uint64_t revision = 0;

  static DraftRevisionArgs from(const args::Matches& matches);
};

struct DraftSaveArgs {
  DraftRevisionArgs draft;
  args::JsonBodyArgs body;

  static DraftSaveArgs from(const args::Matches& matches);
};

struct DraftPublishArgs {
  DraftRevisionArgs draft;
  std::optional<std::string> distribution;  // "owner" or "public"

  static DraftPublishArgs from(const args::Matches& matches);
};

struct ReleaseIdArgs {
  std::string fingerprint;
  SystemOwnerArgs owner;

  static ReleaseIdArgs from(const args::Matches& matches);
};

struct SuccessorArgs {
  ReleaseIdArgs release;
  std::string version;

  static SuccessorArgs from(const args::Matches& matches);
};

struct WithdrawArgs {
  ReleaseIdArgs release;
  std::string reason;

  static WithdrawArgs from(const args::Matches& matches);
};

struct ReleaseListArgs {
  SystemOwnerArgs owner;
  std::optional<std::string> cursor;

  static ReleaseListArgs from(const args::Matches& matches);
};

struct NativeReleaseArgs {
  std::string registration;
  std::string fingerprint;
  std::string implementation_revision;
  SystemOwnerArgs owner;

  static NativeReleaseArgs from(const args::Matches& matches);
};

// The `system` command with its whole tree: each leaf reads its own arguments and runs its
// request; `system` and each group typed alone print their page.
args::Command command();

}  // namespace velmora::system_args
