/*
 * Builds a sample argparse command tree once, for the help tests. The root has four global options
 * and families such as auth, branch, system, tenancy, ops, cli and help, with positional and
 * required arguments, an alias, and hidden commands and arguments. build assembles the tree from
 * two small helpers, sample_tree keeps it in a function-local static, and sample_tree_for ignores
 * its word so every tree-source lookup gets the same tree.
 */
#include "help_tree.hpp"

namespace velmora::help::testing {

namespace {

using argparse::Action;
using argparse::Arg;
using argparse::Command;

// Wraps a name and optional subcommands so nested trees can be written as one expression.
Command command(std::string name, std::vector<Command> subs = {}) {
  Command c(std::move(name));
  c.subcommands = std::move(subs);
  return c;
}

// Marks the by-value copy as global and returns it, leaving the caller's argument as it was.
Arg global(Arg a) { return std::move(a.is_global()); }

Command build() {
  Arg include = global(Arg::option("include", "RESPONSE_INCLUDE"));
  // kAppend lets --include repeat, and the possible values limit it to the five names listed.
  include.action = Action::kAppend;
  include.help = "Include independent optional detail in the canonical branch-data response";
  for (const char* v : {"refs", "schema", "receipt", "diagnostics", "debug"})
    include.parser.possible_values.push_back({v, std::nullopt, false});
  Arg output = global(Arg::option("output", "FORMAT"));
  output.parser.possible_values = {{"json", std::nullopt, false}, {"text", std::nullopt, false}};

  Command root = command("velmora");
  root.args = {include, global(Arg::option("profile", "PROFILE")),
               global(Arg::option("session", "SESSION")), output};

  Command login = command("login");
  login.args = {Arg::option("email", "EMAIL"), Arg::option("password", "PASSWORD")};
  // Both login options are made required.
  for (Arg& a : login.args) a.required = true;
  Command auth = command("auth", {command("status"), login, command("register"), command("revoke")});

  Command list = command("list");
  Arg limit = Arg::option("limit", "LIMIT");
  limit.help = "Page size";
  list.args = {limit, Arg::option("cursor", "CURSOR")};
  Command show = command("show");
  Arg branch_key = Arg::positional("BRANCH");
  branch_key.required = true;
  show.args = {branch_key};
  Command sql = command("sql", {command("run"), command("batch")});
  Command internals = command("internals");
  internals.hidden = true;
  // internals is hidden but reachable through the alias guts, which the interception test asks
  // help for.
  internals.alias("guts");
  Command branch = command("branch", {list, show, sql, command("composition", {command("plan")}),
                                      command("systems", {command("list")}), internals});

  Command draft = command("draft", {command("create")});
  draft.about = "Mutable system drafts";
  Command system = command("system", {command("list"), draft, command("release"), command("native")});

  Command delete_plan = command("delete-plan");
  Command instance = command("instance", {delete_plan});
  Command tenancy = command("tenancy", {command("org"), instance});

  Command machine = command("machine", {command("list")});
  Command ops = command("ops", {command("operation"), command("usage"), machine});
  // The indices follow the order just given: 2 is machine and 0 is its list.
  ops.subcommands[2].subcommands[0].hidden = true;  // every sub-command of machine hidden

  Command version = command("version");
  version.about = "Inspect this executable's build, digest and signed-release trust roots";
  Arg secret = Arg::option("trust-root-file", "PATH");
  secret.hidden = true;
  version.args = {secret};
  Command cli = command("cli", {version, command("install")});

  Command help = command("help");
  Arg topic = Arg::positional("TOPIC");
  topic.action = Action::kAppend;
  topic.help = "Topic or command path; use `topics` for the index or `search WORDS` for prose search";
  Arg json = Arg::flag("json");
  json.help = "Return structured help, command arguments, aliases and related topics";
  help.args = {topic, json};

  root.subcommands = {auth, command("session"), tenancy, branch, system, ops, cli, help};
  return root;
}

}  // namespace

const Command& sample_tree() {
  // The function-local static is built on the first call, only once even with concurrent callers,
  // and the same reference is returned afterwards.
  static const Command tree = build();
  return tree;
}

// Ignores the word so it fits the tree-source signature that try_render_from_args takes.
const Command& sample_tree_for(std::string_view) { return sample_tree(); }

}  // namespace velmora::help::testing
