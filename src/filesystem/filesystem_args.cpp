#include "filesystem/filesystem_args.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "cli/invocation.hpp"
#include "core/runtime.hpp"
#include "filesystem/filesystem.hpp"
#include "filesystem/transfer.hpp"
#include <utility>

namespace velmora::filesystem_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::required_value;
using args::ValueParser;

// One leaf of the tree: its group word (empty at the first level), its own word and the part
// of the command id it gives (`apply` decides between two parts by its "--preview").
struct Leaf {
  Sub sub;
  std::string_view group;
  std::string_view word;
  std::string_view id_part;
};

constexpr std::array<Leaf, 34> kLeaves = {{
    {Sub::kCreate, "", "create", "create"},
    {Sub::kFork, "", "fork", "fork"},
    {Sub::kPolicyShow, "policy", "show", "policy.show"},
    {Sub::kPolicyGrant, "policy", "grant", "policy.grant"},
    {Sub::kPolicyRevoke, "policy", "revoke", "policy.revoke"},
    {Sub::kPolicyRestrict, "policy", "restrict", "policy.restrict"},
    {Sub::kApply, "", "apply", "publish"},
    {Sub::kSnapshotCreate, "snapshot", "create", "snapshot.create"},
    {Sub::kSnapshotList, "snapshot", "list", "snapshot.list"},
    {Sub::kSnapshotShow, "snapshot", "show", "snapshot.show"},
    {Sub::kSnapshotRelease, "snapshot", "release", "snapshot.release"},
    {Sub::kList, "", "list", "list"},
    {Sub::kShow, "", "show", "show"},
    {Sub::kLs, "", "ls", "ls"},
    {Sub::kStat, "", "stat", "stat"},
    {Sub::kMkdir, "", "mkdir", "mkdir"},
    {Sub::kMv, "", "mv", "mv"},
    {Sub::kRm, "", "rm", "rm"},
    {Sub::kDelete, "", "delete", "delete"},
    {Sub::kStorage, "", "storage", "storage.show"},
    {Sub::kCleanup, "", "cleanup", "cleanup.run"},
    {Sub::kConfigureRetention, "", "configure-retention", "retention.configure"},
    {Sub::kRelease, "", "release", "release"},
    {Sub::kRetention, "", "retention", "retention.show"},
    {Sub::kUsage, "", "usage", "usage.show"},
    {Sub::kHoldCreate, "hold", "create", "hold.create"},
    {Sub::kHoldRelease, "hold", "release", "hold.release"},
    {Sub::kCollectionPreview, "collection", "preview", "collection.preview"},
    {Sub::kCollectionRun, "collection", "run", "collection.run"},
    {Sub::kPut, "", "put", "put"},
    {Sub::kGet, "", "get", "get"},
    {Sub::kUploadStatus, "", "upload-status", "upload_status"},
    {Sub::kUploadCommit, "", "upload-commit", "upload_commit"},
    {Sub::kUploadAbort, "", "upload-abort", "upload_abort"},
}};

const Leaf& leaf_of(Sub sub) { return kLeaves[static_cast<std::size_t>(sub)]; }

// ----- building -----

// A value that must be one of these words, exactly.
ValueParser words(std::initializer_list<const char*> names) {
  std::vector<args::PossibleValue> values;
  for (const char* name : names) values.push_back({name, std::nullopt, false});
  return ValueParser::choice(std::move(values));
}

Arg positional(std::string value_name) { return Arg::positional(std::move(value_name)).is_required(); }
Arg text_option(std::string long_name, std::string value_name) {
  return Arg::option(std::move(long_name), std::move(value_name));
}

void add_page(Command& c) {
  c.arg(Arg::option("limit", "LIMIT").with_parser(ValueParser::u32()).with_default("100"));
  c.arg(text_option("after", "AFTER"));
}

void add_key(Command& c) { c.arg(text_option("idempotency-key", "IDEMPOTENCY_KEY")); }

void add_mutation(Command& c) {
  c.arg(Arg::option("expected-revision", "EXPECTED_REVISION")
            .with_parser(ValueParser::u64())
            .is_required());
  add_key(c);
}

void add_policy_mutation(Command& c) {
  c.arg(Arg::option("expected-policy-revision", "EXPECTED_POLICY_REVISION")
            .with_parser(ValueParser::u64())
            .is_required());
  add_key(c);
}

Command leaf(std::string word) { return Command(std::move(word)); }

