/*
 * Produces the generated command reference. walk_command follows the topic words down an argparse
 * tree, gathering the matched command's own arguments and the global options declared above it,
 * and render_reference turns that match into a Markdown page or a JSON record, with an optional
 * conceptual page's body. help_switch_path trims the words before a help switch to the command
 * path the tree knows, and fallback_conceptual_page supplies guidance for "system" commands.
 * argument_usage and possible_values give the usage form and the visible choices.
 */
#include "help/help_reference.hpp"

#include <algorithm>

#include "core/build_info.hpp"

namespace velmora::help {

namespace {

using argparse::Action;
using argparse::Arg;
using argparse::Command;

// Append and count actions accept the option more than once; usage marks them with "...".
bool repeatable(const Arg& arg) { return arg.action == Action::kAppend || arg.action == Action::kCount; }

// Long help is preferred over short; the static empty string lets the function return a reference
// when neither is set.
const std::string& help_text(const Arg& arg) {
  static const std::string kNone;
  if (arg.long_help) return *arg.long_help;
  return arg.help ? *arg.help : kNone;
}

bool has_help_text(const Arg& arg) { return arg.long_help || arg.help; }

json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value();
}

json::Value argument_record(const Arg& arg) {
  json::Object record;
  record.emplace("default_values", json::Value(arg.default_values));
  record.emplace("global", arg.global);
  // Null rather than an empty string when the argument has no help text.
  record.emplace("help", has_help_text(arg) ? json::Value(help_text(arg)) : json::Value());
  record.emplace("id", arg.id);
  record.emplace("long", arg.long_name.empty() ? json::Value() : json::Value(arg.long_name));
  record.emplace("possible_values", json::Value(possible_values(arg)));
  record.emplace("repeatable", repeatable(arg));
  record.emplace("required", arg.required);
  // A short name of 0 means none and is written as null.
  record.emplace("short",
                 arg.short_name != 0 ? json::Value(std::string(1, arg.short_name)) : json::Value());
  record.emplace("value_names",
                 arg.value_names.empty() ? json::Value() : json::Value(arg.value_names));
  return json::Value(std::move(record));
}

json::Value command_record(const Command& command) {
  std::vector<std::string> aliases;
  for (const argparse::Alias& alias : command.aliases) aliases.push_back(alias.name);
  json::Object record;
  record.emplace("about", optional_text(command.about));
  record.emplace("aliases", json::Value(std::move(aliases)));
  record.emplace("name", command.name);
  return json::Value(std::move(record));
}

std::string markdown_reference(std::span<const std::string> words, const std::string& title,
                               const MatchedCommand& matched, const HelpPage* conceptual) {
  // matched.command is never null: walk_command only returns a match after every word found a
  // sub-command.
  const Command& command = *matched.command;
  std::string text = "# " + title + "\n\nPage kind: `command_usage`\n\n";
  if (command.about) text.append(*command.about).append("\n\n");

  text.append("Usage: `").append(title);
  // The placeholder appears whenever the command has sub-commands, hidden ones included.
  if (!command.subcommands.empty()) text.append(" <subcommand>");
  for (const Arg* arg : matched.args)
    if (!arg->hidden) text.append(" ").append(argument_usage(*arg));
  text.append("`\n");

  // The section is written only when at least one argument is visible, so an all-hidden list
  // leaves no empty heading.
  const bool any_argument = std::ranges::any_of(matched.args, [](const Arg* a) { return !a->hidden; });
  if (any_argument) {
    text.append("\n## Arguments and options\n\n");
    for (const Arg* listed : matched.args) {
      const Arg& arg = *listed;
      if (arg.hidden) continue;
      text.append("- `").append(argument_usage(arg)).append("` ").append(kEmDash).append(" ");
      text.append(arg.required ? "required" : "optional");
      if (has_help_text(arg)) text.append("; ").append(help_text(arg));
      const std::vector<std::string> values = possible_values(arg);
      // Two visible choices a and b append "; values `a`, `b`".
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
    // Each line is a ready command line: words {"branch"} and sub-command "list" give "velmora
    // branch list --help".
    const std::string prefix = "velmora " + join_words(words, " ") + " ";
    for (const Command& sub : command.subcommands) {
      if (sub.hidden) continue;
      text.append("- `").append(prefix).append(sub.name).append(" --help`");
      if (sub.about) text.append(" ").append(kEmDash).append(" ").append(*sub.about);
      text.append("\n");
    }
  }

  if (conceptual) {
    std::string_view body = conceptual->body();
    // Trims white space at both ends of the body; an all-white body becomes empty, though the
    // heading is still written.
    const auto first = body.find_first_not_of(" \t\r\n\f\v");
    const auto last = body.find_last_not_of(" \t\r\n\f\v");
    body = first == std::string_view::npos ? std::string_view() : body.substr(first, last - first + 1);
    text.append("\n## Conceptual guidance\n\n").append(body).append("\n");
  }
  return text;
}

}  // namespace

// "source_dirty" is always false here.
json::Value cli_build() {
  json::Object stamp;
  stamp.emplace("source_dirty", false);
  stamp.emplace("source_revision", build_info::kSourceRevision);
  stamp.emplace("version", build_info::kVersion);
  return json::Value(std::move(stamp));
}

// A first word "help" is the help command itself, not a command to reference.
bool names_command(std::span<const std::string> words) {
  return !words.empty() && words[0] != "help";
}

std::optional<MatchedCommand> walk_command(const Command& root, std::span<const std::string> words) {
  if (!names_command(words)) return std::nullopt;
  const Command* current = &root;
  // Global options declared above the match are accepted at its depth too: the reference
  // lists them after the command's own arguments, the way the parser sees them there.
  std::vector<const Arg*> inherited;
  // Globals are gathered from each command being left, root first, before stepping down; the
  // matched command's own globals come in through its own arguments.
  for (const std::string& word : words) {
    for (const Arg& arg : current->args)
      if (arg.global) inherited.push_back(&arg);
    current = current->find_subcommand(word);
    // Any word that is not a sub-command, an option or a value alike, ends the walk with no match,
    // so references exist only for exact command paths.
    if (!current) return std::nullopt;
  }
  MatchedCommand matched{current, {}};
  for (const Arg& arg : current->args) matched.args.push_back(&arg);
  // An inherited option whose id is already listed is dropped: the command's own declaration wins,
  // and a repeat from a deeper ancestor loses to the one nearer the root.
  for (const Arg* arg : inherited) {
    const bool listed = std::ranges::any_of(matched.args, [&](const Arg* a) { return a->id == arg->id; });
    if (!listed) matched.args.push_back(arg);
  }
  return matched;
}

// Known sub-command words extend the path; the first unknown word decides how it ends.
std::vector<std::string> help_switch_path(const Command& root, std::span<const std::string> candidate) {
  const Command* current = &root;
  std::vector<std::string> path;
  for (const std::string& word : candidate) {
    if (const Command* sub = current->find_subcommand(word)) {
      path.push_back(word);
      current = sub;
      continue;
    }
    // An option word ends the path: the rest are options and their values.
    if (word.starts_with("-")) return path;
    // If the command takes positionals, the unknown word is taken as a value and the path so far
    // is kept.
    if (std::ranges::any_of(current->args, [](const auto& a) { return a.is_positional(); }))
      return path;
    // Otherwise the words are returned as typed, so an unknown command word reaches the lookup
    // instead of being cut off.
    return {candidate.begin(), candidate.end()};
  }
  return path;
}

// Only "system" words get a fallback; an unknown second word gets the general "system" page, and
// each result is null if find_page does not know the id.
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
  // The title also opens the usage line and is returned in the JSON form.
  const std::string title = "velmora " + join_words(words, " ");
  if (!as_json) return {markdown_reference(words, title, command, conceptual), ExitKind::kSuccess};

