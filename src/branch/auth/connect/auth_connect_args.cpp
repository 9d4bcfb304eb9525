/*
 * Builds the `connect` command tree. It has five verbs, and each takes a required "--directory"
 * path. `prepare` and `revise` also accept a JSON body, `revise` takes a second directory and a
 * version, and `apply` takes a confirm fingerprint. Each verb's `from` reads its matches into an
 * argument struct, and `run_step` pairs that struct with its runner. Typing `connect` alone
 * renders a help topic.
 */
#include "branch/auth/connect/auth_connect_args.hpp"

#include "branch/auth/connect/auth_connect.hpp"
#include "branch/auth/connect/auth_connect_prepare.hpp"
#include "branch/auth/connect/auth_connect_revision.hpp"
#include "cli/invocation.hpp"
#include "help/help.hpp"

namespace velmora::auth_connect_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;

// Every path option is both parsed as a path and required, so the verbs' `from` functions can call
// `required_value` without handling a missing value.
Arg path_option(std::string long_name, std::string value_name) {
  return Arg::option(std::move(long_name), std::move(value_name))
      .with_parser(args::ValueParser::path())
      .is_required();
}

// Every verb starts with the required "--directory" option, so each argument struct has a
// `DirectoryArgs`.
Command verb(std::string name, std::string about) {
  Command c(std::move(name));
  c.with_about(std::move(about));
  c.arg(path_option("directory", "DIRECTORY"));
  return c;
}

DirectoryArgs directory_from(const Matches& m) {
  std::string text = args::required_value(m, "directory");
  // The path and the display text come from the same typed string, so the result document can echo
  // exactly what the user typed.
  return {std::filesystem::path(text), text};
}

}  // namespace

PrepareArgs PrepareArgs::from(const Matches& m) {
  return {directory_from(m), args::JsonBodyArgs::from(m)};
}

ReviseArgs ReviseArgs::from(const Matches& m) {
  // The successor directory is kept as a path and as its typed text, like `directory_from`; the
  // version is passed on as typed.
  std::string next = args::required_value(m, "next_directory");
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
  // Only `prepare` and `revise` accept a body, their intent; `plan`, `apply` and `status` read
  // everything from the journal.
  args::JsonBodyArgs::add_to(prepare);

  Command revise = verb("revise",
                        "Prepare a reviewed successor using this journal's existing "
                        "bundle/record/ownership IDs");
  revise.arg(path_option("next-directory", "NEXT_DIRECTORY"));
  revise.arg(Arg::option("version", "VERSION").is_required());
  args::JsonBodyArgs::add_to(revise);

  Command plan = verb("plan",
                      "Verify/publish the saved bundle and prepare a normal composition plan. "
                      "Does not apply it");

  Command apply = verb("apply",
                       "Apply only the explicitly reviewed plan fingerprint; retain operation "
                       "identity on retry");
  // No default fingerprint exists: `apply` cannot run without an explicit value from a reviewed
  // plan.
  apply.arg(Arg::option("confirm", "CONFIRM")
                .is_required()
                .with_help("Exact fingerprint returned by connect plan, after reviewing all "
                           "effects/acknowledgements"));

  Command status = verb("status",
                        "Inspect the saved operation and current Auth configuration without "
                        "changing either");

  // Each `run_step` pairs an argument struct with its runner, so a verb's `from` and its runner
  // must agree on the struct type.
  prepare.runs(args::run_step<PrepareArgs, auth_connect_prepare::prepare>);
  revise.runs(args::run_step<ReviseArgs, auth_connect_revision::revise>);
  plan.runs(args::run_step<PlanArgs, auth_connect::plan>);
  apply.runs(args::run_step<ApplyArgs, auth_connect::apply>);
  status.runs(args::run_step<StatusArgs, auth_connect::status>);

  Command connect("connect");
  connect.subcommand(std::move(prepare));
  connect.subcommand(std::move(revise));
  connect.subcommand(std::move(plan));
  connect.subcommand(std::move(apply));
  connect.subcommand(std::move(status));
  // The bare `connect` command has its own runner, so typing it with no verb shows the help page
  // instead of failing.
  connect.runs([](const args::Invocation&) -> Result<output::CommandOutput> {
    return help::render_topic({"connect-app"});
  });
  return connect;
}

}  // namespace velmora::auth_connect_args
