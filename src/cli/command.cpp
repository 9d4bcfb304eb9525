#include "cli/command.hpp"

#include "branch/branch.hpp"
#include "help/help.hpp"
#include "help/help_args.hpp"
#include "install/local.hpp"

namespace velmora::command {

namespace {

// True for `ops machine` with or without a sub-command.
bool is_ops_machine(const args::Cli& cli) {
  if (cli.family() != args::Family::kOps) return false;
  const argparse::Matches* sub = cli.command->subcommand();
  return sub && sub->name() == "machine";
}

CliError output_format_unsupported() {
  return CliError("output_format_unsupported", "This command prints JSON only", 400,
                  ExitKind::kUsage)
      .with_detail("output", "text")
      .with_detail("supported", "ops machine");
}

}  // namespace

Result<output::CommandOutput> execute(runtime::Runtime& rt, const args::Cli& cli,
                                      const StdinText& stdin_text) {
  if (cli.output == args::OutputFormat::kText && !is_ops_machine(cli))
    return fail(output_format_unsupported());
  if (!cli.command) {
    // Making sure of a credential comes with sign-in; until then the status reports it.
    auto status = rt.root_status();
    if (!status) return fail(std::move(status.error()));
    return output::CommandOutput::json(std::move(*status));
  }
  return execute_command(rt, cli, stdin_text);
}

Result<output::CommandOutput> execute_cli(runtime::Runtime& rt, const argparse::Matches& cli_words,
                                          const std::string& command_id,
                                          const StdinText& stdin_text) {
  (void)rt;
  (void)stdin_text;
  const argparse::Matches* sub = cli_words.subcommand();
  if (!sub) return help::render_topic({"cli"});
  if (sub->name() == "version") {
    auto report = local::execute_version(rt.system());
    if (!report) return fail(std::move(report.error()));
    return output::CommandOutput::json(std::move(*report));
  }
  if (sub->name() == "api" && !sub->subcommand()) return fail(CliError::not_implemented("api"));
  return fail(CliError::not_implemented(command_id));
}

Result<output::CommandOutput> execute_command(runtime::Runtime& rt, const args::Cli& cli,
                                              const StdinText& stdin_text) {
  const argparse::Matches& words = *cli.command;
  switch (*cli.family()) {
    case args::Family::kHelp:
      return help::execute(help_args::HelpArgs::from(words));
    case args::Family::kCli:
      return execute_cli(rt, words, cli.command_id(), stdin_text);
    case args::Family::kBranch:
      return branch::execute(rt, branch_args::BranchArgs::from(words), stdin_text);
    default:
      return fail(CliError::not_implemented(cli.command_id()));
  }
}

}  // namespace velmora::command
