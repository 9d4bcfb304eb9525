#include "branch/branch_filesystems_args.hpp"

#include <array>
#include <utility>

namespace velmora::branch_filesystems_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::required_value;
using args::ValueParser;

constexpr std::array<std::pair<std::string_view, FilesystemsSub>, 8> kSubs = {{
    {"create", FilesystemsSub::kCreate},
    {"bindings", FilesystemsSub::kBindings},
    {"list", FilesystemsSub::kList},
    {"show", FilesystemsSub::kShow},
    {"ls", FilesystemsSub::kLs},
    {"stat", FilesystemsSub::kStat},
    {"download", FilesystemsSub::kDownload},
    {"execute", FilesystemsSub::kExecute},
}};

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
  ls.arg(Arg::positional("PATH").with_default("/"));
  ls.arg(uuid_option("snapshot-id", "SNAPSHOT_ID"));
  ls.arg(Arg::option("limit", "LIMIT").with_parser(ValueParser::u32()));
  ls.arg(Arg::option("after", "AFTER"));
  return ls;
}

Command entry_command(std::string word) {
  Command entry(std::move(word));
  entry.arg(uuid_positional("FILESYSTEM_ID").is_required());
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
  execute.arg(Arg::positional("OPERATION").is_required());
  execute.arg(Arg::flag("write").with_help(
      "Request a write-lane credential. Mandatory for mutations; IAM still governs access"));
  args::JsonBodyArgs::add_to(execute);
  return execute;
}

FilesystemEntry entry_from(const Matches& m) {
  return {required_value(m, "filesystem_id"), m.value("path"), m.value("entry_id"),
          m.value("snapshot_id")};
}

decltype(BranchFilesystemsCommand::group) group_from(FilesystemsSub sub, const Matches& m) {
  switch (sub) {
    case FilesystemsSub::kCreate:
      return FilesystemCreate{required_value(m, "name"), required_value(m, "key"),
                              required_value(m, "idempotency_key")};
    case FilesystemsSub::kBindings:
    case FilesystemsSub::kList:
      return std::monostate{};
    case FilesystemsSub::kShow:
      return FilesystemId{required_value(m, "filesystem_id")};
    case FilesystemsSub::kLs: {
      std::optional<std::uint32_t> limit;
      if (auto v = m.value_u64("limit")) limit = static_cast<std::uint32_t>(*v);
      return FilesystemPath{required_value(m, "filesystem_id"), m.value("path").value_or("/"),
                            m.value("snapshot_id"), limit, m.value("after")};
    }
    case FilesystemsSub::kStat:
    case FilesystemsSub::kDownload:
      return entry_from(m);
    case FilesystemsSub::kExecute:
      return FilesystemExecute{required_value(m, "operation"), m.flag("write"),
                               args::JsonBodyArgs::from(m)};
  }
  return std::monostate{};
}

}  // namespace

std::string_view BranchFilesystemsCommand::name() const {
  return kSubs[static_cast<std::size_t>(sub)].first;
}

BranchFilesystemsArgs BranchFilesystemsArgs::from(const Matches& matches) {
  const Matches* sub = matches.subcommand();
  if (!sub) return {};
  for (auto [word, kind] : kSubs)
    if (sub->name() == word) return {BranchFilesystemsCommand{kind, group_from(kind, *sub)}};
  return {};  // the parser only matches the words above
}

args::Command command() {
  Command filesystems("filesystems");
  filesystems.subcommand(create_command());
  filesystems.subcommand(Command("bindings").with_about(
      "Inspect attachment identities and capacity as an instance administrator, without content "
      "access"));
  filesystems.subcommand(Command("list"));
  filesystems.subcommand(show_command());
  filesystems.subcommand(ls_command());
  filesystems.subcommand(entry_command("stat"));
  filesystems.subcommand(entry_command("download").with_about(
      "Return an admitted signed download URL; no platform credentials go to storage"));
  filesystems.subcommand(execute_command());
  return filesystems;
}

}  // namespace velmora::branch_filesystems_args
