#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/args.hpp"

// The command line of `filesystem`: the scope options "--org", "--project" and "--instance"
// (accepted at any depth below the family's word), and 26 sub-commands, four of them groups
// (`policy`, `snapshot`, `hold`, `collection`) that require a sub-command of their own.
//
// Identifiers, keys, paths and cursors are held as typed: the executor checks them, in the
// order that decides which error a user sees and whether it carries retry details. Numbers
// (limits, revisions, seconds) are checked by the parser.
namespace velmora::filesystem_args {

// The scope options, as typed; the frame requires and checks them. Global: the parser hands
// every command below `filesystem` the value of their deepest occurrence.
struct Scope {
  std::optional<std::string> org;
  std::optional<std::string> project;
  std::optional<std::string> instance;

  static Scope from(const args::Matches& matches);
};

// Each group is read back from the matches of a command that declares its options.

// ----- shared groups -----

// One page of a listing.
struct Page {
  std::uint32_t limit = 100;
  std::optional<std::string> after;

  static Page from(const args::Matches& matches);
};

// A change of the filesystem's tree, at the revision it expects.
struct Mutation {
  std::uint64_t expected_revision = 0;
  std::optional<std::string> idempotency_key;

  static Mutation from(const args::Matches& matches);
};

// A change of the access policy, at the policy revision it expects.
struct PolicyMutation {
  std::uint64_t expected_policy_revision = 0;
  std::optional<std::string> idempotency_key;

  static PolicyMutation from(const args::Matches& matches);
};

// `show`, `retention`, `usage`, `collection preview`, `collection run`.
struct Resource {
  std::string filesystem;

  static Resource from(const args::Matches& matches);
};

// `delete` (alias `retire`) and `release`.
struct Retire {
  std::string filesystem;
  Mutation mutation;

  static Retire from(const args::Matches& matches);
};

// One entry of one filesystem.
struct Entry {
  std::string filesystem;
  std::string path;

  static Entry from(const args::Matches& matches);
};

// `mkdir` and `rm`.
struct ChangeEntry {
  Entry entry;
  Mutation mutation;

  static ChangeEntry from(const args::Matches& matches);
};

// ----- whole filesystems -----

struct Create {
  std::string name;
  std::optional<std::string> idempotency_key;

  static Create from(const args::Matches& matches);
};

struct Fork {
  std::string filesystem;
  std::string name;
  std::optional<std::uint64_t> expected_revision;
  std::optional<std::string> snapshot;
  std::optional<std::string> idempotency_key;

  static Fork from(const args::Matches& matches);
};

// ----- entries -----

struct ListEntries {
  std::string filesystem;
  std::optional<std::string> snapshot;
  std::string path = "/";
  Page page;

  static ListEntries from(const args::Matches& matches);
};

struct ReadEntry {
  Entry entry;
  std::optional<std::string> snapshot;

  static ReadEntry from(const args::Matches& matches);
};

struct Move {
  ChangeEntry change;
  std::string destination;
  bool preview = false;
  std::optional<std::string> move_confirmation;

  static Move from(const args::Matches& matches);
};

// ----- snapshots -----

struct CreateSnapshot {
  std::string filesystem;
  std::string name;
  Mutation mutation;

  static CreateSnapshot from(const args::Matches& matches);
};

struct ListSnapshots {
  std::string filesystem;
  Page page;

  static ListSnapshots from(const args::Matches& matches);
};

struct ShowSnapshot {
  std::string filesystem;
  std::string snapshot;

  static ShowSnapshot from(const args::Matches& matches);
};

struct ReleaseSnapshot {
  std::string filesystem;
  std::string snapshot;
  Mutation mutation;

  static ReleaseSnapshot from(const args::Matches& matches);
};

// ----- retention and holds -----

struct ConfigureRetention {
  std::uint32_t recovery_seconds = 0;
  std::uint64_t expected_policy_revision = 0;
  std::optional<std::string> idempotency_key;

  static ConfigureRetention from(const args::Matches& matches);
};

struct CreateHold {
  std::string filesystem;
  std::string purpose;
  std::optional<std::string> snapshot;
  Mutation mutation;

  static CreateHold from(const args::Matches& matches);
};

struct ReleaseHold {
  std::string filesystem;
  std::string hold;
  Mutation mutation;

  static ReleaseHold from(const args::Matches& matches);
};

// ----- access policy -----

struct PolicyScope {
  std::string filesystem;
  std::optional<std::string> path;

  static PolicyScope from(const args::Matches& matches);
};

struct Grant {
  std::string filesystem;
  std::string principal;
  std::string role;  // "viewer", "editor" or "manager"
  bool include_history = false;
  std::optional<std::string> path;
  PolicyMutation mutation;

  static Grant from(const args::Matches& matches);
};

struct Revoke {
  std::string filesystem;
  std::string grant;
  PolicyMutation mutation;

  static Revoke from(const args::Matches& matches);
};

struct Restrict {
  std::string filesystem;
  std::string path;
  bool restricted = false;
  PolicyMutation mutation;

  static Restrict from(const args::Matches& matches);
};

// ----- change sets -----

struct Publish {
  std::string filesystem;  // the target
  std::string source;
  std::string snapshot;
  std::string changes_file;  // as typed
  bool preview = false;
  Mutation mutation;

  static Publish from(const args::Matches& matches);
};

// ----- transfers -----

struct Put {
  ChangeEntry change;
  std::string file;  // as typed
  std::string content_type = "application/octet-stream";

  static Put from(const args::Matches& matches);
};

struct Get {
  Entry entry;
  std::optional<std::string> snapshot;
  std::string output_file;  // as typed

  static Get from(const args::Matches& matches);
};

// `upload-status`, `upload-commit`, `upload-abort`.
struct Upload {
  std::string filesystem;
  std::string upload;

  static Upload from(const args::Matches& matches);
};

// The `filesystem` command with its whole tree, a runner on every leaf.
args::Command command();

}  // namespace velmora::filesystem_args
