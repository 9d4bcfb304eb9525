#include "tenancy/environments_args.hpp"

#include <string_view>

#include "cli/invocation.hpp"
#include "help/help.hpp"

namespace velmora::environments_args {

namespace {

using args::Arg;
using args::Command;
using args::ValueParser;

Arg uuid_positional(std::string value_name) {
  return Arg::positional(std::move(value_name)).is_required().with_parser(ValueParser::uuid());
}

Arg required_uuid_option(std::string long_name, std::string value_name) {
  return Arg::option(std::move(long_name), std::move(value_name))
      .is_required()
      .with_parser(ValueParser::uuid());
}

Command plain(std::string_view word) { return Command(std::string(word)); }

Command id(std::string_view word) {
  Command c{std::string(word)};
  c.arg(uuid_positional("ID"));
  return c;
}

Command job_id(std::string_view word) {
  Command c = id(word);
  c.arg(uuid_positional("JOB_ID"));
  return c;
}

Command with_body(Command c) {
  args::JsonBodyArgs::add_to(c);
  return c;
}

// A command submitted to the environment's queue, optionally waited for.
Command lifecycle(std::string_view word) {
  Command c = id(word);
  c.arg(required_uuid_option("operation-id", "OPERATION_ID"));
  c.arg(Arg::option("expected-revision", "EXPECTED_REVISION")
            .is_required()
            .with_parser(ValueParser::u64()));
  c.arg(Arg::flag("wait").with_help("Poll this submitted command; a timeout does not cancel it"));
  return c;
}

Command access() {
  Command c = id("access");
  c.arg(Arg::option("principal", "PRINCIPAL").with_parser(ValueParser::uuid()));
  return c;
}

Command stop() {
  Command c = lifecycle("stop");
  c.arg(Arg::flag("without-saving")
            .with_help("Stop without saving: the machine is fenced and the environment returns "
                       "to its last successful save; later changes are lost"));
  return c;
}

// The guest's words travel after "--", so they may begin with "-".
Command exec() {
  Command c = lifecycle("exec");
  c.arg(Arg::option("timeout-ms", "TIMEOUT_MS")
            .with_parser(ValueParser::u64())
            .with_default("10000"));
  c.arg(Arg::option("max-output-bytes", "MAX_OUTPUT_BYTES")
            .with_parser(ValueParser::u64())
            .with_default("65536"));
  c.arg(Arg::positional("ARGV").is_required().repeatable());
  return c;
}

Command command_id() {
  Command c = id("command");
  c.arg(uuid_positional("COMMAND_ID"));
  return c;
}

Command set_os_updates() {
  Command c = id("set-os-updates");
  c.with_about(
      "Who installs the environment's Ubuntu updates: `automatic` (Velmora, weekly and when an "
      "operator flags an urgent update) or `manual` (only when a Manager asks)");
  c.arg(Arg::option("mode", "MODE")
            .is_required()
            .with_parser(ValueParser::choice({{"automatic", std::nullopt, false},
                                              {"manual", std::nullopt, false}})));
  c.arg(required_uuid_option("operation-id", "OPERATION_ID"));
  c.arg(Arg::option("expected-revision", "EXPECTED_REVISION")
            .is_required()
            .with_parser(ValueParser::u64()));
  return c;
}

Command install_os_updates() {
  Command c = id("install-os-updates");
  c.with_about("Install updates now, whatever the environment's mode; the operation id names the run");
  c.arg(required_uuid_option("operation-id", "OPERATION_ID"));
  return c;
}

// Typed alone, the group prints its page.
Result<output::CommandOutput> group_help(const args::Invocation&) {
  return help::render_topic({"service-operations"});
}

// Not built yet: every sub-command answers so, under its own command id.
Result<output::CommandOutput> not_built(const args::Invocation& inv) {
  return fail(CliError::not_implemented(inv.command_id));
}

}  // namespace

args::Command command() {
  Command environments("environments");
  environments.subcommand(plain("list"));
  environments.subcommand(with_body(plain("create")));
  environments.subcommand(id("show"));
  environments.subcommand(access());
  environments.subcommand(with_body(id("set-access")));
  environments.subcommand(plain("access-defaults"));
  environments.subcommand(with_body(plain("set-access-defaults")));
  environments.subcommand(lifecycle("start"));
  environments.subcommand(stop());
  environments.subcommand(lifecycle("sync"));
  environments.subcommand(exec());
  environments.subcommand(command_id());
  environments.subcommand(id("jobs"));
  environments.subcommand(with_body(id("run")));
  environments.subcommand(job_id("job"));
  environments.subcommand(job_id("cancel"));
  environments.subcommand(with_body(job_id("input")));
  environments.subcommand(id("os-updates"));
  environments.subcommand(set_os_updates());
  environments.subcommand(install_os_updates());
  environments.runs(group_help);
  for (Command& sub : environments.subcommands) sub.runs(not_built);
  return environments;
}

}  // namespace velmora::environments_args