Command resource(std::string word) {
  Command c = leaf(std::move(word));
  c.arg(positional("FILESYSTEM"));
  return c;
}

Command retire(std::string word) {
  Command c = resource(std::move(word));
  add_mutation(c);
  return c;
}

Command entry(std::string word) {
  Command c = resource(std::move(word));
  c.arg(positional("PATH"));
  return c;
}

Command change_entry(std::string word) {
  Command c = entry(std::move(word));
  add_mutation(c);
  return c;
}

Command create_command() {
  Command c = leaf("create");
  c.arg(positional("NAME"));
  add_key(c);
  return c;
}

Command fork_command() {
  Command c = resource("fork");
  c.arg(positional("NAME"));
  c.arg(Arg::option("expected-revision", "EXPECTED_REVISION").with_parser(ValueParser::u64()));
  c.arg(text_option("snapshot", "SNAPSHOT"));
  add_key(c);
  return c;
}

Command policy_command() {
  Command show = resource("show");
  show.arg(text_option("path", "PATH"));

  Command grant = resource("grant");
  grant.arg(positional("PRINCIPAL"));
  grant.arg(Arg::option("role", "ROLE")
                .with_parser(words({"viewer", "editor", "manager"}))
                .is_required());
  grant.arg(Arg::flag("include-history"));
  grant.arg(text_option("path", "PATH"));
  add_policy_mutation(grant);

  Command revoke = resource("revoke");
  revoke.arg(positional("GRANT"));
  add_policy_mutation(revoke);

  Command restrict = entry("restrict");
  restrict.arg(Arg::option("restricted", "RESTRICTED")
                   .with_parser(words({"true", "false"}))
                   .is_required());
  add_policy_mutation(restrict);

  Command policy = leaf("policy");
  policy.subcommand(std::move(show));
  policy.subcommand(std::move(grant));
  policy.subcommand(std::move(revoke));
  policy.subcommand(std::move(restrict));
  return policy.require_subcommand();
}

Command apply_command() {
  Command c = resource("apply");
  c.visible_alias("publish");
  c.arg(text_option("source", "SOURCE").is_required());
  c.arg(text_option("snapshot", "SNAPSHOT").is_required());
  c.arg(Arg::option("changes-file", "CHANGES_FILE").with_parser(ValueParser::path()).is_required());
  c.arg(Arg::flag("preview"));
  add_mutation(c);
  return c;
}

Command snapshot_command() {
  Command create = resource("create");
  create.arg(positional("NAME"));
  add_mutation(create);

  Command list = resource("list");
  add_page(list);

  Command show = resource("show");
  show.arg(positional("SNAPSHOT"));

  Command release = resource("release");
  release.arg(positional("SNAPSHOT"));
  add_mutation(release);

  Command snapshot = leaf("snapshot");
  snapshot.subcommand(std::move(create));
  snapshot.subcommand(std::move(list));
  snapshot.subcommand(std::move(show));
  snapshot.subcommand(std::move(release));
  return snapshot.require_subcommand();
}

Command list_command() {
  Command c = leaf("list");
  add_page(c);
  return c;
}

Command ls_command() {
  Command c = resource("ls");
  c.arg(text_option("snapshot", "SNAPSHOT"));
  c.arg(Arg::positional("PATH").with_default("/"));
  add_page(c);
  return c;
}

Command stat_command() {
  Command c = entry("stat");
  c.arg(text_option("snapshot", "SNAPSHOT"));
  return c;
}

Command mv_command() {
  Command c = change_entry("mv");
  c.arg(positional("DESTINATION"));
  c.arg(Arg::flag("preview"));
  c.arg(text_option("move-confirmation", "MOVE_CONFIRMATION"));
  return c;
}

Command configure_retention_command() {
  Command c = leaf("configure-retention");
  c.arg(Arg::option("recovery-seconds", "RECOVERY_SECONDS")
            .with_parser(ValueParser::u32())
            .is_required());
  add_policy_mutation(c);
  return c;
}

Command hold_command() {
  Command create = resource("create");
  create.arg(positional("PURPOSE"));
  create.arg(text_option("snapshot", "SNAPSHOT"));
  add_mutation(create);

  Command release = resource("release");
  release.arg(positional("HOLD"));
  add_mutation(release);

  Command hold = leaf("hold");
  hold.subcommand(std::move(create));
  hold.subcommand(std::move(release));
  return hold.require_subcommand();
}

