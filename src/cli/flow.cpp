#include "cli/flow.hpp"

#include "cli/prescan.hpp"
#include "core/envelope.hpp"
#include "core/ids.hpp"
#include "help/help.hpp"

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
  // Help is answered from the raw arguments, before anything else of the invocation.
  if (auto help = help::try_render_from_args(args)) return {std::move(help->text), help->exit_kind};

  // Request id: the first "--request-id" wherever it stands, else a new one.
  auto given = prescan::request_id_from_args(args);
  std::string request_id = given ? std::move(*given) : ids::new_uuid();

  if (prescan::global_version_requested(args))
    return error_document(CliError::not_implemented("cli.version"), envelope::Meta::make(request_id));

  if (prescan::obsolete_workspace_command(args))
    return error_document(workspace_removed(), envelope::Meta::make(request_id));

  // The command tree is not assembled yet: nothing parses.
  return error_document(CliError("cli_usage_invalid", "CLI arguments are invalid", 400,
                                 ExitKind::kUsage)
                            .with_detail("kind", "unrecognized_subcommand")
                            .with_detail("reason", "no command is available yet"),
                        envelope::Meta::make(request_id));
}

}  // namespace velmora::flow
