#include "help/help_reference.hpp"

#include <algorithm>

#include "core/build_info.hpp"

namespace velmora::help {

namespace {

CommandTreeSource g_program_source = nullptr;
CommandTreeSource g_tree_source = nullptr;

ReferenceCommand current_tree() {
  CommandTreeSource source = g_tree_source ? g_tree_source : g_program_source;
  if (source) return source();
  ReferenceCommand empty;
  empty.name = "velmora";
  return empty;
}

bool takes_value(ArgAction action) { return action == ArgAction::kSet || action == ArgAction::kAppend; }

bool repeatable(ArgAction action) { return action == ArgAction::kAppend || action == ArgAction::kCount; }

const std::string& help_text(const ReferenceArg& arg) {
  static const std::string kNone;
  if (arg.long_help) return *arg.long_help;
  return arg.help ? *arg.help : kNone;
}

bool has_help_text(const ReferenceArg& arg) { return arg.long_help || arg.help; }

json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value();
}

json::Value argument_record(const ReferenceArg& arg) {
  json::Object record;
  record.emplace("default_values", json::Value(arg.default_values));
  record.emplace("global", arg.global);
  record.emplace("help", has_help_text(arg) ? json::Value(help_text(arg)) : json::Value());
  record.emplace("id", arg.id);
  record.emplace("long", optional_text(arg.long_name));
  record.emplace("possible_values", json::Value(possible_values(arg)));
  record.emplace("repeatable", repeatable(arg.action));
  record.emplace("required", arg.required);
  record.emplace("short",
                 arg.short_name ? json::Value(std::string(1, *arg.short_name)) : json::Value());
  record.emplace("value_names",
                 arg.value_names.empty() ? json::Value() : json::Value(arg.value_names));
  return json::Value(std::move(record));
}

json::Value command_record(const ReferenceCommand& command) {
  json::Object record;
  record.emplace("about", optional_text(command.about));
  record.emplace("aliases", json::Value(command.aliases));
  record.emplace("name", command.name);
  return json::Value(std::move(record));
}

std::string markdown_reference(std::span<const std::string> words, const std::string& title,
                               const MatchedCommand& command, const HelpPage* conceptual) {
  std::string text = "# " + title + "\n\nPage kind: `command_usage`\n\n";
  if (command.about) text.append(*command.about).append("\n\n");

  text.append("Usage: `").append(title);
  if (!command.subcommands.empty()) text.append(" <subcommand>");
  for (const ReferenceArg& arg : command.args)
    if (!arg.hidden) text.append(" ").append(argument_usage(arg));
  text.append("`\n");

  const bool any_argument = std::ranges::any_of(command.args, [](const auto& a) { return !a.hidden; });
  if (any_argument) {
    text.append("\n## Arguments and options\n\n");
    for (const ReferenceArg& arg : command.args) {
      if (arg.hidden) continue;
      text.append("- `").append(argument_usage(arg)).append("` ").append(kEmDash).append(" ");
      text.append(arg.required ? "required" : "optional");
      if (has_help_text(arg)) text.append("; ").append(help_text(arg));
      const std::vector<std::string> values = possible_values(arg);
      for (std::size_t i = 0; i < values.size(); ++i)
        text.append(i == 0 ? "; values `" : ", `").append(values[i]).append("`");
      if (!arg.default_values.empty())
        text.append("; default `").append(join_words(arg.default_values, ", ")).append("`");
      text.append("\n");
    }
  }

  const bool any_subcommand =
      std::ranges::any_of(command.subcommands, [](const auto& c) { return !c.hidden; });
  if (any_subcommand) {
    text.append("\n## Subcommands\n\n");
    const std::string prefix = "velmora " + join_words(words, " ") + " ";
    for (const ReferenceCommand& sub : command.subcommands) {
      if (sub.hidden) continue;
      text.append("- `").append(prefix).append(sub.name).append(" --help`");
      if (sub.about) text.append(" ").append(kEmDash).append(" ").append(*sub.about);
      text.append("\n");
    }
  }

  if (conceptual) {
    std::string_view body = conceptual->body();
    const auto first = body.find_first_not_of(" \t\r\n\f\v");
    const auto last = body.find_last_not_of(" \t\r\n\f\v");
    body = first == std::string_view::npos ? std::string_view() : body.substr(first, last - first + 1);
    text.append("\n## Conceptual guidance\n\n").append(body).append("\n");
  }
  return text;
}

}  // namespace

const ReferenceCommand* ReferenceCommand::find_subcommand(std::string_view word) const {
  for (const ReferenceCommand& sub : subcommands) {
    if (sub.name == word) return &sub;
    if (std::ranges::find(sub.aliases, word) != sub.aliases.end()) return &sub;
  }
  return nullptr;
}

