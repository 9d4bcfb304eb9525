/*
 * Builds the `model` group, whose only sub-command `read` takes a JSON body and an optional
 * timeout, and reads its matches into SystemModelReadArgs.
 */
#include "branch/system_model_args.hpp"

#include "branch/gateway.hpp"
#include "cli/invocation.hpp"

namespace velmora::system_model_args {

SystemModelReadArgs SystemModelReadArgs::from(const args::Matches& m) {
  return {args::JsonBodyArgs::from(m), m.value_i64("request_timeout_ms")};
}

args::Command command() {
  args::Command read("read");
  args::JsonBodyArgs::add_to(read);
  read.arg(args::Arg::option("request-timeout-ms", "REQUEST_TIMEOUT_MS")
               .with_parser(args::ValueParser::i64())
               .with_help("Core's time limit for the read in milliseconds, sent as \"timeout_ms\" "
                          "(1000–900000; without it no limits are sent)"));
  // run_step builds SystemModelReadArgs from the matches and passes them to
  // gateway::execute_system_model_read.
  read.runs(args::run_step<SystemModelReadArgs, gateway::execute_system_model_read>);
  args::Command model("model");
  model.subcommand(std::move(read));
  // A bare `model` fails as not implemented rather than printing help.
  model.runs([](const args::Invocation&) -> Result<output::CommandOutput> {
    return fail(CliError::not_implemented("branch model"));
  });
  return model;
}

}  // namespace velmora::system_model_args
