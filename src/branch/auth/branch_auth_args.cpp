/*
 * Builds the `branch auth` command tree. Each leaf runs through run<Plan, ReadValue>, which binds
 * the command's Plan and value reader as template arguments and calls branch_auth::execute with
 * BranchAuthArgs parsed from the matches. Helpers add a required key positional, the JSON body
 * options, or the value-file/value-stdin pair of a write-only value. group() mounts sub-commands
 * and gives the group a runner that prints its help page once the session's branch resolves. The
 * connect tree from auth_connect_args is mounted beside the other groups.
 */
#include "branch/auth/branch_auth_args.hpp"

#include <utility>

#include "branch/auth/branch_auth.hpp"
#include "branch/auth/branch_auth_input.hpp"
#include "branch/auth/connect/auth_connect_args.hpp"
#include "cli/invocation.hpp"
#include "help/help.hpp"

namespace velmora::branch_auth_args {

namespace {

using args::Arg;
using args::Command;
using args::Invocation;
using args::Matches;
using Output = Result<output::CommandOutput>;
namespace plan = branch_auth;

// A command that sends the request `Plan` builds; `ReadValue` reads its write-only value.
template <branch_auth::Plan Plan, branch_auth::ValueReader ReadValue = nullptr>
Output run(const Invocation& inv) {
  // Plan and ReadValue are compile-time function pointers, so each leaf gets its own instantiation
  // of this runner. A ReadValue of nullptr means check_inputs reads no value.
  return branch_auth::execute(inv.rt, BranchAuthArgs::from(inv.matches), inv.stdin_text, Plan,
                              ReadValue);
}

// A leaf has no arguments of its own; callers add a key, the body options or other options to it.
template <branch_auth::Plan Plan>
Command leaf(std::string word) {
  Command c(std::move(word));
  c.runs(run<Plan>);
  return c;
}

template <branch_auth::Plan Plan>
Command with_key(std::string word, std::string value_name) {
  Command c = leaf<Plan>(std::move(word));
  // Every key positional is required, so an omitted key is refused by the argument layer. An empty
  // one is refused later by check_inputs.
  c.arg(Arg::positional(std::move(value_name)).is_required());
  return c;
}

template <branch_auth::Plan Plan>
Command application_key(std::string word) {
  return with_key<Plan>(std::move(word), "APPLICATION_KEY");
}

Command with_body(Command c) {
  args::JsonBodyArgs::add_to(c);
  return c;
}

// `set` and `rotate` of a write-only value.
template <branch_auth::Plan Plan, branch_auth::ValueReader ReadValue>
Command value_command(std::string word, std::string value_name) {
  Command c(std::move(word));
  // This positional is the key the value belongs to, not the value itself. The value comes from a
  // file or from standard input.
  c.arg(Arg::positional(std::move(value_name)).is_required());
  // Each of --value-file and --value-stdin names the other as a conflict, so at most one of them
  // can be given.
  c.arg(Arg::option("value-file", "PATH")
            .with_parser(args::ValueParser::path())
            .conflicts({"value_stdin"}));
  // Standard input is consumed only when the flag is set.
  c.arg(Arg::flag("value-stdin").conflicts({"value_file"}).reads_stdin(args::StdinUse::kWhenSet));
  c.runs(run<Plan, ReadValue>);
  return c;
}

// A group typed alone prints, once the session's branch is known, the help page of its topic.
Output auth_topic(const Invocation& inv) { return branch_auth::group_help(inv.rt, {"branch", "auth"}); }

Output entra_topic(const Invocation& inv) {
  return branch_auth::group_help(inv.rt, {"branch", "auth", "entra"});
}

// The sub-commands come as an array of temporaries so each is moved in, not copied as the
// elements of an initializer list would be.
template <std::size_t N>
Command group(std::string word, Command (&&subs)[N], args::Runner help = auth_topic) {
  Command c(std::move(word));
  for (auto& sub : subs) c.subcommand(std::move(sub));
  // The help runner defaults to the `branch auth` topic. Only the sealing-key group passes
  // entra_topic.
  c.runs(help);
  return c;
}

Command application_command() {
  return group("application",
               {leaf<plan::application_list>("list"),
                application_key<plan::application_show>("show"),
                leaf<plan::application_export>("export"),
                group("signup-role", {application_key<plan::signup_role_list>("list")})});
}

Command delivery_secret_command() {
  // Both set and rotate of a delivery secret read their plaintext with this one reader.
  constexpr auto read = branch_auth_input::delivery_secret_plaintext;
  return group("delivery-secret",
               {leaf<plan::delivery_secret_list>("list"),
                value_command<plan::delivery_secret_set, read>("set", "APPLICATION_KEY"),
                value_command<plan::delivery_secret_rotate, read>("rotate", "APPLICATION_KEY"),
                application_key<plan::delivery_secret_bind>("bind")});
}

Command federation_command() {
  constexpr auto read = branch_auth_input::federation_credential_plaintext;
  Command callback = group(
      "callback-endpoint",
      {leaf<plan::callback_endpoint_list>("list"),
       with_body(with_key<plan::callback_endpoint_put>("put", "ENDPOINT_KEY")),
       with_key<plan::callback_endpoint_doctor>("doctor", "ENDPOINT_KEY")});
  Command credential = group(
      "credential", {with_key<plan::credential_status>("status", "CONNECTION_KEY"),
                     value_command<plan::credential_set, read>("set", "CONNECTION_KEY"),
                     value_command<plan::credential_rotate, read>("rotate", "CONNECTION_KEY"),
                     with_key<plan::credential_bind>("bind", "CONNECTION_KEY"),
                     with_key<plan::credential_unbind>("unbind", "CONNECTION_KEY")});
  Command repair = leaf<plan::sealing_key_repair>("repair");
  // --confirm is required here, and check_inputs validates its phrase before anything is sent.
  repair.arg(Arg::option("confirm", "CONFIRM").is_required());
  Command sealing = group("sealing-key",
                          {leaf<plan::sealing_key_status>("status"),
                           leaf<plan::sealing_key_provision>("provision"), std::move(repair)},
                          entra_topic);
  return group("federation",
               {with_body(leaf<plan::federation_instructions>("instructions")),
                with_body(leaf<plan::federation_doctor>("doctor")), std::move(callback),
                std::move(credential), std::move(sealing)});
}

// `branch auth` alone: the help page, before any session is resolved.
Output auth_help(const Invocation&) { return help::render_topic({"branch", "auth"}); }

}  // namespace

BranchAuthArgs BranchAuthArgs::from(const Matches& m) {
  BranchAuthArgs parsed;
  // The three key ids are tried in order, and the last one declared wins. If none is declared, key
  // and key_field stay empty and check_inputs skips its key check.
  for (std::string_view id : {"application_key", "endpoint_key", "connection_key"})
    if (auto key = args::declared_value(m, id)) {
      parsed.key = std::move(*key);
      parsed.key_field = id;
    }
  // The body options are read only from commands that declared them. Other commands keep an empty
  // body.
  if (m.declared("body_json")) parsed.body = args::JsonBodyArgs::from(m);
  // The value options exist only on value_command leaves, so value is filled only there, pairing
  // the file path with the stdin flag.
  if (m.declared("value_file"))
    parsed.value = {args::path_value(m, "value_file"), m.flag("value_stdin")};
  parsed.confirm = args::declared_value(m, "confirm");
  return parsed;
}

args::Command command() {
  Command auth("auth");
  auth.subcommand(leaf<plan::contract>("contract"));
  // The connect tree is mounted as one more sub-command of auth, next to the Auth request groups.
  auth.subcommand(auth_connect_args::command());
  auth.subcommand(application_command());
  auth.subcommand(with_body(application_key<plan::doctor>("doctor")));
  auth.subcommand(application_key<plan::capacity>("capacity").with_about(
      "Operator-only read of Auth throttle counters and password-worker occupancy"));
  auth.subcommand(delivery_secret_command());
  auth.subcommand(federation_command());
  // A bare `branch auth` prints help without resolving a session. The inner groups resolve the
  // branch first, through auth_topic or entra_topic.
  auth.runs(auth_help);
  return auth;
}

}  // namespace velmora::branch_auth_args
