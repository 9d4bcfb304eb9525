/*
 * Builds the `auth` command tree and turns whichever command ran into one flat BranchAuthArgs for
 * branch_auth::execute. Small builders compose the tree: keyed commands take a required
 * positional, value commands add exclusive file and stdin options, and groups nest sub-commands.
 * runs_everywhere gives every node the same runner, which finds the `auth` matches on the path and
 * parses from there. The chosen command is recovered by joining the words under `auth` and looking
 * them up in kCommands; a path missing from that table is read as kBare.
 */
#include "branch_auth/branch_auth_args.hpp"

#include <array>
#include <utility>

#include "branch_auth/branch_auth.hpp"
#include "cli/invocation.hpp"

namespace velmora::branch_auth_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;

// The words after `auth`, joined by blanks, for every command of the tree.
constexpr std::array<std::pair<std::string_view, AuthCommand>, 33> kCommands = {{
    {"", AuthCommand::kBare},
    {"contract", AuthCommand::kContract},
    {"connect", AuthCommand::kConnect},
    {"application", AuthCommand::kApplication},
    {"application list", AuthCommand::kApplicationList},
    {"application show", AuthCommand::kApplicationShow},
    {"application export", AuthCommand::kApplicationExport},
    {"application signup-role", AuthCommand::kSignupRole},
    {"application signup-role list", AuthCommand::kSignupRoleList},
    {"doctor", AuthCommand::kDoctor},
    {"capacity", AuthCommand::kCapacity},
    {"delivery-secret", AuthCommand::kDeliverySecret},
    {"delivery-secret list", AuthCommand::kDeliverySecretList},
    {"delivery-secret set", AuthCommand::kDeliverySecretSet},
    {"delivery-secret rotate", AuthCommand::kDeliverySecretRotate},
    {"delivery-secret bind", AuthCommand::kDeliverySecretBind},
    {"federation", AuthCommand::kFederation},
    {"federation instructions", AuthCommand::kFederationInstructions},
    {"federation doctor", AuthCommand::kFederationDoctor},
    {"federation callback-endpoint", AuthCommand::kCallbackEndpoint},
    {"federation callback-endpoint list", AuthCommand::kCallbackEndpointList},
    {"federation callback-endpoint put", AuthCommand::kCallbackEndpointPut},
    {"federation callback-endpoint doctor", AuthCommand::kCallbackEndpointDoctor},
    {"federation credential", AuthCommand::kCredential},
    {"federation credential status", AuthCommand::kCredentialStatus},
    {"federation credential set", AuthCommand::kCredentialSet},
    {"federation credential rotate", AuthCommand::kCredentialRotate},
    {"federation credential bind", AuthCommand::kCredentialBind},
    {"federation credential unbind", AuthCommand::kCredentialUnbind},
    {"federation sealing-key", AuthCommand::kSealingKey},
    {"federation sealing-key status", AuthCommand::kSealingKeyStatus},
    {"federation sealing-key provision", AuthCommand::kSealingKeyProvision},
    {"federation sealing-key repair", AuthCommand::kSealingKeyRepair},
}};

// Every keyed command takes exactly one required positional, named by the placeholder given here.
Command with_key(std::string word, std::string value_name) {
  Command c(std::move(word));
  c.arg(Arg::positional(std::move(value_name)).is_required());
  return c;
}

Command application_key(std::string word) { return with_key(std::move(word), "APPLICATION_KEY"); }

// Adds the shared JSON body options; BranchAuthArgs::from detects them by whether "body_json" is
// declared on the leaf.
Command with_body(Command c) {
  args::JsonBodyArgs::add_to(c);
  return c;
}

// `set` and `rotate` of a write-only value.
Command value_command(std::string word, std::string value_name) {
  // The key comes first, then the value source. The two value options exclude each other by id,
  // and giving neither is not refused by the parser.
  Command c = with_key(std::move(word), std::move(value_name));
  c.arg(Arg::option("value-file", "PATH")
            .with_parser(args::ValueParser::path())
            .conflicts({"value_stdin"}));
  c.arg(Arg::flag("value-stdin").conflicts({"value_file"}).reads_stdin(args::StdinUse::kWhenSet));
  return c;
}

// Sub-commands are moved into the group in the order given.
Command group(std::string word, std::vector<Command> subs) {
  Command c(std::move(word));
  for (auto& sub : subs) c.subcommand(std::move(sub));
  return c;
}

Command application_command() {
  return group("application",
               {Command("list"), application_key("show"), Command("export"),
                group("signup-role", {application_key("list")})});
}

Command delivery_secret_command() {
  return group("delivery-secret",
               {Command("list"), value_command("set", "APPLICATION_KEY"),
                value_command("rotate", "APPLICATION_KEY"), application_key("bind")});
}

