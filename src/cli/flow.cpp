#include "cli/flow.hpp"

#include "cli/args.hpp"
#include "cli/prescan.hpp"
#include "core/envelope.hpp"
#include "core/ids.hpp"
#include "help/help.hpp"
#include "install/local.hpp"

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
  // Help is answered from the raw arguments, before anything else of the invocation.
  if (auto help = help::try_render_from_args(args)) return {std::move(help->text), help->exit_kind};

  // Request id: the first "--request-id" wherever it stands, else a new one.
  auto given = prescan::request_id_from_args(args);
  std::string request_id = given ? std::move(*given) : ids::new_uuid();

  // The version report runs before the runtime exists, so it answers even where loading the
  // runtime would fail.
  if (prescan::global_version_requested(args)) {
    auto report = local::execute_version(sys);
    auto meta = envelope::Meta::make(request_id);
    if (!report) return error_document(std::move(report.error()), std::move(meta));
    return document(envelope::Envelope::success(std::move(*report), std::move(meta)),
                    ExitKind::kSuccess);
  }

  if (prescan::obsolete_workspace_command(args))
    return error_document(workspace_removed(), envelope::Meta::make(request_id));

  auto cli = args::parse_cli(args);
  if (!cli) return error_document(std::move(cli.error()), envelope::Meta::make(request_id));

  // No command runs yet: every parsed command line is answered as not implemented.
  return error_document(CliError::not_implemented(cli->command_id()),
                        envelope::Meta::make(request_id));
}

}  // namespace velmora::flow
