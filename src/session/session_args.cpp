/*
 * Declares the `session` commands and reads their arguments back; every runner is `run<Args,
 * Step>`, which reads `Args::from`, makes sure of a credential, and only then calls a step that
 * hands off to `cli_session`. `create` takes its target either as a space alone or as all four
 * branch options, and the step picks the call by whether a space was given.
 */
#include "session/session_args.hpp"

#include "cli/invocation.hpp"
#include "net/cli_session.hpp"
#include "net/runtime.hpp"

namespace velmora::session_args {

namespace {

using args::Arg;
using args::Command;
using args::required_value;

// `Step`, once a credential is sure: every session command needs one.
template <class Args, auto Step>
Result<json::Value> signed_in(runtime::Runtime& rt, const Args& a) {
  // An auth failure ends the command before the step makes any session call.
  if (auto ok = rt.ensure_auth(); !ok) return fail(std::move(ok.error()));
  return Step(rt, a);
}

// Composed so the generic runner reads the arguments and the wrapper signs in; the step itself
// stays free of both.
template <class Args, auto Step>
constexpr args::Runner run = args::run_step<Args, signed_in<Args, Step>>;

Result<json::Value> list(runtime::Runtime& rt, const ListArgs& a) {
  return cli_session::session_list(rt, a.status);
}

// A new session's branch target, all four options given (the parser sees to that).
state::SessionTargetState branch_target(SessionTargetArgs target) {
  // The empty-string fallbacks only cover absent options, which the required options keep from
  // happening when no space is given; the branch is passed on as read.
  return state::SessionTargetState{std::move(target.org).value_or(""),
                                   std::move(target.project).value_or(""),
                                   std::move(target.instance).value_or(""),
                                   std::move(target.branch)};
}

Result<json::Value> create(runtime::Runtime& rt, const CreateArgs& a) {
  // A space wins: when one is given the branch options are absent, as the parser's conflicts
  // guarantee.
  if (a.target.space)
    return cli_session::create_space_session(rt, a.name, *a.target.space, a.purpose);
  return cli_session::create_branch_session(rt, a.name, branch_target(a.target), a.purpose);
}

Result<json::Value> show(runtime::Runtime& rt, const NameArgs& a) {
  return cli_session::session_show(rt, a.name);
}

Result<json::Value> close(runtime::Runtime& rt, const NameArgs& a) {
  return cli_session::close_session(rt, a.name);
}

Command named_command(std::string word) {
  Command c(std::move(word));
  // Read back through the id "name" by `required_value`.
  c.arg(Arg::positional("NAME").is_required());
  return c;
}

}  // namespace

void SessionTargetArgs::add_to(Command& command) {
  // Each branch option is required, and excused while "--space" (which conflicts with all
  // four) is present: so either all four, or "--space" alone.
  for (auto [name, value_name] : {std::pair{"org", "ORG"}, {"project", "PROJECT"},
                                  {"instance", "INSTANCE"}, {"branch", "BRANCH"}})
    command.arg(Arg::option(name, value_name).is_required().conflicts({"space"}));
  // Its conflicts mirror those each branch option declares, so the exclusion is declared from both
  // sides.
  command.arg(Arg::option("space", "UUID")
                  .with_help("A space of an organisation on grants, by its UUID (`/api/v2`). "
                             "Replaces --org, --project, --instance and --branch, which a "
                             "project's branch requires")
                  .conflicts({"org", "project", "instance", "branch"}));
}

// The braces follow the field order of `SessionTargetArgs`: org, project, instance, branch, space.
SessionTargetArgs SessionTargetArgs::from(const args::Matches& m) {
  return {m.value("org"), m.value("project"), m.value("instance"), m.value("branch"),
          m.value("space")};
}

// Also read for the group typed alone, which declares no "--status".
ListArgs ListArgs::from(const args::Matches& m) { return {args::declared_value(m, "status")}; }

CreateArgs CreateArgs::from(const args::Matches& m) {
  return {required_value(m, "name"), SessionTargetArgs::from(m), m.value("purpose")};
}

NameArgs NameArgs::from(const args::Matches& m) { return {required_value(m, "name")}; }

args::Command command() {
  Command list("list");
  list.arg(Arg::option("status", "STATUS"));
  list.runs(run<ListArgs, session_args::list>);

  Command create = named_command("create");
  SessionTargetArgs::add_to(create);
  create.arg(Arg::option("purpose", "PURPOSE"));
  create.runs(run<CreateArgs, session_args::create>);

  Command session("session");
  session.subcommand(std::move(list));
  session.subcommand(std::move(create));
  // `show` and `close` share one argument shape, the required session name.
  session.subcommand(named_command("show").runs(run<NameArgs, show>));
  session.subcommand(named_command("close").runs(run<NameArgs, close>));
  // Alone, every session of the profile.
  session.runs(run<ListArgs, session_args::list>);
  return session;
}

}  // namespace velmora::session_args
