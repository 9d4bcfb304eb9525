#include "tenancy/environments_args.hpp"

#include <array>
#include <utility>

#include "cli/invocation.hpp"
#include "tenancy/resource_group.hpp"
#include "tenancy/environments.hpp"

namespace velmora::environments_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::required_value;
using args::ValueParser;

constexpr std::array<std::pair<std::string_view, EnvironmentSub>, 20> kSubs = {{
    {"list", EnvironmentSub::kList},
    {"create", EnvironmentSub::kCreate},
    {"show", EnvironmentSub::kShow},
    {"access", EnvironmentSub::kAccess},
    {"set-access", EnvironmentSub::kSetAccess},
    {"access-defaults", EnvironmentSub::kAccessDefaults},
    {"set-access-defaults", EnvironmentSub::kSetAccessDefaults},
    {"start", EnvironmentSub::kStart},
    {"stop", EnvironmentSub::kStop},
    {"sync", EnvironmentSub::kSync},
    {"exec", EnvironmentSub::kExec},
    {"command", EnvironmentSub::kCommand},
    {"jobs", EnvironmentSub::kJobs},
    {"run", EnvironmentSub::kRun},
    {"job", EnvironmentSub::kJob},
    {"cancel", EnvironmentSub::kCancel},
    {"input", EnvironmentSub::kInput},
    {"os-updates", EnvironmentSub::kOsUpdates},
    {"set-os-updates", EnvironmentSub::kSetOsUpdates},
    {"install-os-updates", EnvironmentSub::kInstallOsUpdates},
}};

Arg uuid_positional(std::string value_name) {
  return Arg::positional(std::move(value_name)).with_parser(ValueParser::uuid()).is_required();
}

Arg operation_id() {
  return Arg::option("operation-id", "OPERATION_ID").with_parser(ValueParser::uuid()).is_required();
}

Arg expected_revision() {
  return Arg::option("expected-revision", "EXPECTED_REVISION")
      .with_parser(ValueParser::u64())
      .is_required();
}

Command with_id(std::string word) {
  Command c(std::move(word));
  c.arg(uuid_positional("ID"));
  return c;
}

Command with_body(std::string word, bool names_environment) {
  Command c(std::move(word));
  if (names_environment) c.arg(uuid_positional("ID"));
  args::JsonBodyArgs::add_to(c);
  return c;
}

Command with_job(std::string word) {
  Command c = with_id(std::move(word));
  c.arg(uuid_positional("JOB_ID"));
  return c;
}

void add_lifecycle(Command& c) {
  c.arg(uuid_positional("ID"));
  c.arg(operation_id());
  c.arg(expected_revision());
  c.arg(Arg::flag("wait").with_help("Poll this submitted command; a timeout does not cancel it"));
}

Command lifecycle(std::string word) {
  Command c(std::move(word));
  add_lifecycle(c);
  return c;
}

Command stop_command() {
  Command stop = lifecycle("stop");
  stop.arg(Arg::flag("without-saving")
               .with_help("Stop without saving: the machine is fenced and the environment returns "
                          "to its last successful save; later changes are lost"));
  return stop;
}

Command exec_command() {
  Command exec = lifecycle("exec");
  exec.arg(Arg::option("timeout-ms", "TIMEOUT_MS").with_parser(ValueParser::u64()).with_default("10000"));
  exec.arg(Arg::option("max-output-bytes", "MAX_OUTPUT_BYTES")
               .with_parser(ValueParser::u64())
               .with_default("65536"));
  exec.arg(Arg::positional("ARGV").repeatable().is_required().only_after_double_dash());
  return exec;
}

Command access_command() {
  Command access = with_id("access");
  access.arg(Arg::option("principal", "PRINCIPAL").with_parser(ValueParser::uuid()));
  return access;
}