Command federation_command() {
  Command callback = group("callback-endpoint",
                           {Command("list"), with_body(with_key("put", "ENDPOINT_KEY")),
                            with_key("doctor", "ENDPOINT_KEY")});
  Command credential = group("credential",
                             {with_key("status", "CONNECTION_KEY"),
                              value_command("set", "CONNECTION_KEY"),
                              value_command("rotate", "CONNECTION_KEY"),
                              with_key("bind", "CONNECTION_KEY"),
                              with_key("unbind", "CONNECTION_KEY")});
  // repair is the only command here that requires "--confirm", which is read back into
  // BranchAuthArgs::confirm.
  Command repair("repair");
  repair.arg(Arg::option("confirm", "CONFIRM").is_required());
  Command sealing = group("sealing-key", {Command("status"), Command("provision"), std::move(repair)});
  return group("federation", {with_body(Command("instructions")), with_body(Command("doctor")),
                              std::move(callback), std::move(credential), std::move(sealing)});
}

// Every command of the tree runs the same executor, which reads the whole line from the
// matches of the `auth` word.
Result<output::CommandOutput> run(const args::Invocation& inv) {
  // Searches the matches of the whole path, so whichever leaf ran, parsing starts from the `auth`
  // word and sees the full line.
  for (const argparse::Matches* m : inv.path)
    if (m->name() == "auth")
      return branch_auth::execute(inv.rt, BranchAuthArgs::from(*m), inv.stdin_text);
  return fail(CliError::not_implemented(inv.command_id));  // the tree always holds `auth`
}

// Depth-first: the command and every descendant get `run`, groups included, so a group given alone
// reaches the executor with its own value, such as kFederation.
void runs_everywhere(Command& command) {
  command.runs(run);
  for (auto& sub : command.subcommands) runs_everywhere(sub);
}

}  // namespace

std::optional<AuthCommand> command_of(const std::vector<std::string>& words) {
  std::string joined;
  // Starts at the second word when the first is "auth". Example: {"auth","delivery-secret","set"}
  // joins to "delivery-secret set" and finds kDeliverySecretSet; {"auth"} or an empty list joins
  // to "" and finds kBare.
  for (std::size_t i = words.empty() || words.front() != "auth" ? 0 : 1; i < words.size(); ++i) {
    if (!joined.empty()) joined += ' ';
    joined += words[i];
  }
  // Linear scan over the table; a joined path with no entry yields nullopt.
  for (auto [path, command] : kCommands)
    if (path == joined) return command;
  return std::nullopt;
}

BranchAuthArgs BranchAuthArgs::from(const Matches& auth) {
  BranchAuthArgs parsed;
  // connect is parsed by its own args type and returns before the table lookup, so key, body,
  // value and confirm stay at their defaults.
  if (const Matches* sub = auth.subcommand(); sub && sub->name() == "connect") {
    parsed.command = AuthCommand::kConnect;
    parsed.connect = auth_connect_args::ConnectArgs::from(*sub);
    return parsed;
  }
  // A path with no table entry falls back to kBare.
  parsed.command = command_of(auth.path()).value_or(AuthCommand::kBare);
  // One reader for every leaf: each reads only the options its command declares.
  const Matches& leaf = auth.leaf();
  // Yields nothing for an id the leaf does not declare, instead of asking for an option that is
  // not there.
  auto value = [&](std::string_view id) {
    return leaf.declared(id) ? leaf.value(id) : std::nullopt;
  };
  // If more than one of these were declared, the last would win; each keyed builder here adds a
  // single positional.
  for (std::string_view id : {"application_key", "endpoint_key", "connection_key"})
    if (auto key = value(id)) parsed.key = std::move(*key);
  if (leaf.declared("body_json")) parsed.body = args::JsonBodyArgs::from(leaf);
  // Checking only "value_file" is enough, because value_command always declares it together with
  // "value_stdin".
  if (leaf.declared("value_file"))
    parsed.value = {args::path_value(leaf, "value_file"), leaf.flag("value_stdin")};
  // Stays empty unless the leaf is sealing-key repair, the only command that declares "confirm".
  parsed.confirm = value("confirm").value_or(std::string());
  return parsed;
}

args::Command command() {
  Command auth("auth");
  auth.subcommand(Command("contract"));
  auth.subcommand(auth_connect_args::command());
  auth.subcommand(application_command());
  // doctor and capacity are keyed leaves directly under auth; doctor also takes a JSON body.
  auth.subcommand(with_body(application_key("doctor")));
  auth.subcommand(application_key("capacity").with_about(
      "Operator-only read of Auth throttle counters and password-worker occupancy"));
  auth.subcommand(delivery_secret_command());
  auth.subcommand(federation_command());
  // Runs after every subcommand has been added, so that each one of them gets the runner.
  runs_everywhere(auth);
  return auth;
}

}  // namespace velmora::branch_auth_args
