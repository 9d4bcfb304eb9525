#include "app/builtin_commands.hpp"

#include "app/command_table.hpp"
#include "core/overloaded.hpp"
#include "help/help.hpp"
#include "help/help_args.hpp"
#include "net/auth.hpp"
#include "net/cli_session.hpp"

namespace velmora::builtin_commands {

namespace {

using args::Invocation;
using Output = Result<output::CommandOutput>;

// A new session's branch target, all four options given (the parser sees to that).
state::SessionTargetState target_from_args(args::SessionTargetArgs target) {
  return state::SessionTargetState{std::move(target.org).value_or(""),
                                   std::move(target.project).value_or(""),
                                   std::move(target.instance).value_or(""),
                                   std::move(target.branch)};
}

// `auth`: status (also for the bare group), login, register, revoke.
Result<json::Value> run_auth(runtime::Runtime& rt, const args::AuthArgs& auth) {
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

// `session`: list (also for the bare group), create, show, close; each makes sure of a
// credential first.
Result<json::Value> run_session(runtime::Runtime& rt, const args::SessionArgs& session) {
  if (auto signed_in = rt.ensure_auth(); !signed_in) return fail(std::move(signed_in.error()));
  if (!session.command) return cli_session::session_list(rt, std::nullopt);
  return std::visit(
      Overloaded{
          [&](const args::SessionListArgs& a) { return cli_session::session_list(rt, a.status); },
          [&](const args::SessionCreateArgs& a) {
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

}  // namespace

args::Command auth() {
  return args::auth_command().runs([](const Invocation& inv) -> Output {
    return args::json_output(run_auth(inv.rt, args::AuthArgs::from(inv.top())));
  });
}

args::Command session() {
  return args::session_command().runs([](const Invocation& inv) -> Output {
    return args::json_output(run_session(inv.rt, args::SessionArgs::from(inv.top())));
  });
}

args::Command help() {
  return help_args::command().runs([](const Invocation& inv) -> Output {
    return help::execute(command_table::root_for, help_args::HelpArgs::from(inv.top()));
  });
}

}  // namespace velmora::builtin_commands
