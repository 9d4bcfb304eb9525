/*
 * Builds the `iam` command tree. Every runner, the bare help page included, is wrapped in
 * after_session. So a failure to resolve the CLI session ends the command before any help is
 * rendered or any request is made.
 */
#include "branch/iam_args.hpp"

#include "branch/iam.hpp"
#include "cli/invocation.hpp"
#include "help/help.hpp"
#include "net/cli_session.hpp"

namespace velmora::iam_args {

namespace {

using args::Invocation;
using Output = Result<output::CommandOutput>;
using Runner = Output (*)(const Invocation&);

// Every form of `branch iam` resolves the CLI session before anything else.
template <Runner Run>
Output after_session(const Invocation& inv) {
  // Only a failure matters; the resolved value is discarded.
  if (auto ok = cli_session::resolve_cli_session_target(inv.rt); !ok)
    return fail(std::move(ok.error()));
  return Run(inv);
}

// Even the help page runs only after the session resolves, because it too goes through
// after_session.
Output page(const Invocation&) { return help::render_topic({"iam"}); }

Output current_principal(const Invocation& inv) { return iam::current_principal(inv.rt); }

Output resolve_platform_principals(const Invocation& inv) {
  return iam::resolve_platform_principals(inv.rt,
                                          ResolvePlatformPrincipalsArgs::from(inv.matches));
}

}  // namespace

ResolvePlatformPrincipalsArgs ResolvePlatformPrincipalsArgs::from(const args::Matches& m) {
  // Values are taken in the order given on the command line.
  return {m.values("principal")};  // the parser keeps UUIDs in canonical form
}

args::Command command() {
  args::Command resolve("resolve-platform-principals");
  resolve.with_about("Resolve platform members to identities of the session's branch");
  // The option is both repeatable and required, so at least one principal is given. The UUID
  // parser refuses bad values before any runner starts.
  resolve.arg(args::Arg::option("principal", "PRINCIPALS")
                  .repeatable()
                  .is_required()
                  .with_parser(args::ValueParser::uuid())
                  .with_help("A platform principal UUID; give the option once per principal"));
  resolve.runs(after_session<resolve_platform_principals>);

  args::Command iam("iam");
  iam.with_about("Identity and access on the session's branch");
  iam.subcommand(args::Command("current-principal")
                     .with_about("Show who a fresh admission admits you as on the session's branch")
                     .runs(after_session<current_principal>));
  iam.subcommand(std::move(resolve));
  // A bare `iam` needs a session as well, like the two sub-commands.
  iam.runs(after_session<page>);
  return iam;
}

}  // namespace velmora::iam_args
