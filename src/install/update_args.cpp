/*
 * Defines the `update` command's options and turns the parsed matches into `UpdateArgs` for
 * `update::execute`, whose JSON result the runner hands on as the command's output.
 */
#include "install/update_args.hpp"

#include "cli/invocation.hpp"
#include "cli/path_segment_arg.hpp"

namespace velmora::update_args {

using args::Arg;

update::UpdateArgs from(const args::Matches& m) {
  update::UpdateArgs a;
  // These fallbacks match the option defaults declared in `command()`, so the values stay the same
  // whether or not the parser supplied a default.
  a.channel = m.value("channel").value_or("stable");
  a.check = m.flag("check");
  a.target = m.value("target");
  a.request_timeout_ms = m.value_i64("request_timeout_ms").value_or(120000);
  if (auto p = m.value("install_path")) a.install_path = std::filesystem::path(*p);
  if (auto p = m.value("metadata_path")) a.metadata_path = std::filesystem::path(*p);
  return a;
}

args::Command command() {
  args::Command update("update");
  update.arg(Arg::option("channel", "CHANNEL")
                  .with_default("stable")
                  .with_parser(args::path_segment_value()));
  update.arg(Arg::flag("check"));
  update.arg(Arg::option("target", "TARGET"));
  update.arg(Arg::option("request-timeout-ms", "REQUEST_TIMEOUT_MS")
                 .with_parser(args::ValueParser::i64())
                 .with_default("120000"));
  // The two path options are hidden from help but parsed as paths like any other option.
  update.arg(Arg::option("install-path", "INSTALL_PATH").with_parser(args::ValueParser::path()).is_hidden());
  update.arg(Arg::option("metadata-path", "METADATA_PATH").with_parser(args::ValueParser::path()).is_hidden());
  // Each run parses the matches anew and wraps the result or error of `execute` as JSON output.
  update.runs([](const args::Invocation& inv) -> Result<output::CommandOutput> {
    return args::json_output(update::execute(inv.rt, from(inv.matches)));
  });
  return update;
}

}  // namespace velmora::update_args
