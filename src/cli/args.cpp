#include "cli/args.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>

#include "cli/path_segment_arg.hpp"


namespace velmora::args {

namespace {

Arg path_option(std::string long_name, std::string value_name) {
  return Arg::option(std::move(long_name), std::move(value_name)).with_parser(ValueParser::path());
}

}  // namespace

std::optional<std::filesystem::path> path_value(const Matches& m, std::string_view id) {
  auto v = m.value(id);
  if (!v) return std::nullopt;
  return std::filesystem::path(std::move(*v));
}

std::string required_value(const Matches& m, std::string_view id) {
  return m.value(id).value_or(std::string());
}

std::optional<std::string> declared_value(const Matches& m, std::string_view id) {
  return m.declared(id) ? m.value(id) : std::nullopt;
}

std::vector<std::string> declared_values(const Matches& m, std::string_view id) {
  return m.declared(id) ? m.values(id) : std::vector<std::string>();
}

bool declared_flag(const Matches& m, std::string_view id) { return m.declared(id) && m.flag(id); }

std::optional<std::uint64_t> declared_u64(const Matches& m, std::string_view id) {
  return m.declared(id) ? m.value_u64(id) : std::nullopt;
}

// ----- the command line of velmora -----

std::vector<Arg> global_options() {
  auto global = [](std::string long_name, std::string value_name) {
    return Arg::option(std::move(long_name), std::move(value_name)).is_global();
  };
  std::vector<PossibleValue> includes;
  for (const char* name : {"refs", "schema", "receipt", "diagnostics", "debug"})
    includes.push_back({name, std::nullopt, false});
  // Made in an array and moved out: the elements of a braced list could only be copied.
  Arg options[] = {
      global("include", "RESPONSE_INCLUDE")
          .with_id("response_include")
          .repeatable()
          .delimited_by(',')
          .with_parser(ValueParser::choice(std::move(includes)))
          .with_help("Include independent optional detail in the canonical branch-data response"),
      global("profile", "PROFILE"),
      global("session", "SESSION"),
      global("namespace", "UUID"),
      global("namespace-origin", "HTTPS_ORIGIN").with_id("namespace_origins").repeatable(),
      global("namespace-route", "UUID").with_id("namespace_routes").repeatable(),
      global("base-url", "URL")
          .with_help("Platform address; it is saved into the profile, so the profile's later "
                     "commands, and its stored token, go there too (use another `--profile` for "
                     "another platform)"),
      global("request-id", "REQUEST_ID"),
      global("output", "FORMAT")
          .with_help("Output format: `json` (the default), or `text`, which only `ops machine` "
                     "accepts")
          .with_parser(ValueParser::choice(
              {{"json", std::nullopt, false}, {"text", "Readable text; `ops machine` only", false}})),
  };
  return {std::make_move_iterator(std::begin(options)), std::make_move_iterator(std::end(options))};
}

namespace {

Command root_with_globals() {
  Command root("velmora");
  root.args = global_options();
  return root;
}

}  // namespace

Command build_tree(CommandTable table) {
  Command root = root_with_globals();
  for (const auto& top : table) root.subcommand(top.build());
  return root;
}

Command build_tree_for(CommandTable table, std::optional<std::string_view> word) {
  Command root = root_with_globals();
  // Only the chosen family is described in full; the others keep their place by name.
  for (const auto& top : table)
    root.subcommand(word && top.word == *word ? top.build() : Command(std::string(top.word)));
  return root;
}

namespace {

// Trees by table and by what they describe in full: one top-level command (its index in the
// table), none, or all. The nodes of a map stay where they are, so the trees can be lent out.
constexpr std::ptrdiff_t kNoFamily = -1;
constexpr std::ptrdiff_t kEveryFamily = -2;

const Command& kept_tree(CommandTable table, std::ptrdiff_t family) {
  static std::map<std::pair<const TopLevel*, std::ptrdiff_t>, Command> trees;
  auto key = std::pair(table.data(), family);
  auto it = trees.find(key);
  if (it == trees.end()) {
    Command tree = family == kEveryFamily ? build_tree(table)
                   : family == kNoFamily  ? build_tree_for(table, std::nullopt)
                                          : build_tree_for(table, table[family].word);
    it = trees.emplace(key, std::move(tree)).first;
  }
  return it->second;
}

}  // namespace

const Command& tree_for(CommandTable table, std::optional<std::string_view> word) {
  auto top = std::find_if(table.begin(), table.end(),
                          [&](const TopLevel& t) { return word && t.word == *word; });
  return kept_tree(table, top == table.end() ? kNoFamily : top - table.begin());
}

const Command& whole_tree(CommandTable table) { return kept_tree(table, kEveryFamily); }

std::string Cli::command_id() const { return command ? argparse::command_id(*command) : "root"; }

bool Cli::requests_stdin() const { return command && argparse::requests_stdin(*command); }

namespace {

// What decides the tree a line needs: its first word that is neither a global option nor
// its value (all nine take a value, as the next word or after "="). A line without one, whose
// first other word is an option, or that reaches "--" first (every later word is a value),
// ends or fails at the root: none.
// The global options are read from the root of the tree without families, which a line
// refused at the root needs anyway.
std::optional<std::string_view> first_command_word(const std::vector<std::string>& argv,
                                                   CommandTable table) {
  const std::vector<Arg>& globals = tree_for(table, std::nullopt).args;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    std::string_view word = argv[i];
    if (!word.starts_with("-")) return word;
    if (!word.starts_with("--") || word == "--") return std::nullopt;
    std::string_view name = word.substr(2, word.find('=') - 2);
    bool is_global = std::any_of(globals.begin(), globals.end(),
                                 [&](const Arg& a) { return a.long_name == name; });
    if (!is_global) return std::nullopt;
    if (word.find('=') == std::string_view::npos) ++i;
  }
  return std::nullopt;
}

// The long names of the options of `command` and below: every one (`secret_only` false), or
// those that take a secret.
void collect_option_names(const Command& command, bool secret_only, std::vector<std::string_view>& names) {
  for (const auto& a : command.args)
    if ((a.secret || !secret_only) && !a.long_name.empty()) names.push_back(a.long_name);
  for (const auto& sub : command.subcommands) collect_option_names(sub, secret_only, names);
}

// The positions of the words that hold a secret, given the names of the secret options: the
// word after such a name, and "--name=value", wherever they stand, since a refused line may
// name a secret typed where its option does not belong (`auth --password=x login`).
std::vector<std::size_t> secret_words(const std::vector<std::string>& argv,
                                      const std::vector<std::string_view>& names) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    for (std::string_view name : names) {
      const std::string flag = "--" + std::string(name);
      if (argv[i] == flag && i + 1 < argv.size()) positions.push_back(i + 1);
      if (argv[i].starts_with(flag + "=")) positions.push_back(i);
    }
  }
  return positions;
}

