#include "branch/auth/branch_auth_args.hpp"

#include <utility>

#include "branch/auth/branch_auth.hpp"
#include "branch/auth/connect/auth_connect_args.hpp"
#include "cli/invocation.hpp"

namespace velmora::branch_auth_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using K = AuthCommand;

// Every command of the tree runs the executor with the request it stands for.
template <AuthCommand Kind>
Result<output::CommandOutput> run(const args::Invocation& inv) {
  return branch_auth::execute(inv.rt, BranchAuthArgs::from(inv.matches, Kind), inv.stdin_text);
}

template <AuthCommand Kind>
Command leaf(std::string word) {
  Command c(std::move(word));
  c.runs(run<Kind>);
  return c;
}

template <AuthCommand Kind>
Command with_key(std::string word, std::string value_name) {
  Command c = leaf<Kind>(std::move(word));
  c.arg(Arg::positional(std::move(value_name)).is_required());
  return c;
}

template <AuthCommand Kind>
Command application_key(std::string word) {
  return with_key<Kind>(std::move(word), "APPLICATION_KEY");
}

Command with_body(Command c) {
  args::JsonBodyArgs::add_to(c);
  return c;
}

// `set` and `rotate` of a write-only value.
template <AuthCommand Kind>
Command value_command(std::string word, std::string value_name) {
  Command c = with_key<Kind>(std::move(word), std::move(value_name));
  c.arg(Arg::option("value-file", "PATH")
            .with_parser(args::ValueParser::path())
            .conflicts({"value_stdin"}));
  c.arg(Arg::flag("value-stdin").conflicts({"value_file"}).reads_stdin(args::StdinUse::kWhenSet));
  return c;
}

template <AuthCommand Kind>
Command group(std::string word, std::vector<Command> subs) {
  Command c = leaf<Kind>(std::move(word));
  for (auto& sub : subs) c.subcommand(std::move(sub));
  return c;
}

Command application_command() {
  return group<K::kApplication>(
      "application",
      {leaf<K::kApplicationList>("list"), application_key<K::kApplicationShow>("show"),
       leaf<K::kApplicationExport>("export"),
       group<K::kSignupRole>("signup-role", {application_key<K::kSignupRoleList>("list")})});
}

Command delivery_secret_command() {
  return group<K::kDeliverySecret>(
      "delivery-secret",
      {leaf<K::kDeliverySecretList>("list"),
       value_command<K::kDeliverySecretSet>("set", "APPLICATION_KEY"),
       value_command<K::kDeliverySecretRotate>("rotate", "APPLICATION_KEY"),
       application_key<K::kDeliverySecretBind>("bind")});
}

Command federation_command() {
  Command callback = group<K::kCallbackEndpoint>(
      "callback-endpoint",
      {leaf<K::kCallbackEndpointList>("list"),
       with_body(with_key<K::kCallbackEndpointPut>("put", "ENDPOINT_KEY")),
       with_key<K::kCallbackEndpointDoctor>("doctor", "ENDPOINT_KEY")});
  Command credential = group<K::kCredential>(
      "credential", {with_key<K::kCredentialStatus>("status", "CONNECTION_KEY"),
                     value_command<K::kCredentialSet>("set", "CONNECTION_KEY"),
                     value_command<K::kCredentialRotate>("rotate", "CONNECTION_KEY"),
                     with_key<K::kCredentialBind>("bind", "CONNECTION_KEY"),
                     with_key<K::kCredentialUnbind>("unbind", "CONNECTION_KEY")});
  Command repair = leaf<K::kSealingKeyRepair>("repair");
  repair.arg(Arg::option("confirm", "CONFIRM").is_required());
  Command sealing = group<K::kSealingKey>(
      "sealing-key", {leaf<K::kSealingKeyStatus>("status"),
                      leaf<K::kSealingKeyProvision>("provision"), std::move(repair)});
  return group<K::kFederation>(
      "federation", {with_body(leaf<K::kFederationInstructions>("instructions")),
                     with_body(leaf<K::kFederationDoctor>("doctor")), std::move(callback),
                     std::move(credential), std::move(sealing)});
}

}  // namespace

BranchAuthArgs BranchAuthArgs::from(const Matches& m, AuthCommand command) {
  BranchAuthArgs parsed;
  parsed.command = command;
  auto value = [&](std::string_view id) { return m.declared(id) ? m.value(id) : std::nullopt; };
  for (std::string_view id : {"application_key", "endpoint_key", "connection_key"})
    if (auto key = value(id)) parsed.key = std::move(*key);
  if (m.declared("body_json")) parsed.body = args::JsonBodyArgs::from(m);
  if (m.declared("value_file"))
    parsed.value = {args::path_value(m, "value_file"), m.flag("value_stdin")};
  parsed.confirm = value("confirm").value_or(std::string());
  return parsed;
}

args::Command command() {
  Command auth = leaf<K::kBare>("auth");
  auth.subcommand(leaf<K::kContract>("contract"));
  auth.subcommand(auth_connect_args::command());
  auth.subcommand(application_command());
  auth.subcommand(with_body(application_key<K::kDoctor>("doctor")));
  auth.subcommand(application_key<K::kCapacity>("capacity").with_about(
      "Operator-only read of Auth throttle counters and password-worker occupancy"));
  auth.subcommand(delivery_secret_command());
  auth.subcommand(federation_command());
  return auth;
}

}  // namespace velmora::branch_auth_args