void set_program_tree_source(CommandTreeSource source) { g_program_source = source; }

void set_command_tree_source(CommandTreeSource source) {
  g_tree_source = source;
}

json::Value cli_build() {
  json::Object stamp;
  stamp.emplace("source_dirty", false);
  stamp.emplace("source_revision", build_info::kSourceRevision);
  stamp.emplace("version", build_info::kVersion);
  return json::Value(std::move(stamp));
}

std::optional<MatchedCommand> walk_command(std::span<const std::string> words) {
  if (words.empty() || words[0] == "help") return std::nullopt;
  const ReferenceCommand root = current_tree();
  const ReferenceCommand* current = &root;
  // Global options declared above the match are accepted at its depth too: the reference
  // lists them after the command's own arguments, the way the parser sees them there.
  std::vector<const ReferenceArg*> inherited;
  for (const std::string& word : words) {
    for (const ReferenceArg& arg : current->args)
      if (arg.global) inherited.push_back(&arg);
    current = current->find_subcommand(word);
    if (!current) return std::nullopt;
  }
  MatchedCommand matched = *current;
  for (const ReferenceArg* arg : inherited) {
    const bool declared = std::ranges::any_of(matched.args, [&](const auto& a) { return a.id == arg->id; });
    if (!declared) matched.args.push_back(*arg);
  }
  return matched;
}

std::vector<std::string> help_switch_path(std::span<const std::string> candidate) {
  const ReferenceCommand root = current_tree();
  const ReferenceCommand* current = &root;
  std::vector<std::string> path;
  for (const std::string& word : candidate) {
    if (const ReferenceCommand* sub = current->find_subcommand(word)) {
      path.push_back(word);
      current = sub;
      continue;
    }
    if (word.starts_with("-")) return path;
    if (std::ranges::any_of(current->args, [](const auto& a) { return a.is_positional(); }))
      return path;
    return {candidate.begin(), candidate.end()};
  }
  return path;
}

const HelpPage* fallback_conceptual_page(std::span<const std::string> words) {
  if (words.empty() || words[0] != "system") return nullptr;
  if (words.size() == 1) return find_page("system");
  if (words[1] == "release") return find_page("command.system.release");
  if (words[1] == "bundle") return find_page("system-bundle");
  if (words[1] == "native") return find_page("command.system.native");
  if (words[1] == "draft") return find_page("command.system.draft");
  return find_page("system");
}

RenderedHelp render_reference(std::span<const std::string> words, const MatchedCommand& command,
                              const HelpPage* conceptual, bool as_json) {
  const std::string title = "velmora " + join_words(words, " ");
  if (!as_json) return {markdown_reference(words, title, command, conceptual), ExitKind::kSuccess};

  json::Array arguments;
  for (const ReferenceArg& arg : command.args)
    if (!arg.hidden) arguments.push_back(argument_record(arg));
  json::Array subcommands;
  for (const ReferenceCommand& sub : command.subcommands)
    if (!sub.hidden) subcommands.push_back(command_record(sub));

  json::Object page;
  page.emplace("about", optional_text(command.about));
  page.emplace("arguments", json::Value(std::move(arguments)));
  page.emplace("command_path", json::Value(std::vector<std::string>(words.begin(), words.end())));
  page.emplace("conceptual_page", conceptual ? page_summary(*conceptual) : json::Value());
  page.emplace("id", "command." + join_words(words, "."));
  page.emplace("kind", "command_usage");
  page.emplace("subcommands", json::Value(std::move(subcommands)));
  page.emplace("title", title);
  json::Object answer;
  answer.emplace("cli_build", cli_build());
  answer.emplace("page", json::Value(std::move(page)));
  return {json_line(json::Value(std::move(answer))), ExitKind::kSuccess};
}

std::string argument_usage(const ReferenceArg& arg) {
  const std::string& value_name = arg.value_names.empty() ? arg.id : arg.value_names.front();
  const bool with_value = takes_value(arg.action);
  std::string usage;
  if (arg.long_name) {
    usage = "--" + *arg.long_name;
    if (with_value) usage += " <" + value_name + ">";
  } else if (arg.short_name) {
    usage = std::string("-") + *arg.short_name;
    if (with_value) usage += " <" + value_name + ">";
  } else {
    usage = "<" + value_name + ">";
  }
  if (repeatable(arg.action) || (arg.max_values && *arg.max_values >= 2)) usage += "...";
  if (!arg.required) usage = "[" + usage + "]";
  return usage;
}

std::vector<std::string> possible_values(const ReferenceArg& arg) {
  std::vector<std::string> names;
  for (const ReferenceArg::PossibleValue& value : arg.possible_values)
    if (!value.hidden) names.push_back(value.name);
  return names;
}

}  // namespace velmora::help
