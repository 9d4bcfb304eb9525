#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/args.hpp"

// The command line of `filesystem`: the scope options "--org", "--project" and "--instance"
// (accepted at any depth below the family's word), and 26 sub-commands, four of them groups
// (`policy`, `snapshot`, `hold`, `collection`) that require a sub-command of their own.
//
// Identifiers, keys, paths and cursors are held as typed: the executor checks them, in the
// order that decides which error a user sees and whether it carries retry details. Numbers
// (limits, revisions, seconds) are checked by the parser.
namespace velmora::filesystem_args {

// Every sub-command, the four groups flattened, in the order of the tree.
enum class Sub : std::uint8_t {
  kCreate, kFork,
  kPolicyShow, kPolicyGrant, kPolicyRevoke, kPolicyRestrict,
  kApply,
  kSnapshotCreate, kSnapshotList, kSnapshotShow, kSnapshotRelease,
  kList, kShow, kLs, kStat, kMkdir, kMv, kRm, kDelete, kStorage, kCleanup,
  kConfigureRetention, kRelease, kRetention, kUsage,
  kHoldCreate, kHoldRelease, kCollectionPreview, kCollectionRun,
  kPut, kGet, kUploadStatus, kUploadCommit, kUploadAbort,
};

// ----- shared groups -----

// One page of a listing.
struct Page {
  std::uint32_t limit = 100;
  std::optional<std::string> after;
};

// A change of the filesystem's tree, at the revision it expects.
struct Mutation {
  std::uint64_t expected_revision = 0;
  std::optional<std::string> idempotency_key;
};

// A change of the access policy, at the policy revision it expects.
struct PolicyMutation {
  std::uint64_t expected_policy_revision = 0;
  std::optional<std::string> idempotency_key;
};

// `show`, `retention`, `usage`, `collection preview`, `collection run`.
struct Resource {
  std::string filesystem;
};

// `delete` (alias `retire`) and `release`.
struct Retire {
  std::string filesystem;
  Mutation mutation;
};

// One entry of one filesystem.
struct Entry {
  std::string filesystem;
  std::string path;
};

// `mkdir` and `rm`.
struct ChangeEntry {
  Entry entry;
  Mutation mutation;
};

// ----- whole filesystems -----

struct Create {
  std::string name;
  std::optional<std::string> idempotency_key;
};

struct Fork {
  std::string filesystem;
  std::string name;
  std::optional<std::uint64_t> expected_revision;
  std::optional<std::string> snapshot;
  std::optional<std::string> idempotency_key;
};

// ----- entries -----

struct ListEntries {
  std::string filesystem;
  std::optional<std::string> snapshot;
  std::string path = "/";
  Page page;
};

struct ReadEntry {
  Entry entry;
  std::optional<std::string> snapshot;
};

struct Move {
  ChangeEntry change;
  std::string destination;
  bool preview = false;
  std::optional<std::string> move_confirmation;
};

// ----- snapshots -----

struct CreateSnapshot {
  std::string filesystem;
  std::string name;
  Mutation mutation;
};

struct ListSnapshots {
  std::string filesystem;
  Page page;
};

struct ShowSnapshot {
  std::string filesystem;
  std::string snapshot;
};

struct ReleaseSnapshot {
  std::string filesystem;
  std::string snapshot;
  Mutation mutation;
};

// ----- retention and holds -----

struct ConfigureRetention {
  std::uint32_t recovery_seconds = 0;
  std::uint64_t expected_policy_revision = 0;
  std::optional<std::string> idempotency_key;
};

struct CreateHold {
  std::string filesystem;
  std::string purpose;
  std::optional<std::string> snapshot;
  Mutation mutation;
};

struct ReleaseHold {
  std::string filesystem;
  std::string hold;
  Mutation mutation;
};

// ----- access policy -----

struct PolicyScope {
  std::string filesystem;
  std::optional<std::string> path;
};

struct Grant {
  std::string filesystem;
  std::string principal;
  std::string role;  // "viewer", "editor" or "manager"
  bool include_history = false;
  std::optional<std::string> path;
  PolicyMutation mutation;
};

struct Revoke {
  std::string filesystem;
  std::string grant;
  PolicyMutation mutation;
};

struct Restrict {
  std::string filesystem;
  std::string path;
  bool restricted = false;
  PolicyMutation mutation;
};

// ----- change sets -----

struct Publish {
  std::string filesystem;  // the target
  std::string source;
  std::string snapshot;
  std::string changes_file;  // as typed
  bool preview = false;
  Mutation mutation;
};

// ----- transfers -----

struct Put {
  ChangeEntry change;
  std::string file;  // as typed
  std::string content_type = "application/octet-stream";
};

struct Get {
  Entry entry;
  std::optional<std::string> snapshot;
  std::string output_file;  // as typed
};

// `upload-status`, `upload-commit`, `upload-abort`.
struct Upload {
  std::string filesystem;
  std::string upload;
};

struct FilesystemCommand {
  Sub sub = Sub::kList;
  // Nothing for `storage` and `cleanup`.
  std::variant<std::monostate, Page, Resource, Retire, ChangeEntry, Create, Fork, ListEntries,
               ReadEntry, Move, CreateSnapshot, ListSnapshots, ShowSnapshot, ReleaseSnapshot,
               ConfigureRetention, CreateHold, ReleaseHold, PolicyScope, Grant, Revoke, Restrict,
               Publish, Put, Get, Upload>
      group;

  // The part of the command id after "filesystem.": "storage.show", "preview" or "publish"
  // for `apply` by its "--preview", "upload_status", ...
  std::string id_part() const;
};

struct FilesystemArgs {
  // As typed; the executor requires and checks them.
  std::optional<std::string> org;
  std::optional<std::string> project;
  std::optional<std::string> instance;
  FilesystemCommand command;

  // From the matches of the `filesystem` word (the parser guarantees a sub-command).
  static FilesystemArgs from(const args::Matches& matches);
  // "filesystem." followed by the sub-command's part.
  std::string command_id() const;
};

// The `filesystem` command with its whole tree.
args::Command command();

}  // namespace velmora::filesystem_args
