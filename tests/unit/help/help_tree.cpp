#include "help_tree.hpp"

#include <cctype>

namespace velmora::help::testing {

namespace {

ReferenceCommand command(std::string name, std::vector<ReferenceCommand> subs = {}) {
  ReferenceCommand c;
  c.name = std::move(name);
  c.subcommands = std::move(subs);
  return c;
}

ReferenceArg option(std::string long_name, std::string value_name) {
  ReferenceArg a;
  a.id = long_name;
  for (char& ch : a.id)
    if (ch == '-') ch = '_';
  a.long_name = std::move(long_name);
  a.value_names = {std::move(value_name)};
  return a;
}

ReferenceArg positional(std::string value_name) {
  ReferenceArg a;
  a.id = value_name;
  for (char& ch : a.id) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  a.value_names = {std::move(value_name)};
  return a;
}

ReferenceArg global(ReferenceArg a) {
  a.global = true;
  return a;
}

}  // namespace

ReferenceCommand sample_tree() {
  ReferenceArg include = global(option("include", "RESPONSE_INCLUDE"));
  include.action = ArgAction::kAppend;
  include.help = "Include independent optional detail in the canonical branch-data response";
  for (const char* v : {"refs", "schema", "receipt", "diagnostics", "debug"})
    include.possible_values.push_back({v, false});
  ReferenceArg output = global(option("output", "FORMAT"));
  output.possible_values = {{"json", false}, {"text", false}};

  ReferenceCommand root = command("velmora");
  root.args = {include, global(option("profile", "PROFILE")), global(option("session", "SESSION")),
               output};

  ReferenceCommand login = command("login");
  login.args = {option("email", "EMAIL"), option("password", "PASSWORD")};
  for (ReferenceArg& a : login.args) a.required = true;
  ReferenceCommand auth = command("auth", {command("status"), login, command("register"), command("revoke")});

  ReferenceCommand list = command("list");
  ReferenceArg limit = option("limit", "LIMIT");
  limit.help = "Page size";
  list.args = {limit, option("cursor", "CURSOR")};
  ReferenceCommand show = command("show");
  ReferenceArg branch_key = positional("BRANCH");
  branch_key.required = true;
  show.args = {branch_key};
  ReferenceCommand sql = command("sql", {command("run"), command("batch")});
  ReferenceCommand internals = command("internals");
  internals.hidden = true;
  internals.aliases = {"guts"};
  ReferenceCommand branch = command("branch", {list, show, sql, command("composition", {command("plan")}),
                                               command("systems", {command("list")}), internals});

  ReferenceCommand draft = command("draft", {command("create")});
  draft.about = "Mutable system drafts";
  ReferenceCommand system = command("system", {command("list"), draft, command("release"), command("native")});

  ReferenceCommand delete_plan = command("delete-plan");
  ReferenceCommand instance = command("instance", {delete_plan});
  ReferenceCommand tenancy = command("tenancy", {command("org"), instance});

  ReferenceCommand machine = command("machine", {command("list")});
  ReferenceCommand ops = command("ops", {command("operation"), command("usage"), machine});
  ops.subcommands[2].subcommands[0].hidden = true;  // every sub-command of machine hidden

  ReferenceCommand version = command("version");
  version.about = "Inspect this executable's build, digest and signed-release trust roots";
  ReferenceArg secret = option("trust-root-file", "PATH");
  secret.hidden = true;
  version.args = {secret};
  ReferenceCommand cli = command("cli", {version, command("install")});

  ReferenceCommand help = command("help");
  ReferenceArg topic = positional("TOPIC");
  topic.action = ArgAction::kAppend;
  topic.help = "Topic or command path; use `topics` for the index or `search WORDS` for prose search";
  ReferenceArg json = option("json", "JSON");
  json.value_names.clear();
  json.action = ArgAction::kSetTrue;
  json.help = "Return structured help, command arguments, aliases and related topics";
  json.default_values = {"false"};
  help.args = {topic, json};

  root.subcommands = {auth, command("session"), tenancy, branch, system, ops, cli, help};
  return root;
}

}  // namespace velmora::help::testing
