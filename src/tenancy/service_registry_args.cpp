#include "tenancy/service_registry_args.hpp"

#include <string_view>

#include "cli/invocation.hpp"
#include "help/help.hpp"

namespace velmora::service_registry_args {

namespace {

using args::Arg;
using args::Command;
using args::ValueParser;

Arg required_option(std::string long_name, std::string value_name) {
  return Arg::option(std::move(long_name), std::move(value_name)).is_required();
}

Arg required_uuid_option(std::string long_name, std::string value_name) {
  return required_option(std::move(long_name), std::move(value_name))
      .with_parser(ValueParser::uuid());
}

Arg request_file() {
  return required_option("request-file", "REQUEST_FILE").with_parser(ValueParser::path());
}

// A registration named by its UUID.
Command resource(std::string_view word) {
  Command c{std::string(word)};
  c.arg(Arg::positional("ID").is_required().with_parser(ValueParser::uuid()));
  return c;
}

Command replace(std::string_view word) {
  Command c = resource(word);
  args::JsonBodyArgs::add_to(c);
  return c;
}

Command binding_request() {
  Command c = resource("binding-request");
  c.arg(required_option("key", "KEY"));
  c.arg(required_option("system", "SYSTEM"));
  c.arg(required_option("contract", "CONTRACT"));
  c.arg(required_option("operation", "OPERATION"));
  c.arg(required_uuid_option("executor", "EXECUTOR"));
  c.arg(required_uuid_option("application-id", "APPLICATION_ID"));
  c.arg(required_uuid_option("operation-id", "OPERATION_ID"));
  c.arg(Arg::option("timeout-ms", "TIMEOUT_MS")
            .with_parser(ValueParser::unsigned_range(100, 120000))
            .with_default("60000"));
  c.arg(request_file().with_help("New local file; preserve it for plan/review/apply and recovery"));
  return c;
}

Command reconnect_request() {
  Command c = resource("reconnect-request");
  c.arg(required_uuid_option("operation-id", "OPERATION_ID"));
  c.arg(request_file());
  return c;
}

Command doctor() {
  Command c = resource("doctor");
  c.arg(Arg::option("health-path", "HEALTH_PATH").with_default("/health"));
  return c;
}

Command logs() {
  Command c = resource("logs");
  c.arg(required_option("path", "PATH")
            .with_help("Guest path, supplied explicitly. Never point this at a credential file"));
  c.arg(Arg::option("lines", "LINES")
            .with_parser(ValueParser::unsigned_range(1, 1000))
            .with_default("100"));
  c.arg(Arg::flag("follow").with_help("Follow for a bounded interval. Re-run for the next interval"));
  c.arg(Arg::option("seconds", "SECONDS")
            .with_parser(ValueParser::unsigned_range(1, 30))
            .with_default("15"));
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
  Command services("services");
  services.subcommand(Command("list"));
  services.subcommand(binding_request());
  services.subcommand(reconnect_request());
  services.subcommand(resource("status"));
  services.subcommand(resource("explain"));
  services.subcommand(doctor());
  services.subcommand(logs());
  Command create("create");
  args::JsonBodyArgs::add_to(create);
  services.subcommand(std::move(create));
  services.subcommand(resource("show"));
  services.subcommand(replace("replace"));
  services.subcommand(replace("reconnect"));
  services.subcommand(replace("update-policy"));
  services.subcommand(resource("disable"));
  services.runs(group_help);
  for (Command& sub : services.subcommands) sub.runs(not_built);
  return services;
}

}  // namespace velmora::service_registry_args
