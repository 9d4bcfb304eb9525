/*
 * Declares the options of `branch filesystems` and wires each sub-command to its executor.
 * `create` and `bindings` go to the provisioning requests, while `list`, `show`, `ls`, `stat`,
 * `download` and `execute` build a content call that `content` lane-checks and sends. The `from`
 * readers turn matches into the argument structs those builders take, and a bare `filesystems`
 * renders its help topic.
 */
#include "branch/branch_filesystems_args.hpp"

#include <utility>

#include "branch/branch_filesystems.hpp"
#include "cli/invocation.hpp"
#include "help/help.hpp"

namespace velmora::branch_filesystems_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::required_value;
using args::ValueParser;

// Values of these arguments are parsed as UUIDs before any runner sees them.
Arg uuid_positional(std::string value_name) {
  return Arg::positional(std::move(value_name)).with_parser(ValueParser::uuid());
}

Arg uuid_option(std::string long_name, std::string value_name) {
  return Arg::option(std::move(long_name), std::move(value_name)).with_parser(ValueParser::uuid());
}

Command create_command() {
  Command create("create");
  create.with_about(
      "Create an empty attachment as an instance administrator. Content access requires branch IAM");
  // The positional `NAME`, `--key` and `--idempotency-key` are all required; the key's format is
  // only enforced later by `check_key`.
  create.arg(Arg::positional("NAME").is_required());
  create.arg(Arg::option("key", "KEY")
                 .is_required()
                 .with_help("Stable branch-local key: lowercase letters, digits, hyphens or "
                            "underscores; starts with a letter"));
  create.arg(uuid_option("idempotency-key", "IDEMPOTENCY_KEY")
                 .is_required()
                 .with_help("Save this UUID before creation and reuse it with the identical "
                            "command after an uncertain result"));
  return create;
}

Command show_command() {
  Command show("show");
  show.arg(uuid_positional("FILESYSTEM_ID").is_required());
  return show;
}

Command ls_command() {
  Command ls("ls");
  ls.arg(uuid_positional("FILESYSTEM_ID").is_required());
  // `PATH` defaults to "/", and the reader falls back to "/" as well.
  ls.arg(Arg::positional("PATH").with_default("/"));
  ls.arg(uuid_option("snapshot-id", "SNAPSHOT_ID"));
  ls.arg(Arg::option("limit", "LIMIT").with_parser(ValueParser::u32()));
  ls.arg(Arg::option("after", "AFTER"));
  return ls;
}

Command entry_command(std::string word) {
  Command entry(std::move(word));
  entry.arg(uuid_positional("FILESYSTEM_ID").is_required());
  // `PATH` and `--entry-id` conflict, and `PATH` may be left out when `--entry-id` is given, so
  // the entry is named by one of the two.
  entry.arg(Arg::positional("PATH")
                .is_required()
                .required_unless_present({"entry_id"})
                .conflicts({"entry_id"}));
  entry.arg(uuid_option("entry-id", "ENTRY_ID"));
  entry.arg(uuid_option("snapshot-id", "SNAPSHOT_ID"));
  return entry;
}

Command execute_command() {
  Command execute("execute");
  // `OPERATION` is free text here; `lane` rejects keys outside the read and mutation lists.
  execute.arg(Arg::positional("OPERATION").is_required());
  execute.arg(Arg::flag("write").with_help(
      "Request a write-lane credential. Mandatory for mutations; IAM still governs access"));
  args::JsonBodyArgs::add_to(execute);
  return execute;
}

using args::Invocation;
using Output = Result<output::CommandOutput>;

// `stat` and `download`: the entry operation named by the word.
Output run_entry(const Invocation& inv) {
  // The word becomes the key, "entry.stat" or "entry.download"; both are read keys and `write`
  // stays false, so they go on the read lane.
  return branch_filesystems::content(
      inv.rt, branch_filesystems::ContentCall{"entry." + inv.matches.name(),
                                              branch_filesystems::entry(
                                                  FilesystemEntry::from(inv.matches))});
}

}  // namespace

FilesystemCreate FilesystemCreate::from(const Matches& m) {
  return {required_value(m, "name"), required_value(m, "key"), required_value(m, "idempotency_key")};
}

FilesystemId FilesystemId::from(const Matches& m) { return {required_value(m, "filesystem_id")}; }

FilesystemPath FilesystemPath::from(const Matches& m) {
  // `limit` is read back as the u32 its parser produced.
  return {required_value(m, "filesystem_id"), m.value("path").value_or("/"),
          m.value("snapshot_id"), m.value_u32("limit"), m.value("after")};
}

FilesystemEntry FilesystemEntry::from(const Matches& m) {
  return {required_value(m, "filesystem_id"), m.value("path"), m.value("entry_id"),
          m.value("snapshot_id")};
}

FilesystemExecute FilesystemExecute::from(const Matches& m) {
  // The `--write` flag is carried into the call and decides the lane for reads and whether a
  // mutation is admitted.
  return {required_value(m, "operation"), m.flag("write"), args::JsonBodyArgs::from(m)};
}

args::Command command() {
  namespace fs = branch_filesystems;
  Command filesystems("filesystems");
  filesystems.subcommand(
      create_command().runs(args::run_step<FilesystemCreate, fs::provisioning::create>));
  filesystems.subcommand(
      Command("bindings")
          .with_about("Inspect attachment identities and capacity as an instance administrator, "
                      "without content access")
          .runs([](const Invocation& inv) { return fs::provisioning::bindings(inv.rt); }));
  filesystems.subcommand(Command("list").runs([](const Invocation& inv) {
    // `list` sends "filesystem.list" with an empty object input and no `--write`, so it takes the
    // read lane.
    return fs::content(inv.rt, fs::ContentCall{"filesystem.list", json::Value::object()});
  }));
  filesystems.subcommand(
      show_command().runs(args::send_built<FilesystemId, fs::show_call, fs::content>));
  filesystems.subcommand(
      ls_command().runs(args::send_built<FilesystemPath, fs::ls_call, fs::content>));
  filesystems.subcommand(entry_command("stat").runs(run_entry));
  filesystems.subcommand(
      entry_command("download")
          .with_about("Return an admitted signed download URL; no platform credentials go to "
                      "storage")
          .runs(run_entry));
  filesystems.subcommand(
      execute_command().runs(args::send_built<FilesystemExecute, fs::execute_call, fs::content>));
  // A bare `filesystems` renders the "branch filesystems" help topic instead of running an
  // operation.
  filesystems.runs(
      [](const Invocation&) -> Output { return help::render_topic({"branch", "filesystems"}); });
  return filesystems;
}

}  // namespace velmora::branch_filesystems_args