// The option names that decide whether the word at `at` is one of `secret_words`: the name of
// "--name=value", and the name of a "--name" before it. None for any other word, which reads
// the same whatever the secret options are.
std::vector<std::string_view> names_near(const std::vector<std::string>& argv, std::size_t at) {
  std::vector<std::string_view> names;
  if (at == 0 || at >= argv.size()) return names;
  auto option_name = [](std::string_view w) {
    return w.size() > 2 && w.starts_with("--") ? w.substr(2) : std::string_view();
  };
  if (std::string_view name = option_name(argv[at]); name.find('=') != std::string_view::npos)
    names.push_back(name.substr(0, name.find('=')));
  if (at >= 2)
    if (std::string_view name = option_name(argv[at - 1]); !name.empty()) names.push_back(name);
  return names;
}

// The secret options that the refused word at `at` needs known. A name is a secret in every
// command that declares it or in none, so the tree the line was read against answers for the
// names it declares; only a name it does not know (an option typed where it does not belong)
// sends the search through every family.
std::optional<std::vector<std::string_view>> secret_names_for(const std::vector<std::string>& argv,
                                                              std::size_t at, const Command& tree,
                                                              CommandTable table) {
  const std::vector<std::string_view> near = names_near(argv, at);
  if (near.empty()) return std::nullopt;
  std::vector<std::string_view> declared;
  collect_option_names(tree, false, declared);
  bool all_declared = std::ranges::all_of(near, [&](std::string_view name) {
    return std::ranges::find(declared, name) != declared.end();
  });
  std::vector<std::string_view> secret;
  collect_option_names(all_declared ? tree : whole_tree(table), true, secret);
  return secret;
}

}  // namespace

Result<Cli> parse_cli(const std::vector<std::string>& argv, CommandTable table) {
  // A line that names its top-level command parses against that family alone; any other line
  // (no command, an unknown word, a stray option) against the top-level commands by name,
  // which is all it can meet before it ends or is refused. Either reads exactly as the whole
  // tree would.
  const Command& tree = tree_for(table, first_command_word(argv, table));
  auto parsed = argparse::parse(tree, argv);
  if (!parsed) {
    // The secret options are looked up, and the line read again knowing them, only when the
    // refused word could be a secret; the message then shows none.
    if (auto names = secret_names_for(argv, parsed.error().word, tree, table))
      parsed = argparse::parse(tree, argv, secret_words(argv, *names));
    return fail(usage_error(parsed.error()));
  }
  const Matches& m = *parsed;
  Cli cli;
  cli.response_include = m.values("response_include");
  cli.profile = m.value("profile");
  cli.session = m.value("session");
  cli.namespace_ = m.value("namespace");
  cli.namespace_origins = m.values("namespace_origins");
  cli.namespace_routes = m.values("namespace_routes");
  cli.base_url = m.value("base_url");
  cli.request_id = m.value("request_id");
  if (auto output = m.value("output"))
    cli.output = *output == "text" ? OutputFormat::kText : OutputFormat::kJson;
  if (const Matches* sub = m.subcommand()) cli.command = *sub;
  return cli;
}