Command set_os_updates_command() {
  Command c("set-os-updates");
  c.with_about(
      "Who installs the environment's Ubuntu updates: `automatic` (Velmora, weekly and when an "
      "operator flags an urgent update) or `manual` (only when a Manager asks)");
  c.arg(uuid_positional("ID"));
  c.arg(Arg::option("mode", "MODE")
            .is_required()
            .with_parser(ValueParser::choice({{"automatic", {}, false}, {"manual", {}, false}})));
  c.arg(operation_id());
  c.arg(expected_revision());
  return c;
}

Command install_os_updates_command() {
  Command c("install-os-updates");
  c.with_about("Install updates now, whatever the environment's mode; the operation id names the run");
  c.arg(uuid_positional("ID"));
  c.arg(operation_id());
  return c;
}

EnvironmentCommand command_from(EnvironmentSub sub, const Matches& m) {
  using args::declared_flag;
  using args::declared_u64;
  using args::declared_value;
  EnvironmentCommand c;
  c.sub = sub;
  if (auto id = declared_value(m, "id")) c.id = *id;
  if (auto job = declared_value(m, "job_id")) c.job_id = *job;
  if (auto command = declared_value(m, "command_id")) c.command_id = *command;
  c.principal = declared_value(m, "principal");
  if (m.declared("body_json")) c.body = args::JsonBodyArgs::from(m);
  if (m.declared("operation_id")) {
    c.lifecycle.operation_id = required_value(m, "operation_id");
    c.lifecycle.expected_revision = declared_u64(m, "expected_revision").value_or(0);
    c.lifecycle.wait = declared_flag(m, "wait");
  }
  c.without_saving = declared_flag(m, "without_saving");
  if (auto v = declared_u64(m, "timeout_ms")) c.timeout_ms = *v;
  if (auto v = declared_u64(m, "max_output_bytes")) c.max_output_bytes = *v;
  c.argv = args::declared_values(m, "argv");
  if (auto mode = declared_value(m, "mode")) c.mode = *mode;
  return c;
}

// One runner on the group word serves the bare group and every sub-command below it.
Result<output::CommandOutput> run(const args::Invocation& inv) {
  return environments::execute(inv.rt, EnvironmentArgs::from(inv.matches), inv.stdin_text);
}

}  // namespace

std::string_view EnvironmentCommand::name() const {
  return kSubs[static_cast<std::size_t>(sub)].first;
}

EnvironmentArgs EnvironmentArgs::from(const Matches& matches) {
  const Matches* sub = matches.subcommand();
  auto kind = sub ? resource_group::sub_of(kSubs, sub->name()) : std::nullopt;
  if (!kind) return {};
  return {command_from(*kind, *sub)};
}

args::Command command() {
  Command environments("environments");
  environments.subcommand(Command("list"));
  environments.subcommand(with_body("create", false));
  environments.subcommand(with_id("show"));
  environments.subcommand(access_command());
  environments.subcommand(with_body("set-access", true));
  environments.subcommand(Command("access-defaults"));
  environments.subcommand(with_body("set-access-defaults", false));
  environments.subcommand(lifecycle("start"));
  environments.subcommand(stop_command());
  environments.subcommand(lifecycle("sync"));
  environments.subcommand(exec_command());
  Command command_status = with_id("command");
  command_status.arg(uuid_positional("COMMAND_ID"));
  environments.subcommand(std::move(command_status));
  environments.subcommand(with_id("jobs"));
  environments.subcommand(with_body("run", true));
  environments.subcommand(with_job("job"));
  environments.subcommand(with_job("cancel"));
  Command input = with_job("input");
  args::JsonBodyArgs::add_to(input);
  environments.subcommand(std::move(input));
  environments.subcommand(with_id("os-updates"));
  environments.subcommand(set_os_updates_command());
  environments.subcommand(install_os_updates_command());
  environments.runs(run);
  return environments.with_id_fn(resource_group::id_keeping_hyphens);
}

}  // namespace velmora::environments_args
