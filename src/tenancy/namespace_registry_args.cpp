#include "tenancy/namespace_registry_args.hpp"

#include <string_view>

#include "cli/invocation.hpp"
#include "help/help.hpp"

namespace velmora::namespace_registry_args {

namespace {

using args::Arg;
using args::Command;
using args::ValueParser;

Command resource(std::string_view word) {
  Command c{std::string(word)};
  c.arg(Arg::positional("ID").is_required().with_parser(ValueParser::uuid()));
  return c;
}

Command about(std::string_view word, std::string text) {
  Command c{std::string(word)};
  c.with_about(std::move(text));
  return c;
}

// Typed alone, the group prints its page.
Result<output::CommandOutput> group_help(const args::Invocation&) {
  return help::render_topic({"service-capabilities"});
}

// Not built yet: every sub-command answers so, under its own command id.
Result<output::CommandOutput> not_built(const args::Invocation& inv) {
  return fail(CliError::not_implemented(inv.command_id));
}

}  // namespace

args::Command command() {
  Command namespaces("namespaces");
  namespaces.subcommand(Command("list"));
  namespaces.subcommand(resource("show"));
  namespaces.subcommand(
      about("transport-groups", "Discover the deployed protocol groups used in route targets"));
  namespaces.subcommand(
      about("connections", "Inspect acknowledged routes, addresses and pending activation"));
  namespaces.subcommand(
      about("resume-activation", "Resume the exact saved activation after an interrupted response"));
  Command create("create");
  args::JsonBodyArgs::add_to(create);
  namespaces.subcommand(std::move(create));
  Command replace = resource("replace");
  args::JsonBodyArgs::add_to(replace);
  namespaces.subcommand(std::move(replace));
  namespaces.subcommand(resource("disable"));
  namespaces.runs(group_help);
  for (Command& sub : namespaces.subcommands) sub.runs(not_built);
  return namespaces;
}

}  // namespace velmora::namespace_registry_args
