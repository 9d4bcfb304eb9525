#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "net/core_owner.hpp"

// The command line of the `system` family: drafts, compiled bundles, immutable releases and
// native implementations of an owner.
namespace velmora::system_args {

// The owner options as this family reads them (`core_owner::Owner` says whose systems a
// request addresses).
struct SystemOwnerArgs : core_owner::Owner {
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