Command collection_command() {
  Command collection = leaf("collection");
  collection.subcommand(resource("preview"));
  collection.subcommand(resource("run"));
  return collection.require_subcommand();
}

Command put_command() {
  Command c = change_entry("put");
  c.arg(Arg::option("file", "FILE").with_parser(ValueParser::path()).is_required());
  c.arg(text_option("content-type", "CONTENT_TYPE").with_default("application/octet-stream"));
  return c;
}

Command get_command() {
  Command c = entry("get");
  c.arg(text_option("snapshot", "SNAPSHOT"));
  c.arg(Arg::option("output-file", "OUTPUT_FILE").with_parser(ValueParser::path()).is_required());
  return c;
}

Command upload_command(std::string word) {
  Command c = resource(std::move(word));
  c.arg(positional("UPLOAD"));
  return c;
}

// Every sub-command but the transfers runs through the family's executor.
Result<output::CommandOutput> run(const args::Invocation& inv) {
  return args::json_output(filesystem::execute(inv.rt, FilesystemArgs::from(inv.top())));
}

// The transfers are no single request: each runs its own steps once the frame is settled.
template <typename Group, auto Transfer>
Result<output::CommandOutput> run_transfer(const args::Invocation& inv) {
  auto args = FilesystemArgs::from(inv.top());
  auto base = filesystem::frame(inv.rt, args);
  if (!base) return fail(std::move(base.error()));
  return args::json_output(Transfer(inv.rt, *base, std::get<Group>(args.command.group)));
}

std::string filesystem_id(const Matches& at_filesystem, std::string_view) {
  return FilesystemArgs::from(at_filesystem).command_id();
}

// ----- reading back -----

Page page_from(const Matches& m) {
  return {static_cast<std::uint32_t>(m.value_u64("limit").value_or(100)), m.value("after")};
}

Mutation mutation_from(const Matches& m) {
  return {m.value_u64("expected_revision").value_or(0), m.value("idempotency_key")};
}

PolicyMutation policy_mutation_from(const Matches& m) {
  return {m.value_u64("expected_policy_revision").value_or(0), m.value("idempotency_key")};
}

std::string fs_of(const Matches& m) { return required_value(m, "filesystem"); }

Entry entry_from(const Matches& m) { return {fs_of(m), required_value(m, "path")}; }

ChangeEntry change_from(const Matches& m) { return {entry_from(m), mutation_from(m)}; }

decltype(FilesystemCommand::group) group_from(Sub sub, const Matches& m) {
  switch (sub) {
    case Sub::kCreate:
      return Create{required_value(m, "name"), m.value("idempotency_key")};
    case Sub::kFork:
      return Fork{fs_of(m), required_value(m, "name"), m.value_u64("expected_revision"),
                  m.value("snapshot"), m.value("idempotency_key")};
    case Sub::kPolicyShow:
      return PolicyScope{fs_of(m), m.value("path")};
    case Sub::kPolicyGrant:
      return Grant{fs_of(m),        required_value(m, "principal"), required_value(m, "role"),
                   m.flag("include_history"), m.value("path"), policy_mutation_from(m)};
    case Sub::kPolicyRevoke:
      return Revoke{fs_of(m), required_value(m, "grant"), policy_mutation_from(m)};
    case Sub::kPolicyRestrict:
      return Restrict{fs_of(m), required_value(m, "path"), required_value(m, "restricted") == "true",
                      policy_mutation_from(m)};
    case Sub::kApply:
      return Publish{fs_of(m), required_value(m, "source"), required_value(m, "snapshot"),
                     required_value(m, "changes_file"), m.flag("preview"), mutation_from(m)};
    case Sub::kSnapshotCreate:
      return CreateSnapshot{fs_of(m), required_value(m, "name"), mutation_from(m)};
    case Sub::kSnapshotList:
      return ListSnapshots{fs_of(m), page_from(m)};
    case Sub::kSnapshotShow:
      return ShowSnapshot{fs_of(m), required_value(m, "snapshot")};
    case Sub::kSnapshotRelease:
      return ReleaseSnapshot{fs_of(m), required_value(m, "snapshot"), mutation_from(m)};
    case Sub::kList:
      return page_from(m);
    case Sub::kShow:
    case Sub::kRetention:
    case Sub::kUsage:
    case Sub::kCollectionPreview:
    case Sub::kCollectionRun:
      return Resource{fs_of(m)};
    case Sub::kLs:
      return ListEntries{fs_of(m), m.value("snapshot"), m.value("path").value_or("/"), page_from(m)};
    case Sub::kStat:
      return ReadEntry{entry_from(m), m.value("snapshot")};
    case Sub::kMkdir:
    case Sub::kRm:
      return change_from(m);
    case Sub::kMv:
      return Move{change_from(m), required_value(m, "destination"), m.flag("preview"),
                  m.value("move_confirmation")};
    case Sub::kDelete:
    case Sub::kRelease:
      return Retire{fs_of(m), mutation_from(m)};
    case Sub::kStorage:
    case Sub::kCleanup:
      return std::monostate{};
    case Sub::kConfigureRetention:
      return ConfigureRetention{
          static_cast<std::uint32_t>(m.value_u64("recovery_seconds").value_or(0)),
          m.value_u64("expected_policy_revision").value_or(0), m.value("idempotency_key")};
    case Sub::kHoldCreate:
      return CreateHold{fs_of(m), required_value(m, "purpose"), m.value("snapshot"),
                        mutation_from(m)};
    case Sub::kHoldRelease:
      return ReleaseHold{fs_of(m), required_value(m, "hold"), mutation_from(m)};
    case Sub::kPut:
      return Put{change_from(m), required_value(m, "file"),
                 m.value("content_type").value_or("application/octet-stream")};
    case Sub::kGet:
      return Get{entry_from(m), m.value("snapshot"), required_value(m, "output_file")};
    case Sub::kUploadStatus:
    case Sub::kUploadCommit:
    case Sub::kUploadAbort:
      return Upload{fs_of(m), required_value(m, "upload")};
  }
  return std::monostate{};
}

}  // namespace