  json::Array arguments;
  for (const Arg* arg : command.args)
    if (!arg->hidden) arguments.push_back(argument_record(*arg));
  json::Array subcommands;
  for (const Command& sub : command.command->subcommands)
    if (!sub.hidden) subcommands.push_back(command_record(sub));

  json::Object page;
  page.emplace("about", optional_text(command.command->about));
  page.emplace("arguments", json::Value(std::move(arguments)));
  page.emplace("command_path", json::Value(std::vector<std::string>(words.begin(), words.end())));
  page.emplace("conceptual_page", conceptual ? page_summary(*conceptual) : json::Value());
  // The id is always the words joined with dots, even when the page lookup used a dedicated page
  // id.
  page.emplace("id", "command." + join_words(words, "."));
  page.emplace("kind", "command_usage");
  page.emplace("subcommands", json::Value(std::move(subcommands)));
  page.emplace("title", title);
  json::Object answer;
  answer.emplace("cli_build", cli_build());
  answer.emplace("page", json::Value(std::move(page)));
  return {json_line(json::Value(std::move(answer))), ExitKind::kSuccess};
}

std::string argument_usage(const Arg& arg) {
  // Without value names the argument's id is the placeholder: id "name" prints "<name>".
  const std::string& value_name = arg.value_names.empty() ? arg.id : arg.value_names.front();
  const bool with_value = arg.takes_value();
  std::string usage;
  if (!arg.long_name.empty()) {
    usage = "--" + arg.long_name;
    if (with_value) usage += " <" + value_name + ">";
  } else if (arg.short_name != 0) {
    usage = std::string("-") + arg.short_name;
    if (with_value) usage += " <" + value_name + ">";
  } else {
    usage = "<" + value_name + ">";
  }
  // An optional, repeatable "--tag" taking a value named "TAG" gives "[--tag <TAG>...]".
  if (repeatable(arg)) usage += "...";
  if (!arg.required) usage = "[" + usage + "]";
  return usage;
}

std::vector<std::string> possible_values(const Arg& arg) {
  std::vector<std::string> names;
  // Hidden choices are still accepted by the parser but are not listed.
  for (const argparse::PossibleValue& value : arg.parser.choices())
    if (!value.hidden) names.push_back(value.name);
  return names;
}

}  // namespace velmora::help
