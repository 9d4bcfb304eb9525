/*
 * Builds the `connect` command tree of five verbs, each with a required --directory path.
 * `prepare` and `revise` also take the JSON body options, `revise` adds its successor directory
 * and version, and `apply` adds the reviewed fingerprint. Each verb's runner turns its matches
 * into the matching args struct and passes it to the prepare, revision or auth_connect module. The
 * result comes back wrapped as JSON output. The bare group renders the connect-app help page.
 */
#include "auth_connect/auth_connect_args.hpp"

#include "auth_connect/auth_connect.hpp"
#include "auth_connect/auth_connect_prepare.hpp"
#include "auth_connect/auth_connect_revision.hpp"
#include "cli/invocation.hpp"
#include "help/help.hpp"

namespace velmora::auth_connect_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;

// Every path option built here is both path-parsed and required, so the argument layer refuses a
// verb typed without it.
Arg path_option(std::string long_name, std::string value_name) {
  return Arg::option(std::move(long_name), std::move(value_name))
      .with_parser(args::ValueParser::path())
      .is_required();
}

// All five verbs get the same --directory option from here. command() adds the options a verb
// needs beyond it.
Command verb(std::string name, std::string about) {
  Command c(std::move(name));
  c.with_about(std::move(about));
  c.arg(path_option("directory", "DIRECTORY"));
  return c;
}

// The typed text is kept next to the path so a result can echo it exactly as given, whatever the
// working directory.
DirectoryArgs directory_from(const Matches& m) {
  std::string text = args::required_value(m, "directory");
  return {std::filesystem::path(text), text};
}

}  // namespace

PrepareArgs PrepareArgs::from(const Matches& m) {
  return {directory_from(m), args::JsonBodyArgs::from(m)};
}

ReviseArgs ReviseArgs::from(const Matches& m) {
  // The option is declared as next-directory and read back under the id next_directory, the same
  // way --directory is read as "directory".
  std::string next = args::required_value(m, "next_directory");
  // Brace order follows the ReviseArgs fields: journal directory, next path, next text, version,
  // then the successor body.
  return {directory_from(m), std::filesystem::path(next), next, args::required_value(m, "version"),
          args::JsonBodyArgs::from(m)};
}

PlanArgs PlanArgs::from(const Matches& m) { return {directory_from(m)}; }

ApplyArgs ApplyArgs::from(const Matches& m) {
  return {directory_from(m), args::required_value(m, "confirm")};
}

StatusArgs StatusArgs::from(const Matches& m) { return {directory_from(m)}; }

args::Command command() {
  Command prepare = verb("prepare",
                         "Inspect the selected branch and save credential-free setup artifacts. "
                         "No remote writes");
  // The intent of `prepare` arrives through the JSON body options.
  args::JsonBodyArgs::add_to(prepare);

  Command revise = verb("revise",
                        "Prepare a reviewed successor using this journal's existing "
                        "bundle/record/ownership IDs");
  revise.arg(path_option("next-directory", "NEXT_DIRECTORY"));
  // The version is taken as text and passed on unparsed.
  revise.arg(Arg::option("version", "VERSION").is_required());
  args::JsonBodyArgs::add_to(revise);

  Command plan = verb("plan",
                      "Verify/publish the saved bundle and prepare a normal composition plan. "
                      "Does not apply it");

  Command apply = verb("apply",
                       "Apply only the explicitly reviewed plan fingerprint; retain operation "
                       "identity on retry");
  // No default exists: `apply` refuses to run without an explicit fingerprint.
  apply.arg(Arg::option("confirm", "CONFIRM")
                .is_required()
                .with_help("Exact fingerprint returned by connect plan, after reviewing all "
                           "effects/acknowledgements"));

  Command status = verb("status",
                        "Inspect the saved operation and current Auth configuration without "
                        "changing either");

  using args::Invocation;
  // The prepare and revise runners build their args and hand them to their modules along with
  // standard input, which carries a body given on stdin.
  prepare.runs([](const Invocation& inv) {
    return args::json_output(
        auth_connect_prepare::prepare(inv.rt, PrepareArgs::from(inv.matches), inv.stdin_text));
  });
  revise.runs([](const Invocation& inv) {
    return args::json_output(
        auth_connect_revision::revise(inv.rt, ReviseArgs::from(inv.matches), inv.stdin_text));
  });
  plan.runs([](const Invocation& inv) {
    // plan, apply and status go to the auth_connect entry points that take their args structs.
    // None of these three reads standard input.
    return args::json_output(auth_connect::plan(inv.rt, PlanArgs::from(inv.matches)));
  });
  apply.runs([](const Invocation& inv) {
    return args::json_output(auth_connect::apply(inv.rt, ApplyArgs::from(inv.matches)));
  });
  status.runs([](const Invocation& inv) {
    return args::json_output(auth_connect::status(inv.rt, StatusArgs::from(inv.matches)));
  });

  Command connect("connect");
  connect.subcommand(std::move(prepare));
  connect.subcommand(std::move(revise));
  connect.subcommand(std::move(plan));
  connect.subcommand(std::move(apply));
  connect.subcommand(std::move(status));
  // A bare `connect` renders the help page and resolves no session or journal.
  connect.runs([](const Invocation&) -> Result<output::CommandOutput> {
    return help::render_topic({"connect-app"});
  });
  return connect;
}

}  // namespace velmora::auth_connect_args