std::string FilesystemCommand::id_part() const {
  if (sub == Sub::kApply) {
    const auto* publish = std::get_if<Publish>(&group);
    return publish && publish->preview ? "preview" : "publish";
  }
  return std::string(leaf_of(sub).id_part);
}

FilesystemArgs FilesystemArgs::from(const Matches& matches) {
  FilesystemArgs out;
  const Matches* sub = matches.subcommand();
  // The scope options are global: the parser hands every level the value of the deepest
  // occurrence.
  out.org = matches.value("org");
  out.project = matches.value("project");
  out.instance = matches.value("instance");
  if (!sub) return out;  // the parser refuses this line; nothing reads it
  std::string_view group;
  const Matches* at = sub;
  if (sub->subcommand()) {
    group = sub->name();
    at = sub->subcommand();
  }
  auto found = std::find_if(kLeaves.begin(), kLeaves.end(), [&](const Leaf& l) {
    return l.group == group && l.word == at->name();
  });
  if (found == kLeaves.end()) return out;
  out.command = FilesystemCommand{found->sub, group_from(found->sub, *at)};
  return out;
}

std::string FilesystemArgs::command_id() const { return "filesystem." + command.id_part(); }

args::Command command() {
  Command fs("filesystem");
  fs.arg(text_option("org", "ORG").is_global());
  fs.arg(text_option("project", "PROJECT").is_global());
  fs.arg(text_option("instance", "INSTANCE").is_global());
  fs.subcommand(create_command());
  fs.subcommand(fork_command());
  fs.subcommand(policy_command());
  fs.subcommand(apply_command());
  fs.subcommand(snapshot_command());
  fs.subcommand(list_command());
  fs.subcommand(resource("show"));
  fs.subcommand(ls_command());
  fs.subcommand(stat_command());
  fs.subcommand(change_entry("mkdir"));
  fs.subcommand(mv_command());
  fs.subcommand(change_entry("rm"));
  fs.subcommand(retire("delete").alias("retire"));
  fs.subcommand(leaf("storage"));
  fs.subcommand(leaf("cleanup"));
  fs.subcommand(configure_retention_command());
  fs.subcommand(retire("release").is_hidden());
  fs.subcommand(resource("retention"));
  fs.subcommand(resource("usage"));
  fs.subcommand(hold_command());
  fs.subcommand(collection_command());
  fs.subcommand(put_command().runs(run_transfer<Put, filesystem::put>));
  fs.subcommand(get_command().runs(run_transfer<Get, filesystem::get>));
  fs.subcommand(upload_command("upload-status"));
  fs.subcommand(upload_command("upload-commit"));
  fs.subcommand(upload_command("upload-abort"));
  return fs.require_subcommand().with_id_fn(filesystem_id).runs(run);
}

}  // namespace velmora::filesystem_args
