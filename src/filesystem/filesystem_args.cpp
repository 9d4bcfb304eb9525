/*
 * Defines the `filesystem` command tree and ties each leaf to a request builder or a transfer. The
 * builders declare positionals and options. `runs` binds each leaf to a template that reads the
 * arguments back through the matching `from`, plans the `Call` and sends it. Every run goes
 * through `in_frame`, so sign-in, session resolution and scope checks happen before any argument
 * is read back. The frame's collection path then becomes the base of each request. The readers
 * look values up by ids written with underscores ("expected_revision" for --expected-revision,
 * "filesystem" for FILESYSTEM), so a declaration and its reader must be renamed together.
 */
#include "filesystem/filesystem_args.hpp"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "cli/invocation.hpp"
#include "filesystem/entries.hpp"
#include "filesystem/filesystem.hpp"
#include "filesystem/governance.hpp"
#include "filesystem/publication.hpp"
#include "filesystem/retention.hpp"
#include "filesystem/snapshots.hpp"
#include "filesystem/transfer.hpp"
#include "net/runtime.hpp"

namespace velmora::filesystem_args {

namespace {

using args::Arg;
using args::Command;
using args::Invocation;
using args::Matches;
using args::required_value;
using args::ValueParser;
using filesystem::Call;
using Output = Result<output::CommandOutput>;

// ----- running -----

// Every sub-command runs in the frame (credential, session, scope); `step` gets the collection
// path and does the rest.
template <typename Step>
Output in_frame(const Invocation& inv, Step step) {
  // `Scope::from` reads the global --org, --project and --instance. A frame failure returns before
  // `step` runs, so no argument of the leaf is read back.
  auto base = filesystem::frame(inv.rt, Scope::from(inv.matches));
  if (!base) return fail(std::move(base.error()));
  // The step's Result, success or failure, is handed to `json_output` as it stands.
  return args::json_output(step(*base));
}

// A leaf sent as one request: the request its arguments plan, every local check done first.
template <typename Args, Result<Call> (*Plan)(std::string_view, const Args&)>
Output run(const Invocation& inv) {
  // The lambda captures `inv` by reference. It runs within this call, so the invocation outlives
  // it.
  return in_frame(inv, [&](std::string_view base) -> Result<json::Value> {
    // Plan does every local check; a failure returns here with nothing sent.
    auto request = Plan(base, Args::from(inv.matches));
    if (!request) return fail(std::move(request.error()));
    // `send` adds the retry details when the planned call carries a request id.
    return filesystem::send(inv.rt, *request);
  });
}

// A command of the instance, without arguments of its own.
template <Call (*Plan)(std::string_view)>
Output run_instance(const Invocation& inv) {
  // Plan cannot fail, so the only errors are the frame's and those of sending.
  return in_frame(inv, [&](std::string_view base) { return filesystem::send(inv.rt, Plan(base)); });
}

// The transfers are no single request: each runs its own steps.
template <typename Args, Result<json::Value> (*Transfer)(request_context::RequestContext&,
                                                         std::string_view, const Args&)>
Output run_transfer(const Invocation& inv) {
  return in_frame(inv, [&](std::string_view base) {
    // A transfer sends its own requests, so any retry details on its failures are its own to add.
    return Transfer(inv.rt, base, Args::from(inv.matches));
  });
}

// ----- command ids where the words do not spell them -----

std::string show_id(const Matches&, std::string_view id) { return std::string(id) + ".show"; }

// Only the id it is given is used: ".run" is appended and the matches are ignored.
std::string run_id(const Matches&, std::string_view id) { return std::string(id) + ".run"; }

std::string configure_retention_id(const Matches&, std::string_view) {
  // A fixed id, independent of the word "configure-retention" and of the id passed in.
  return "filesystem.retention.configure";
}

// `apply` (alias `publish`) is a preview or a publication by its "--preview".
std::string apply_id(const Matches& apply, std::string_view) {
  // The id depends on a parsed flag, so one word yields two ids: `publish` with --preview still
  // reports "filesystem.preview".
  return apply.flag("preview") ? "filesystem.preview" : "filesystem.publish";
}

// ----- building -----

// A value that must be one of these words, exactly.
ValueParser words(std::initializer_list<const char*> names) {
  // Checked at parse time, so --role accepts only these three words, and --restricted accepts only
  // "true" or "false". `Restrict::from` can therefore compare against "true" alone.
  std::vector<args::PossibleValue> values;
  for (const char* name : names) values.push_back({name, std::nullopt, false});
  return ValueParser::choice(std::move(values));
}

// Every positional built with this is required; PATH in `ls` is declared directly, so it stays
// optional.
Arg positional(std::string value_name) { return Arg::positional(std::move(value_name)).is_required(); }
Arg text_option(std::string long_name, std::string value_name) {
  return Arg::option(std::move(long_name), std::move(value_name));
}

void add_page(Command& c) {
  // The default "100" here and the `value_or(100)` in `Page::from` must stay equal.
  c.arg(Arg::option("limit", "LIMIT").with_parser(ValueParser::u32()).with_default("100"));
  c.arg(text_option("after", "AFTER"));
}

void add_key(Command& c) { c.arg(text_option("idempotency-key", "IDEMPOTENCY_KEY")); }

// A change: the revision it expects, under the option of that name, and its request key.
void add_change(Command& c, std::string revision_option, std::string value_name) {
  // Required and parsed as u64, so a change without a valid revision is refused at parse time. The
  // `value_or(0)` in `change_from` is only a fallback.
  c.arg(Arg::option(std::move(revision_option), std::move(value_name))
            .with_parser(ValueParser::u64())
            .is_required());
  add_key(c);
}

void add_mutation(Command& c) { add_change(c, "expected-revision", "EXPECTED_REVISION"); }

void add_policy_mutation(Command& c) {
  add_change(c, "expected-policy-revision", "EXPECTED_POLICY_REVISION");
}

Command leaf(std::string word) { return Command(std::move(word)); }

// A command of one filesystem.
Command resource(std::string word) {
  Command c = leaf(std::move(word));
  // Always the first positional, and `fs_of` reads it back as "filesystem".
  c.arg(positional("FILESYSTEM"));
  return c;
}

// A command of one filesystem and one more thing it names.
Command resource(std::string word, std::string value_name) {
  Command c = resource(std::move(word));
  // Declared after FILESYSTEM, so on the command line it comes second: `stat FS PATH`.
  c.arg(positional(std::move(value_name)));
  return c;
}

// ... that changes it at an expected revision.
Command named_change(std::string word, std::string value_name) {
  Command c = resource(std::move(word), std::move(value_name));
  add_mutation(c);
  return c;
}

Command retire(std::string word) {
  // Resource plus revision and key, with no second positional; used by `delete` and the hidden
  // `release`.
  Command c = resource(std::move(word));
  add_mutation(c);
  return c;
}

// Its PATH is read back by `Entry::from` as "path".
Command change_entry(std::string word) { return named_change(std::move(word), "PATH"); }

Command create_command() {
  // Has no FILESYSTEM positional, because creating posts to the collection path itself.
  Command c = leaf("create");
  c.arg(positional("NAME"));
  add_key(c);
  return std::move(c).runs(run<Create, filesystem::create_request>);
}

Command fork_command() {
  Command c = resource("fork", "NAME");
  // Optional here, unlike `add_mutation`: `fork_request` drops it when --snapshot is given and
  // sends null when it is absent.
  c.arg(Arg::option("expected-revision", "EXPECTED_REVISION").with_parser(ValueParser::u64()));
  c.arg(text_option("snapshot", "SNAPSHOT"));
  add_key(c);
  return std::move(c).runs(run<Fork, filesystem::fork_request>);
}

Command policy_command() {
  Command show = resource("show");
  show.arg(text_option("path", "PATH"));

  Command grant = resource("grant", "PRINCIPAL");
  grant.arg(Arg::option("role", "ROLE")
                .with_parser(words({"viewer", "editor", "manager"}))
                .is_required());
  grant.arg(Arg::flag("include-history"));
  grant.arg(text_option("path", "PATH"));
  // Grants, revokes and restrictions all expect a policy revision rather than a tree revision.
  add_policy_mutation(grant);

  Command revoke = resource("revoke", "GRANT");
  add_policy_mutation(revoke);

  Command restrict = resource("restrict", "PATH");
  restrict.arg(Arg::option("restricted", "RESTRICTED")
                   .with_parser(words({"true", "false"}))
                   .is_required());
  add_policy_mutation(restrict);

  Command policy = leaf("policy");
  policy.subcommand(std::move(show).runs(run<PolicyScope, filesystem::governance::show>));
  policy.subcommand(std::move(grant).runs(run<Grant, filesystem::governance::grant>));
  policy.subcommand(std::move(revoke).runs(run<Revoke, filesystem::governance::revoke>));
  policy.subcommand(std::move(restrict).runs(run<Restrict, filesystem::governance::restrict>));
  // Bare `policy` without a subcommand is refused.
  return std::move(policy).require_subcommand();
}

Command apply_command() {
  Command c = resource("apply");
  // Both words run the same plan, `publication::publish`, which receives the --preview flag in
  // `Publish`.
  c.visible_alias("publish");
  c.arg(text_option("source", "SOURCE").is_required());
  c.arg(text_option("snapshot", "SNAPSHOT").is_required());
  // The parser reads this value as a path.
  c.arg(Arg::option("changes-file", "CHANGES_FILE").with_parser(ValueParser::path()).is_required());
  c.arg(Arg::flag("preview"));
  add_mutation(c);
  return std::move(c).with_id_fn(apply_id).runs(run<Publish, filesystem::publication::publish>);
}

Command snapshot_command() {
  Command list = resource("list");
  // Only `list` pages; `create` and `release` are built by `named_change`, so they require
  // --expected-revision.
  add_page(list);

  namespace snapshots = filesystem::snapshots;
  Command snapshot = leaf("snapshot");
  snapshot.subcommand(named_change("create", "NAME").runs(run<CreateSnapshot, snapshots::create>));
  snapshot.subcommand(std::move(list).runs(run<ListSnapshots, snapshots::list>));
  snapshot.subcommand(resource("show", "SNAPSHOT").runs(run<ShowSnapshot, snapshots::show>));
  snapshot.subcommand(
      named_change("release", "SNAPSHOT").runs(run<ReleaseSnapshot, snapshots::release>));
  return std::move(snapshot).require_subcommand();
}

Command list_command() {
  // No FILESYSTEM positional: this lists the collection with GET.
  Command c = leaf("list");
  add_page(c);
  return std::move(c).runs(run<Page, filesystem::list_request>);
}

Command ls_command() {
  Command c = resource("ls");
  c.arg(text_option("snapshot", "SNAPSHOT"));
  // Defaults to "/", and `ListEntries::from` repeats that default in its `value_or`.
  c.arg(Arg::positional("PATH").with_default("/"));
  add_page(c);
  return std::move(c).runs(run<ListEntries, filesystem::entries::list>);
}

Command stat_command() {
  Command c = resource("stat", "PATH");
  c.arg(text_option("snapshot", "SNAPSHOT"));
  return std::move(c).runs(run<ReadEntry, filesystem::entries::stat>);
}

Command mv_command() {
  Command c = change_entry("mv");
  // The positional order is FILESYSTEM, PATH, DESTINATION. --preview chooses "entry.move.preview"
  // in `entries::move`.
  c.arg(positional("DESTINATION"));
  c.arg(Arg::flag("preview"));
  c.arg(text_option("move-confirmation", "MOVE_CONFIRMATION"));
  return std::move(c).runs(run<Move, filesystem::entries::move>);
}

Command configure_retention_command() {
  // An instance command, so it has no FILESYSTEM; its revision option is the policy one.
  Command c = leaf("configure-retention");
  c.arg(Arg::option("recovery-seconds", "RECOVERY_SECONDS")
            .with_parser(ValueParser::u32())
            .is_required());
  add_policy_mutation(c);
  return std::move(c).with_id_fn(configure_retention_id)
      .runs(run<ConfigureRetention, filesystem::configure_retention_request>);
}

Command hold_command() {
  Command create = resource("create", "PURPOSE");
  create.arg(text_option("snapshot", "SNAPSHOT"));
  // --expected-revision is required; --snapshot is optional.
  add_mutation(create);

  namespace retention = filesystem::retention;
  Command hold = leaf("hold");
  hold.subcommand(std::move(create).runs(run<CreateHold, retention::create_hold>));
  hold.subcommand(named_change("release", "HOLD").runs(run<ReleaseHold, retention::release_hold>));
  return std::move(hold).require_subcommand();
}

Command collection_command() {
  namespace retention = filesystem::retention;
  Command collection = leaf("collection");
  // Both take only FILESYSTEM and share the `Resource` reader.
  collection.subcommand(resource("preview").runs(run<Resource, retention::collection_preview>));
  collection.subcommand(resource("run").runs(run<Resource, retention::collection_run>));
  return std::move(collection).require_subcommand();
}

Command put_command() {
  Command c = change_entry("put");
  c.arg(Arg::option("file", "FILE").with_parser(ValueParser::path()).is_required());
  // The same default is repeated in `Put::from`; the two must match.
  c.arg(text_option("content-type", "CONTENT_TYPE").with_default("application/octet-stream"));
  return std::move(c).runs(run_transfer<Put, filesystem::put>);
}

Command get_command() {
  Command c = resource("get", "PATH");
  c.arg(text_option("snapshot", "SNAPSHOT"));
  // Required, and parsed as a path.
  c.arg(Arg::option("output-file", "OUTPUT_FILE").with_parser(ValueParser::path()).is_required());
  return std::move(c).runs(run_transfer<Get, filesystem::get>);
}

// Reads a change's revision (under its option's id) and its request key.
template <typename Change>
Change change_from(const Matches& m, std::string_view revision_id) {
  // Aggregate initialisation: `Mutation` and `PolicyMutation` must both list the revision first
  // and the key second.
  return {m.value_u64(revision_id).value_or(0), m.value("idempotency_key")};
}

// `required_value` is used because every resource command declares FILESYSTEM as required.
std::string fs_of(const Matches& m) { return required_value(m, "filesystem"); }

}  // namespace

// ----- reading back -----

Scope Scope::from(const Matches& m) {
  // Any of the three may be absent here; `scope` turns that into `owner_required`.
  return {m.value("org"), m.value("project"), m.value("instance")};
}

Page Page::from(const Matches& m) {
  return {m.value_u32("limit").value_or(100), m.value("after")};
}

Mutation Mutation::from(const Matches& m) { return change_from<Mutation>(m, "expected_revision"); }

PolicyMutation PolicyMutation::from(const Matches& m) {
  return change_from<PolicyMutation>(m, "expected_policy_revision");
}

Resource Resource::from(const Matches& m) { return {fs_of(m)}; }

Retire Retire::from(const Matches& m) { return {fs_of(m), Mutation::from(m)}; }

Entry Entry::from(const Matches& m) { return {fs_of(m), required_value(m, "path")}; }

ChangeEntry ChangeEntry::from(const Matches& m) { return {Entry::from(m), Mutation::from(m)}; }

Create Create::from(const Matches& m) {
  return {required_value(m, "name"), m.value("idempotency_key")};
}

Fork Fork::from(const Matches& m) {
  // The revision stays optional, so `fork_request` can tell "not given" from 0.
  return {fs_of(m), required_value(m, "name"), m.value_u64("expected_revision"),
          m.value("snapshot"), m.value("idempotency_key")};
}

ListEntries ListEntries::from(const Matches& m) {
  // The "/" fallback matches the positional's default.
  return {fs_of(m), m.value("snapshot"), m.value("path").value_or("/"), Page::from(m)};
}

ReadEntry ReadEntry::from(const Matches& m) { return {Entry::from(m), m.value("snapshot")}; }

Move Move::from(const Matches& m) {
  return {ChangeEntry::from(m), required_value(m, "destination"), m.flag("preview"),
          m.value("move_confirmation")};
}

CreateSnapshot CreateSnapshot::from(const Matches& m) {
  return {fs_of(m), required_value(m, "name"), Mutation::from(m)};
}

ListSnapshots ListSnapshots::from(const Matches& m) { return {fs_of(m), Page::from(m)}; }

ShowSnapshot ShowSnapshot::from(const Matches& m) {
  return {fs_of(m), required_value(m, "snapshot")};
}

ReleaseSnapshot ReleaseSnapshot::from(const Matches& m) {
  return {fs_of(m), required_value(m, "snapshot"), Mutation::from(m)};
}

ConfigureRetention ConfigureRetention::from(const Matches& m) {
  const auto change = PolicyMutation::from(m);
  // A required option, so the `0` is only a fallback.
  return {m.value_u32("recovery_seconds").value_or(0),
          change.expected_policy_revision, change.idempotency_key};
}

CreateHold CreateHold::from(const Matches& m) {
  return {fs_of(m), required_value(m, "purpose"), m.value("snapshot"), Mutation::from(m)};
}

ReleaseHold ReleaseHold::from(const Matches& m) {
  return {fs_of(m), required_value(m, "hold"), Mutation::from(m)};
}

PolicyScope PolicyScope::from(const Matches& m) { return {fs_of(m), m.value("path")}; }

Grant Grant::from(const Matches& m) {
  return {fs_of(m),       required_value(m, "principal"), required_value(m, "role"),
          m.flag("include_history"), m.value("path"), PolicyMutation::from(m)};
}

Revoke Revoke::from(const Matches& m) {
  return {fs_of(m), required_value(m, "grant"), PolicyMutation::from(m)};
}

Restrict Restrict::from(const Matches& m) {
  // Only the exact word "true" gives true; the parser has already refused anything other than
  // "true" or "false".
  return {fs_of(m), required_value(m, "path"), required_value(m, "restricted") == "true",
          PolicyMutation::from(m)};
}

Publish Publish::from(const Matches& m) {
  // The changes file is passed on as the text of its path; reading it is left to
  // `publication::publish`.
  return {fs_of(m),          required_value(m, "source"), required_value(m, "snapshot"),
          required_value(m, "changes_file"), m.flag("preview"), Mutation::from(m)};
}

Put Put::from(const Matches& m) {
  return {ChangeEntry::from(m), required_value(m, "file"),
          m.value("content_type").value_or("application/octet-stream")};
}

Get Get::from(const Matches& m) {
  return {Entry::from(m), m.value("snapshot"), required_value(m, "output_file")};
}

// UPLOAD is the second positional of the three upload commands.
Upload Upload::from(const Matches& m) { return {fs_of(m), required_value(m, "upload")}; }

args::Command command() {
  namespace retention = filesystem::retention;
  Command fs("filesystem");
  // Global, so --org, --project and --instance are accepted at any level of the tree and reach
  // `Scope::from`.
  fs.arg(text_option("org", "ORG").is_global());
  fs.arg(text_option("project", "PROJECT").is_global());
  fs.arg(text_option("instance", "INSTANCE").is_global());
  fs.subcommand(create_command());
  fs.subcommand(fork_command());
  fs.subcommand(policy_command());
  fs.subcommand(apply_command());
  fs.subcommand(snapshot_command());
  fs.subcommand(list_command());
  fs.subcommand(resource("show").runs(run<Resource, filesystem::show_request>));
  fs.subcommand(ls_command());
  fs.subcommand(stat_command());
  fs.subcommand(change_entry("mkdir").runs(run<ChangeEntry, filesystem::entries::mkdir>));
  fs.subcommand(mv_command());
  fs.subcommand(change_entry("rm").runs(run<ChangeEntry, filesystem::entries::remove>));
  // Answers to both `delete` and `retire`, and posts "filesystem.delete".
  fs.subcommand(retire("delete").alias("retire").runs(run<Retire, filesystem::delete_request>));
  fs.subcommand(
      leaf("storage").with_id_fn(show_id).runs(run_instance<filesystem::storage_request>));
  fs.subcommand(
      leaf("cleanup").with_id_fn(run_id).runs(run_instance<filesystem::cleanup_request>));
  fs.subcommand(configure_retention_command());
  // Hidden from help, but it still runs `retention::release` with the same arguments as `delete`.
  fs.subcommand(retire("release").is_hidden().runs(run<Retire, retention::release>));
  fs.subcommand(resource("retention").with_id_fn(show_id).runs(run<Resource, retention::show>));
  fs.subcommand(resource("usage").with_id_fn(show_id).runs(run<Resource, retention::usage>));
  fs.subcommand(hold_command());
  fs.subcommand(collection_command());
  fs.subcommand(put_command());
  fs.subcommand(get_command());
  // The three upload recovery commands share the `Upload` reader and differ only in the operation
  // they post.
  fs.subcommand(resource("upload-status", "UPLOAD")
                    .runs(run<Upload, filesystem::upload_status_request>));
  fs.subcommand(resource("upload-commit", "UPLOAD")
                    .runs(run<Upload, filesystem::upload_commit_request>));
  fs.subcommand(resource("upload-abort", "UPLOAD")
                    .runs(run<Upload, filesystem::upload_abort_request>));
  // A bare `filesystem` with no subcommand is refused.
  return std::move(fs).require_subcommand();
}

}  // namespace velmora::filesystem_args
