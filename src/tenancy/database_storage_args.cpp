#include "tenancy/database_storage_args.hpp"

#include <string_view>

#include "cli/invocation.hpp"
#include "help/help.hpp"

namespace velmora::database_storage_args {

namespace {

using args::Arg;
using args::Command;
using args::ValueParser;

Command plain(std::string_view word) { return Command(std::string(word)); }

// A positional UUID "ID", held in lower-case hyphenated form.
Command with_id(std::string_view word) {
  Command c{std::string(word)};
  c.arg(Arg::positional("ID").is_required().with_parser(ValueParser::uuid()));
  return c;
}

Command with_body(Command c) {
  args::JsonBodyArgs::add_to(c);
  return c;
}

// Typed alone, the group prints its page.
Result<output::CommandOutput> group_help(const args::Invocation&) {
  return help::render_topic({"database-storage"});
}

// Not built yet: every sub-command answers so, under its own command id.
Result<output::CommandOutput> not_built(const args::Invocation& inv) {
  return fail(CliError::not_implemented(inv.command_id));
}

}  // namespace

args::Command command() {
  Command storage("storage");
  storage.subcommand(plain("show"));
  storage.subcommand(plain("recovery"));
  storage.subcommand(plain("lifecycle"));
  storage.subcommand(with_body(plain("lifecycle-policy")));
  storage.subcommand(with_body(with_id("retention")));
  storage.subcommand(with_body(plain("refresh")));
  storage.subcommand(with_body(plain("policy-preview")));
  storage.subcommand(with_body(plain("policy")));
  storage.subcommand(with_body(plain("cleanup")));
  storage.subcommand(with_body(plain("restore")));
  storage.subcommand(with_id("operation"));
  storage.subcommand(with_body(with_id("release-snapshot")));
  storage.runs(group_help);
  for (Command& sub : storage.subcommands) sub.runs(not_built);
  return storage;
}

}  // namespace velmora::database_storage_args
