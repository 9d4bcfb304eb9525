/*
 * Runs a parsed command line: `execute` first refuses text output outside `ops machine`, answers a
 * line without a command with the root status, and otherwise hands the matches to
 * `execute_command`. `execute_command` dispatches on the family of the top-level word: auth and
 * session read their argument groups and pick one handler by `std::visit`, while ops, cli, help
 * and branch get the raw matches or their own readers. Families without a case fall to
 * `execute_unbuilt_family`, which prints their help page when they are given alone and otherwise
 * fails with a not-implemented error naming the command id. Several paths require a signed-in
 * profile (`ensure_auth`) or a resolved session target before they answer.
 */
#include "cli/command.hpp"

#include <algorithm>

#include "branch/branch.hpp"
#include "help/help.hpp"
#include "help/help_args.hpp"
#include "install/local.hpp"
#include "net/auth.hpp"
#include "net/cli_session.hpp"

namespace velmora::command {

namespace {

// True for `ops machine` with or without a sub-command.
bool is_ops_machine(const args::Cli& cli) {
  // Any other family is false at once, so the sub-command is read only on an ops line.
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
  // This check comes before the no-command branch, so `velmora --output text` with no command is
  // refused too; only a line under `ops machine` passes with `text`.
  if (cli.output == args::OutputFormat::kText && !is_ops_machine(cli))
    return fail(output_format_unsupported());
  if (!cli.command) {
    // The status is that of a usable profile: sign in first when nothing is stored.
    if (auto signed_in = rt.ensure_auth(); !signed_in) return fail(std::move(signed_in.error()));
    // Reached only after `ensure_auth` succeeded; its error is returned as is.
    auto status = rt.root_status();
    if (!status) return fail(std::move(status.error()));
    return output::CommandOutput::json(std::move(*status));
  }
  return execute_command(rt, cli, stdin_text);
}

Result<output::CommandOutput> execute_cli(runtime::Runtime& rt, const argparse::Matches& cli_words,
                                          const std::string& command_id,
                                          const StdinText& stdin_text) {
  (void)stdin_text;  // for the api executor
  // The word after `cli`; a bare `cli` prints the `cli` help topic.
  const argparse::Matches* sub = cli_words.subcommand();
  if (!sub) return help::render_topic({"cli"});
  if (sub->name() == "version") {
    auto report = local::execute_version(rt.system());
    if (!report) return fail(std::move(report.error()));
    return output::CommandOutput::json(std::move(*report));
  }
  // A bare `api` fails under the id "api", while anything below it fails under the full dotted id
  // from the caller.
  if (sub->name() == "api" && !sub->subcommand()) return fail(CliError::not_implemented("api"));
  return fail(CliError::not_implemented(command_id));
}

namespace {

// A new session's branch target, all four options given (the parser sees to that).
state::SessionTargetState target_from_args(args::SessionTargetArgs target) {
  // Org, project and instance fall back to empty strings when absent; the branch is moved over
  // without a default.
  return state::SessionTargetState{std::move(target.org).value_or(""),
                                   std::move(target.project).value_or(""),
                                   std::move(target.instance).value_or(""),
                                   std::move(target.branch)};
}

// Merges the lambdas given to it into one visitor, so each `std::visit` below picks the lambda
// whose parameter matches the active alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

Result<json::Value> execute_auth(runtime::Runtime& rt, const args::AuthArgs& auth) {
  // A bare `auth` answers like `auth status`.
  if (!auth.command) return auth::auth_status(rt);
  return std::visit(
      Overloaded{
          [&](const args::AuthStatusArgs&) { return auth::auth_status(rt); },
          [&](const args::AuthLoginArgs& a) { return auth::auth_login(rt, a.email, a.password); },
          [&](const args::AuthRegisterArgs& a) {
            return auth::auth_register(rt, a.email, a.username, a.display_name, a.password);
          },
          [&](const args::AuthRevokeArgs&) { return auth::revoke_auth(rt); },
      },
      *auth.command);
}

Result<json::Value> execute_session(runtime::Runtime& rt, const args::SessionArgs& session) {
  // Every session command, including the bare list, needs a signed-in profile first; a failed
  // sign-in stops before any dispatch.
  if (auto signed_in = rt.ensure_auth(); !signed_in) return fail(std::move(signed_in.error()));
  if (!session.command) return cli_session::session_list(rt, std::nullopt);
  return std::visit(
      Overloaded{
          [&](const args::SessionListArgs& a) { return cli_session::session_list(rt, a.status); },
          [&](const args::SessionCreateArgs& a) {
            // A space target takes precedence: when it is set, the branch fields are not read.
            if (a.target.space)
              return cli_session::create_space_session(rt, a.name, *a.target.space, a.purpose);
            return cli_session::create_branch_session(rt, a.name, target_from_args(a.target),
                                                      a.purpose);
          },
          [&](const args::SessionShowArgs& a) { return cli_session::session_show(rt, a.name); },
          [&](const args::SessionCloseArgs& a) { return cli_session::close_session(rt, a.name); },
      },
      *session.command);
}

Result<output::CommandOutput> execute_ops(runtime::Runtime& rt, const argparse::Matches& ops,
                                          const std::string& command_id,
                                          const StdinText& stdin_text,
                                          std::optional<args::OutputFormat> output) {
  (void)stdin_text;  // for the operation, usage and diagnostics executors
  (void)output;      // for the machine executor
  const argparse::Matches* family = ops.subcommand();
  if (!family) return help::render_topic({"ops"});
  const std::string& word = family->name();
  // True when the group is typed alone (`ops usage`), which decides whether its help page is the
  // answer.
  const bool bare = family->subcommand() == nullptr;

  // Usage and diagnostics fall back on the session's target for their scope.
  if (word == "usage" || word == "diagnostics") {
    // This runs before the bare check, so even `ops usage` alone fails when a named session cannot
    // be resolved.
    if (auto resolved = cli_session::resolve_cli_session_target_if_present(rt); !resolved)
      return fail(std::move(resolved.error()));
  }
  // Until each family's executor lands, its bare group keeps its answer and every command
  // below it answers "not implemented".
  if (bare) {
    if (word == "operation") return help::render_topic({"operation"});
    if (word == "usage" || word == "machine") return help::render_topic({"ops", word});
    if (word == "diagnostics") {
      // Unlike the other bare groups, `ops diagnostics` alone requires sign-in and then fails
      // rather than printing help.
      if (auto signed_in = rt.ensure_auth(); !signed_in) return fail(std::move(signed_in.error()));
      return fail(CliError::not_implemented("diagnostics"));
    }
  }
  // Reached by every command below a group and by a bare group word not listed above.
  return fail(CliError::not_implemented(command_id));
}

// A family whose commands are not built yet: given alone it prints its help page (`system`
// resolves a named session first, as its executor will); anything below it answers
// "command_not_implemented" naming the family and the group typed after it ("tenancy.org").
// Later words may be values the user typed, so they are not repeated.
Result<output::CommandOutput> execute_unbuilt_family(runtime::Runtime& rt,
                                                     const argparse::Matches& words) {
  const auto& pending = words.pending_words();
  // Alone means no sub-command matched and no leftover words were kept.
  if (pending.empty() && !words.subcommand()) {
    if (words.name() == "system") {
      if (auto resolved = cli_session::resolve_cli_session_target_if_present(rt); !resolved)
        return fail(std::move(resolved.error()));
    }
    return help::render_topic({words.name()});
  }
  std::string id = argparse::command_id(words);
  // A first leftover word that starts with "-" is an option, so the id stays the family alone.
  if (!pending.empty() && !pending.front().starts_with("-")) {
    std::string group = pending.front();
    // Dashes become underscores to match dotted ids: `tenancy org-member x` fails as
    // "tenancy.org_member", and "x" is never shown.
    std::replace(group.begin(), group.end(), '-', '_');
    id += "." + group;
  }
  return fail(CliError::not_implemented(id));
}

Result<output::CommandOutput> execute_command(runtime::Runtime& rt, const args::Cli& cli,
                                              const StdinText& stdin_text) {
  // Precondition: `cli.command` is set; `execute` only calls this after checking it.
  const argparse::Matches& words = *cli.command;
  // Wraps a JSON result as command output and passes any error through unchanged.
  auto as_json = [](Result<json::Value> value) -> Result<output::CommandOutput> {
    if (!value) return fail(std::move(value.error()));
    return output::CommandOutput::json(std::move(*value));
  };
  switch (*cli.family()) {
    case args::Family::kAuth:
      return as_json(execute_auth(rt, args::AuthArgs::from(words)));
    case args::Family::kSession:
      return as_json(execute_session(rt, args::SessionArgs::from(words)));
    case args::Family::kOps:
      return execute_ops(rt, words, cli.command_id(), stdin_text, cli.output);
    case args::Family::kHelp:
      return help::execute(help_args::HelpArgs::from(words));
    case args::Family::kCli:
      return execute_cli(rt, words, cli.command_id(), stdin_text);
    case args::Family::kBranch:
      return branch::execute(rt, branch_args::BranchArgs::from(words), stdin_text);
    // Every family without its own case, so a new family with an executor needs a case above.
    default:
      return execute_unbuilt_family(rt, words);
  }
}

}  // namespace velmora::command