CliError usage_error(const argparse::ParseError& error) {
  return CliError("cli_usage_invalid", "CLI arguments are invalid", 400, ExitKind::kUsage)
      .with_detail("kind", std::string(argparse::error_kind_name(error.kind)))
      .with_detail("reason", error.message);
}

// ----- shared groups -----

void JsonBodyArgs::add_to(Command& command) {
  // Many commands take a request body and the tree is built on every invocation: the three
  // options are made once and copied in.
  static const std::array<Arg, 3> kBody = {
      Arg::option("body-json", "BODY_JSON")
          .with_help("Inline JSON object. Conflicts with --body-file and --body-stdin")
          .conflicts({"body_file", "body_stdin"}),
      path_option("body-file", "PATH")
          .with_help("Read the exact JSON request body from PATH")
          .conflicts({"body_json", "body_stdin"}),
      Arg::flag("body-stdin")
          .with_help("Read the exact JSON request body from stdin")
          .conflicts({"body_json", "body_file"})
          .reads_stdin(StdinUse::kWhenSet),
  };
  command.args.insert(command.args.end(), kBody.begin(), kBody.end());
}

JsonBodyArgs JsonBodyArgs::from(const Matches& m) {
  return {m.value("body_json"), path_value(m, "body_file"), m.flag("body_stdin")};
}

std::optional<input::InputSource> JsonBodyArgs::source() const {
  std::optional<std::string> file;
  if (body_file) file = body_file->native();
  return input::source_from_parts(body_json, file, body_stdin);
}

Result<json::Value> json_body(const JsonBodyArgs& options, const input::StdinText& stdin_text) {
  return input::parse_required_object(options.source(), stdin_text, "body_required",
                                      "A JSON request is required", "body_invalid",
                                      "The request must be a JSON object");
}

Result<object_text::ObjectText> json_body_text(const JsonBodyArgs& options,
                                               const input::StdinText& stdin_text) {
  return input::parse_required_object_text(options.source(), stdin_text, "body_required",
                                           "A JSON request is required", "body_invalid",
                                           "The request must be a JSON object");
}

void BatchBodyArgs::add_to(Command& command) {
  command.arg(Arg::option("batch-json", "BATCH_JSON")
                  .conflicts({"batch_file", "batch_stdin", "batch_jsonl"}));
  command.arg(path_option("batch-file", "PATH").conflicts({"batch_json", "batch_stdin", "batch_jsonl"}));
  command.arg(Arg::flag("batch-stdin")
                  .conflicts({"batch_json", "batch_file", "batch_jsonl"})
                  .reads_stdin(StdinUse::kWhenSet));
  command.arg(path_option("batch-jsonl", "PATH|-")
                  .conflicts({"batch_json", "batch_file", "batch_stdin"})
                  .reads_stdin(StdinUse::kWhenDash));
}

BatchBodyArgs BatchBodyArgs::from(const Matches& m) {
  return {m.value("batch_json"), path_value(m, "batch_file"), m.flag("batch_stdin"),
          path_value(m, "batch_jsonl")};
}

bool BatchBodyArgs::requests_stdin() const {
  return batch_stdin || (batch_jsonl && argparse::is_stdin_path(batch_jsonl->native()));
}

void RunArgs::add_to(Command& command) {
  command.arg(Arg::positional("SQL"));
  command.arg(path_option("sql-file", "PATH"));
  command.arg(Arg::option("params-json", "PARAMS_JSON"));
  command.arg(Arg::flag("write"));
}

RunArgs RunArgs::from(const Matches& m) {
  return {m.value("sql"), path_value(m, "sql_file"), m.value("params_json"), m.flag("write")};
}

void RunBatchArgs::add_to(Command& command) {
  command.arg(Arg::flag("write"));
  command.arg(Arg::option("metadata-json", "METADATA_JSON"));
  BatchBodyArgs::add_to(command);
}

RunBatchArgs RunBatchArgs::from(const Matches& m) {
  return {m.flag("write"), m.value("metadata_json"), BatchBodyArgs::from(m)};
}

namespace {

std::optional<std::string> refuse_empty(std::string_view value) {
  if (value.empty()) return std::string("must not be empty");
  return std::nullopt;
}

}  // namespace

ValueParser path_segment_value() { return ValueParser::custom(refuse_empty); }

// The key names one resource as a segment of its path: never empty.
void KeyArg::add_to(Command& command) {
  command.arg(Arg::positional("KEY").is_required().with_parser(path_segment_value()));
}

KeyArg KeyArg::from(const Matches& m) { return {required_value(m, "key")}; }

}  // namespace velmora::args
