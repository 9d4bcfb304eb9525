/*
 * Builds the `environments` command tree. Thirteen sub-commands come straight from `kRoutes`
 * through `route<I>`, and seven are assembled here: `access`, `start`, `stop`, `sync`, `exec`,
 * `set-os-updates` and `install-os-updates`. Each hand-built command gets a runner that reads its
 * `Matches` into an args struct with that struct's `from`, turns it into a platform request or a
 * `Submission`, and sends it with `environments::send` or `environments::submit_command`. The bare
 * group runs no request and renders a help page.
 */
#include "tenancy/environments_args.hpp"

#include <utility>

#include "help/help.hpp"
#include "tenancy/environments.hpp"

namespace velmora::environments_args {

namespace {

using args::Arg;
using args::Command;
using args::Invocation;
using args::Matches;
using args::required_value;
using args::ValueParser;
using resource_group::at;
using resource_group::with_id;

// Shared by every lifecycle command and both OS-update commands; the UUID parser means the value
// reaching the args structs is already canonical text.
Arg operation_id() {
  return Arg::option("operation-id", "OPERATION_ID").with_parser(ValueParser::uuid()).is_required();
}

// Shared by the lifecycle commands and `set-os-updates`; the value is parsed as an unsigned 64-bit
// number.
Arg expected_revision() {
  return Arg::option("expected-revision", "EXPECTED_REVISION")
      .with_parser(ValueParser::u64())
      .is_required();
}

// Falls back to 0 when no value is present; the options read through it are declared required, so
// parsing normally supplies one.
std::uint64_t u64_of(const Matches& m, std::string_view id) { return m.value_u64(id).value_or(0); }

// The skeleton of a queued command: the required UUID positional "ID", the operation id, the
// expected revision and the `--wait` flag. `start` and `sync` use it as is, while `stop` and
// `exec` add options. The caller must still attach a runner.
Command lifecycle(std::string word) {
  Command c = with_id(std::move(word));
  c.arg(operation_id());
  c.arg(expected_revision());
  c.arg(Arg::flag("wait").with_help("Poll this submitted command; a timeout does not cancel it"));
  return c;
}

Command stop_command() {
  Command stop = lifecycle("stop");
  stop.arg(Arg::flag("without-saving")
               .with_help("Stop without saving: the machine is fenced and the environment returns "
                          "to its last successful save; later changes are lost"));
  // The runner pairs `stop_submission`, which turns `StopArgs` into a `Submission`, with
  // `submit_command`, which posts it and prints the answer.
  stop.runs(args::send_built<StopArgs, environments::stop_submission, environments::submit_command>);
  return stop;
}

Command exec_command() {
  Command exec = lifecycle("exec");
  // The defaults "10000" and "65536" match the fallbacks in `ExecArgs::from` and the field
  // initialisers in `ExecArgs`; a change to one must be made in all three places.
  exec.arg(Arg::option("timeout-ms", "TIMEOUT_MS").with_parser(ValueParser::u64()).with_default("10000"));
  exec.arg(Arg::option("max-output-bytes", "MAX_OUTPUT_BYTES")
               .with_parser(ValueParser::u64())
               .with_default("65536"));
  // Only words after "--" are taken, so a guest argv such as `-- ls -la` is not parsed as this
  // command's options.
  exec.arg(Arg::positional("ARGV").repeatable().is_required().only_after_double_dash());
  exec.runs(args::send_built<ExecArgs, environments::exec_submission, environments::submit_command>);
  return exec;
}

Command access_command() {
  Command access = with_id("access");
  // Optional; when absent, `AccessArgs::principal` stays empty and the policy is asked for without
  // a principal.
  access.arg(Arg::option("principal", "PRINCIPAL").with_parser(ValueParser::uuid()));
  access.runs(args::send_built<AccessArgs, environments::access_request, environments::send>);
  return access;
}

Command set_os_updates_command() {
  Command c = with_id("set-os-updates");
  c.with_about(
      "Who installs the environment's Ubuntu updates: `automatic` (Velmora, weekly and when an "
      "operator flags an urgent update) or `manual` (only when a Manager asks)");
  c.arg(Arg::option("mode", "MODE")
            .is_required()
            .with_parser(ValueParser::choice({{"automatic", {}, false}, {"manual", {}, false}})));
  c.arg(operation_id());
  c.arg(expected_revision());
  c.runs(args::send_built<OsUpdatesModeArgs, environments::os_updates_mode_request,
                          environments::send>);
  return c;
}

Command install_os_updates_command() {
  Command c = with_id("install-os-updates");
  c.with_about("Install updates now, whatever the environment's mode; the operation id names the run");
  c.arg(operation_id());
  c.runs(args::send_built<OsUpdatesInstallArgs, environments::os_updates_install_request,
                          environments::send>);
  return c;
}

// `I` is the index of a `kRoutes` entry, fixed at compile time. The generated command runs
// `environments::execute` with that route.
template <std::size_t I>
Command route() {
  return resource_group::route_command<kRoutes, I, environments::execute>();
}

}  // namespace

// The principal is copied as an optional, so an absent `--principal` stays `nullopt`.
AccessArgs AccessArgs::from(const Matches& m) {
  return {required_value(m, "id"), m.value("principal")};
}

Lifecycle Lifecycle::from(const Matches& m) {
  // The wait flag is false unless `--wait` was typed.
  return {required_value(m, "id"), required_value(m, "operation_id"), u64_of(m, "expected_revision"),
          m.flag("wait")};
}

// `StopArgs` reuses `Lifecycle::from` for its shared options and adds the `--without-saving` flag.
StopArgs StopArgs::from(const Matches& m) { return {Lifecycle::from(m), m.flag("without_saving")}; }

ExecArgs ExecArgs::from(const Matches& m) {
  // These fallbacks repeat the declared option defaults, so the numbers stay the same whether or
  // not the parser fills them in.
  return {Lifecycle::from(m), m.value_u64("timeout_ms").value_or(10'000),
          m.value_u64("max_output_bytes").value_or(65'536), m.values("argv")};
}

OsUpdatesModeArgs OsUpdatesModeArgs::from(const Matches& m) {
  return {required_value(m, "id"), required_value(m, "mode"), required_value(m, "operation_id"),
          u64_of(m, "expected_revision")};
}

OsUpdatesInstallArgs OsUpdatesInstallArgs::from(const Matches& m) {
  return {required_value(m, "id"), required_value(m, "operation_id")};
}

// Twenty sub-commands are added, route-based and hand-built ones interleaved; the call order is
// the order they are registered.
args::Command command() {
  Command environments("environments");
  environments.subcommand(route<at(kRoutes, "list")>());
  environments.subcommand(route<at(kRoutes, "create")>());
  environments.subcommand(route<at(kRoutes, "show")>());
  environments.subcommand(access_command());
  environments.subcommand(route<at(kRoutes, "set-access")>());
  environments.subcommand(route<at(kRoutes, "access-defaults")>());
  environments.subcommand(route<at(kRoutes, "set-access-defaults")>());
  // `start` and `sync` have no options beyond the lifecycle ones. Their runners therefore build
  // the `Submission` inline, with `submission`'s default empty-object input.
  environments.subcommand(lifecycle("start").runs([](const Invocation& inv) {
    return environments::submit_command(
        inv.rt, environments::submission("start", Lifecycle::from(inv.matches)));
  }));
  environments.subcommand(stop_command());
  environments.subcommand(lifecycle("sync").runs([](const Invocation& inv) {
    return environments::submit_command(
        inv.rt, environments::submission("sync", Lifecycle::from(inv.matches)));
  }));
  environments.subcommand(exec_command());
  environments.subcommand(route<at(kRoutes, "command")>());
  environments.subcommand(route<at(kRoutes, "jobs")>());
  environments.subcommand(route<at(kRoutes, "run")>());
  environments.subcommand(route<at(kRoutes, "job")>());
  environments.subcommand(route<at(kRoutes, "cancel")>());
  environments.subcommand(route<at(kRoutes, "input")>());
  environments.subcommand(route<at(kRoutes, "os-updates")>());
  environments.subcommand(set_os_updates_command());
  environments.subcommand(install_os_updates_command());
  // Typed alone, the group shows its help page.
  environments.runs([](const Invocation&) -> Result<output::CommandOutput> {
    return help::render_topic({"service-operations"});
  });
  // With hyphens kept, a sub-command such as `set-os-updates` gets the id of the group, a dot and
  // "set-os-updates".
  return std::move(environments).with_id_fn(resource_group::id_keeping_hyphens);
}

}  // namespace velmora::environments_args
