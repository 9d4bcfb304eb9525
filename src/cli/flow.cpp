#include "cli/flow.hpp"

#include "cli/args.hpp"
#include "cli/prescan.hpp"
#include "core/envelope.hpp"
#include "core/ids.hpp"

namespace velmora::flow {

namespace {

output::InvocationOutput document(const envelope::Envelope& env, ExitKind kind) {
  return {envelope::render_json(env), kind};
}

output::InvocationOutput error_document(CliError error, envelope::Meta meta) {
  ExitKind kind = error.exit_kind;
  return document(envelope::Envelope::error(std::move(error), std::move(meta)), kind);
}

CliError workspace_removed() {
  return CliError("workspace_removed", "The workspace command has been replaced by session targets",
                  400, ExitKind::kUsage)
      .with_detail("replacement",
                   "session create <name> --org <org> --project <project> --instance <instance>")
      .with_detail("branch_target",
                   "create a separate session for each org/project/instance/branch target");
}

}  // namespace

output::InvocationOutput run_with_args(const std::vector<std::string>& args, system::System& sys) {
  (void)sys;
  // Request id: the first "--request-id" wherever it stands, else a new one.
  auto given = prescan::request_id_from_args(args);
  std::string request_id = given ? std::move(*given) : ids::new_uuid();

  if (prescan::global_version_requested(args))
    return error_document(CliError::not_implemented("cli.version"), envelope::Meta::make(request_id));

  if (prescan::obsolete_workspace_command(args))
    return error_document(workspace_removed(), envelope::Meta::make(request_id));

  auto cli = args::parse_cli(args);
  if (!cli) return error_document(std::move(cli.error()), envelope::Meta::make(request_id));

  // No command runs yet: every parsed command line is answered as not implemented.
  return error_document(CliError::not_implemented(cli->command_id()),
                        envelope::Meta::make(request_id));
}

}  // namespace velmora::flow
