/*
 * Builds the `install` command tree and turns parsed matches into the argument structs of the
 * install module. `command()` registers `status`, `plan`, `apply` and `cleanup`, and the bare
 * `install` runs the same handler as `status`. `plan` and `apply` share one option set from
 * `plan_command`. Each handler converts its matches with the matching `*_from` function, calls
 * into `install`, and wraps the result as JSON output.
 */
#include "install/install_args.hpp"

#include "cli/invocation.hpp"
#include "cli/path_segment_arg.hpp"

namespace velmora::install_args {

using args::Arg;
using args::Command;
using Output = Result<output::CommandOutput>;

namespace {

// An absent option gives nullopt, so the install code applies its own defaults instead of
// receiving an empty path.
std::optional<std::filesystem::path> path_value(const args::Matches& m, std::string_view id) {
  if (auto v = m.value(id)) return std::filesystem::path(*v);
  return std::nullopt;
}

void add_location_options(Command& c) {
  c.arg(Arg::option("install-dir", "INSTALL_DIR").with_parser(args::ValueParser::path()));
  c.arg(Arg::option("metadata-path", "METADATA_PATH").with_parser(args::ValueParser::path()));
}

// `plan` and `apply` take identical options, so both are built here and differ only in the runner
// passed in.
Command plan_command(const char* name, args::Runner runner) {
  Command c(name);
  c.arg(Arg::option("channel", "CHANNEL")
                  .with_default("stable")
                  .with_parser(args::path_segment_value()));
  c.arg(Arg::option("target", "TARGET"));
  add_location_options(c);
  c.arg(Arg::flag("remove-unmanaged"));
  c.arg(Arg::flag("skip-path-update"));
  // The default of 120000 is the same as the `InstallPlanArgs` default, so omitting the option and
  // leaving the struct untouched agree.
  c.arg(Arg::option("request-timeout-ms", "REQUEST_TIMEOUT_MS")
            .with_parser(args::ValueParser::u64())
            .with_default("120000"));
  return std::move(c.runs(runner));
}

}  // namespace

install::InstallStatusArgs status_from(const args::Matches& m) {
  // The bare `install` command declares no location options, so its matches are not queried for
  // them and an empty struct is returned.
  if (!m.declared("install_dir")) return {};  // the bare group: both options absent
  return {path_value(m, "install_dir"), path_value(m, "metadata_path")};
}

install::InstallPlanArgs plan_from(const args::Matches& m) {
  install::InstallPlanArgs a;
  // The fallback repeats the parser default, so `channel` is "stable" even when the matches carry
  // no value.
  a.channel = m.value("channel").value_or("stable");
  a.target = m.value("target");
  a.install_dir = path_value(m, "install_dir");
  a.metadata_path = path_value(m, "metadata_path");
  a.remove_unmanaged = m.flag("remove_unmanaged");
  a.skip_path_update = m.flag("skip_path_update");
  // The same fallback as the channel: 120000 when the value is absent.
  a.request_timeout_ms = m.value_u64("request_timeout_ms").value_or(120000);
  return a;
}

install::InstallCleanupArgs cleanup_from(const args::Matches& m) {
  return {path_value(m, "install_dir"), path_value(m, "metadata_path"), m.flag("remove_unmanaged")};
}

Command command() {
  auto run_status = [](const args::Invocation& inv) -> Output {
    return args::json_output(install::status(status_from(inv.matches), inv.rt.system()));
  };
  Command status("status");
  add_location_options(status);
  status.runs(run_status);

  Command cleanup("cleanup");
  add_location_options(cleanup);
  cleanup.arg(Arg::flag("remove-unmanaged"));
  cleanup.runs([](const args::Invocation& inv) -> Output {
    return args::json_output(install::cleanup(cleanup_from(inv.matches), inv.rt.system()));
  });

  Command install("install");
  install.subcommand(std::move(status));
  install.subcommand(plan_command("plan", [](const args::Invocation& inv) -> Output {
    return args::json_output(install::plan(inv.rt, plan_from(inv.matches)));
  }));
  install.subcommand(plan_command("apply", [](const args::Invocation& inv) -> Output {
    return args::json_output(install::apply(inv.rt, plan_from(inv.matches)));
  }));
  install.subcommand(std::move(cleanup));
  // The bare group reuses the status handler, and `status_from` copes with its missing options.
  install.runs(run_status);
  return install;
}

}  // namespace velmora::install_args
