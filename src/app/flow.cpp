#include "app/flow.hpp"

#include "app/command.hpp"
#include "app/command_table.hpp"
#include "app/runtime_load.hpp"
#include "cli/args.hpp"
#include "cli/prescan.hpp"
#include "core/envelope.hpp"
#include "core/ids.hpp"
#include "core/input.hpp"
#include "help/help.hpp"
#include "install/version_report.hpp"
#include "net/runtime.hpp"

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
  if (auto help = help::try_render_from_args(command_table::root_for, args))
    return {std::move(help->text), help->exit_kind};

  // Request id: the first "--request-id" wherever it stands, else a new one.
  auto given = prescan::request_id_from_args(args);
  std::string request_id = given ? std::move(*given) : ids::new_uuid();

  // The version report runs before the runtime exists, so it answers even where loading the
  // runtime would fail.
  if (prescan::global_version_requested(args)) {
    auto report = version_report::execute_version(sys);
    auto meta = envelope::Meta::make(request_id);
    if (!report) return error_document(std::move(report.error()), std::move(meta));
    return document(envelope::Envelope::success(std::move(*report), std::move(meta)),
                    ExitKind::kSuccess);
  }

  if (prescan::obsolete_workspace_command(args))
    return error_document(workspace_removed(), envelope::Meta::make(request_id));

  auto cli = command_table::parse_cli(args);
  if (!cli) return error_document(std::move(cli.error()), envelope::Meta::make(request_id));

  // The runtime's request id is the parsed "--request-id" (the deepest occurrence), else the
  // pre-scan's; documents of a failed load carry the pre-scan's.
  std::string runtime_request_id = cli->request_id ? *cli->request_id : request_id;
  auto rt = runtime_load::load(*cli, runtime_request_id, runtime::RuntimeOptions::from_env(sys), sys);
  if (!rt) {
    auto identity = correlation::ClientIdentity::from_cli(*cli, "parse-error", 0);
    return error_document(std::move(rt.error()),
                          envelope::Meta::from_identity(request_id, identity));
  }

  // Standard input is read once, up front, and only when an option names it.
  std::optional<std::string> stdin_text;
  if (cli->requests_stdin()) {
    auto text = sys.read_stdin();
    if (!text) return error_document(input::stdin_read_failed(text.error()), runtime::meta_from_runtime(*rt));
    if (!json::is_valid_utf8(*text))
      return error_document(input::stdin_read_failed("stream did not contain valid UTF-8"),
                            runtime::meta_from_runtime(*rt));
    stdin_text = std::move(*text);
  }

  auto outcome = command::execute(*rt, *cli, stdin_text);
  // The meta is taken after the command ran: final request sequence, last platform status.
  envelope::Meta meta = runtime::meta_from_runtime(*rt);
  if (!outcome) return error_document(std::move(outcome.error()), std::move(meta));
  if (auto* text = std::get_if<output::TextForm>(&outcome->form))
    return {std::move(text->text), text->exit_kind, std::move(text->source)};
  return document(
      envelope::Envelope::success(std::move(std::get<json::Value>(outcome->form)), std::move(meta)),
      ExitKind::kSuccess);
}

}  // namespace velmora::flow
