#include "app/command.hpp"

#include <algorithm>

#include "app/command_table.hpp"
#include "help/help.hpp"

namespace velmora::command {

namespace {

CliError output_format_unsupported() {
  return CliError("output_format_unsupported", "This command prints JSON only", 400,
                  ExitKind::kUsage)
      .with_detail("output", "text")
      .with_detail("supported", "ops machine");
}

// The matches of the chosen path, the top-level command first.
std::vector<const argparse::Matches*> chosen_path(const argparse::Matches& top) {
  std::vector<const argparse::Matches*> path;
  for (const argparse::Matches* m = &top; m; m = m->subcommand()) path.push_back(m);
  return path;
}

}  // namespace

Result<output::CommandOutput> execute(runtime::Runtime& rt, const args::Cli& cli,
                                      const StdinText& stdin_text) {
  std::vector<const argparse::Matches*> path;
  if (cli.command) path = chosen_path(*cli.command);
  if (cli.output == args::OutputFormat::kText &&
      std::none_of(path.begin(), path.end(),
                   [](const argparse::Matches* m) { return m->command().text_output; }))
    return fail(output_format_unsupported());
  if (!cli.command) {
    // The status is that of a usable profile: sign in first when nothing is stored.
    if (auto signed_in = rt.ensure_auth(); !signed_in) return fail(std::move(signed_in.error()));
    auto status = rt.root_status();
    if (!status) return fail(std::move(status.error()));
    return output::CommandOutput::json(std::move(*status));
  }
  // The deepest command that has a runner answers: a leaf, or a group typed alone.
  auto runs = std::find_if(path.rbegin(), path.rend(),
                           [](const argparse::Matches* m) { return m->command().runner != nullptr; });
  if (runs == path.rend()) return fail(CliError::not_implemented(cli.command_id()));
  std::vector<const argparse::Matches*> to_runner(path.begin(), runs.base());
  args::Invocation invocation{rt, **runs, std::move(to_runner), cli.command_id(), stdin_text,
                              cli.output};
  auto answer = (*runs)->command().runner(invocation);
  // A group typed alone names its help answer, rendered here from the tree of its family.
  if (answer)
    if (const auto* topic = std::get_if<output::HelpTopic>(&answer->form))
      return help::answer_topic(command_table::root_for, *topic);
  return answer;
}

}  // namespace velmora::command
