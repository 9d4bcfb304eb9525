/*
 * Builds the `auth` command with the status, login, register and revoke sub-commands. Status and
 * revoke pass the runtime straight to the auth calls. Login and register go through run_step,
 * which turns the matches into LoginArgs or RegisterArgs and hands them to the adapters below.
 * Typed alone, `auth` runs status.
 */
#include "auth/auth_args.hpp"

#include "cli/invocation.hpp"
#include "net/auth.hpp"
#include "net/runtime.hpp"

namespace velmora::auth_args {

namespace {

using args::Arg;
using args::Command;
using args::Invocation;
using args::required_value;
using Output = Result<output::CommandOutput>;

// Shared by `auth status` and by `auth` typed alone.
Output status(const Invocation& inv) { return args::json_output(auth::auth_status(inv.rt)); }

Output revoke(const Invocation& inv) { return args::json_output(auth::revoke_auth(inv.rt)); }

// Adapts the run_step signature to auth::auth_login.
Result<json::Value> log_in(runtime::Runtime& rt, const LoginArgs& a) {
  return auth::auth_login(rt, a.email, a.password);
}

Result<json::Value> register_account(runtime::Runtime& rt, const RegisterArgs& a) {
  return auth::auth_register(rt, a.email, a.username, a.display_name, a.password);
}

}  // namespace

// The ids are the option names, and both options are declared required.
LoginArgs LoginArgs::from(const args::Matches& m) {
  return {required_value(m, "email"), required_value(m, "password")};
}

RegisterArgs RegisterArgs::from(const args::Matches& m) {
  // The id "display_name" corresponds to the option "display-name".
  return {required_value(m, "email"), required_value(m, "username"),
          required_value(m, "display_name"), required_value(m, "password")};
}

args::Command command() {
  Command login("login");
  login.arg(Arg::option("email", "EMAIL").is_required());
  // The password is marked with is_secret in the parser.
  login.arg(Arg::option("password", "PASSWORD").is_required().is_secret());
  // run_step builds LoginArgs from the matches and then calls log_in.
  login.runs(args::run_step<LoginArgs, log_in>);

  Command reg("register");
  reg.arg(Arg::option("email", "EMAIL").is_required());
  reg.arg(Arg::option("username", "USERNAME").is_required());
  reg.arg(Arg::option("display-name", "DISPLAY_NAME").is_required());
  reg.arg(Arg::option("password", "PASSWORD").is_required().is_secret());
  reg.runs(args::run_step<RegisterArgs, register_account>);

  Command auth("auth");
  auth.subcommand(Command("status").runs(status));
  auth.subcommand(std::move(login));
  auth.subcommand(std::move(reg));
  auth.subcommand(Command("revoke").runs(revoke));
  // Alone, the credential's status.
  auth.runs(status);
  // The group owns its four sub-commands and the fallback runner.
  return auth;
}

}  // namespace velmora::auth_args
