/*
 * Turns help requests into rendered answers. try_render_from_args scans the raw arguments, steps
 * over global option values and redacts secrets, then either passes the words after "help" to
 * HelpRequest::from_help_command or builds a topic path from the words before "-h"/"--help";
 * execute and answer_topic build the request directly. Every road meets in render, which tries
 * search, templates and the topic index, then maps the words to a page id and, when they name a
 * command, walks that family's tree to build a reference. A page alone is shown only when
 * approved; anything else gets the not-found answer. The tree is fetched through TreeSource, and
 * only for the first word.
 */
#include "help/help.hpp"

#include <utility>

#include <array>
#include <initializer_list>
#include <string_view>

#include "core/json.hpp"
#include "core/text_escape.hpp"
#include "help/help_args.hpp"
#include "help/help_index.hpp"
#include "help/help_reference.hpp"
#include "help/help_templates.hpp"

namespace velmora::help {

namespace {

using Words = std::span<const std::string>;

// Used for instance and draft page ids, so that "delete-plan" becomes
// "command.instance.delete_plan".
std::string dashes_to_underscores(std::string text) {
  for (char& c : text)
    if (c == '-') c = '_';
  return text;
}

bool one_of(std::string_view word, std::initializer_list<std::string_view> choices) {
  for (std::string_view choice : choices)
    if (word == choice) return true;
  return false;
}

// True when the words begin with the given ones.
bool starts_with(Words words, std::initializer_list<std::string_view> prefix) {
  // A prefix longer than the words cannot match, and this check also keeps the indexing below in
  // range.
  if (words.size() < prefix.size()) return false;
  std::size_t i = 0;
  for (std::string_view word : prefix)
    if (words[i++] != word) return false;
  return true;
}

// The first page one of whose stored invocations the words spell out.
const HelpPage* page_by_invocation(Words words) {
  // Both stored spellings are built, so a page is found whichever form its alias records: words
  // {"branch","list"} give "velmora help branch list" and "velmora branch list --help".
  const std::string joined = join_words(words, " ");
  const std::string as_help = "velmora help " + joined;
  const std::string as_switch = "velmora " + joined + " --help";
  // Table order decides: the first page with a matching alias wins, even if a later page matches
  // too.
  for (const HelpPage& page : kHelpPages)
    for (std::string_view alias : page.aliases)
      if (alias == as_help || alias == as_switch) return &page;
  return nullptr;
}

// Only a few short names are mapped; any other single word is taken as its own id, which find_page
// may not know.
std::string page_id_for_one_word(const std::string& word) {
  if (word == "ops") return "operation";
  if (word == "system-authoring") return "command.system.draft";
  if (word == "system-lifecycle") return "system";
  return word;  // "root" and "topics" map to themselves too
}

// Called only with two or more words (page_id_for_topic handles zero and one), so w[0] and w[1]
// are always in range; the checks on n guard w[2]. Order matters: "branch gateway execute" must be
// tested before "branch gateway", and "branch auth entra" before "branch auth", or the shorter
// prefix would win.
std::string page_id_for_words(Words w) {
  const std::size_t n = w.size();
  if (starts_with(w, {"cli", "api"})) return "api";
  if (w[0] == "cli" && one_of(w[1], {"install", "version", "update"})) return w[1];
  if (n >= 3 && starts_with(w, {"branch", "sql", "run"})) return "run";
  if (n >= 3 && starts_with(w, {"branch", "sql", "batch"})) return "run-batch";
  if (starts_with(w, {"branch-auth", "troubleshooting"})) return "branch-auth-troubleshooting";
  if (starts_with(w, {"branch-auth", "entra"})) return "branch-auth-entra";
  if (starts_with(w, {"sdk", "space"})) return "space-sdk";
  if (starts_with(w, {"branch", "filesystems"})) return "branch-filesystems";
  if (starts_with(w, {"branch", "knowledge"})) return "branch-knowledge";
  if (starts_with(w, {"branch", "iam"})) return "iam";
  if (starts_with(w, {"branch", "gateway", "execute"})) return "command.gateway.execute";
  if (starts_with(w, {"branch", "gateway"})) return "gateway";
  if (starts_with(w, {"branch", "auth", "entra"})) return "branch-auth-entra";
  if (starts_with(w, {"branch", "auth", "troubleshooting"})) return "branch-auth-troubleshooting";
  if (starts_with(w, {"branch", "auth"})) return "branch-auth";
  // The third word picks the page: {"tenancy","instance","delete-plan"} gives
  // "command.instance.delete_plan".
  if (n >= 3 && starts_with(w, {"tenancy", "instance"}) &&
      one_of(w[2], {"create", "delete", "delete-plan"}))
    return "command.instance." + dashes_to_underscores(w[2]);
  if (w[0] == "instance" && one_of(w[1], {"create", "delete", "delete-plan"}))
    return "command.instance." + dashes_to_underscores(w[1]);
  if (starts_with(w, {"tenancy", "instance"})) return "instance";
  if (n == 3 && starts_with(w, {"system", "release"}) &&
      one_of(w[2], {"withdraw", "qualify", "list", "show"}))
    return "command.system.release." + w[2];
  if (n == 2 && w[0] == "system" && one_of(w[1], {"list", "draft", "native", "release"}))
    return "command.system." + w[1];
  // The remaining words are joined with dots before dashes are replaced:
  // {"system","draft","a-b","c"} gives "command.system.draft.a_b.c".
  if (n >= 3 && starts_with(w, {"system", "draft"}))
    return "command.system.draft." + dashes_to_underscores(join_words(w.subspan(2), "."));
  // Several branch read commands share one readback page.
  if (n == 2 && w[0] == "branch" && one_of(w[1], {"summary", "systems", "list", "show"}))
    return "command.branch.readback";
  if (n == 3 && starts_with(w, {"branch", "systems", "list"})) return "command.branch.readback";
  if (w[0] == "branch" &&
      one_of(w[1], {"idle", "clone", "purge", "create", "update", "resume", "delete", "snapshot"}))
    return "command.branch." + w[1];
  if (w[0] == "ops") {
    if (w[1] == "usage") return "resource-usage";
    if (one_of(w[1], {"machine", "operation", "diagnostics"})) return w[1];
  }
  if (w[0] == "knowledge") return "knowledge";
  // Default: "command." and all the words joined with dots, dashes kept, e.g.
  // {"vault","key","rotate"} gives "command.vault.key.rotate"; nothing checks that such a page
  // exists.
  return "command." + w[0] + "." + join_words(w.subspan(1), ".");
}

// Only the page's own id typed alone, the root page for no words, or a stored
// "velmora help ..." invocation shows a page that names no command.
bool approved(const HelpPage& page, Words words) {
  // Compares with the word as typed, so a mapped name such as "ops" is not approved by this test;
  // it needs a matching alias.
  if (words.size() == 1 && words[0] == page.id) return true;
  if (words.empty() && page.id == "root") return true;
  const std::string invocation = "velmora help " + join_words(words, " ");
  for (std::string_view alias : page.aliases)
    if (alias == invocation) return true;
  return false;
}

// The text form is the page body alone; the JSON form is the page summary plus "body", wrapped
// with the build stamp under "page".
RenderedHelp page_answer(const HelpPage& page, bool as_json) {
  if (!as_json) {
    std::string text(page.body());
    // Ensures the text always ends in a line feed, even for an empty body.
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    return {std::move(text), ExitKind::kSuccess};
  }
  json::Value record = page_summary(page);
  record.set("body", page.body());
  json::Object answer;
  answer.emplace("cli_build", cli_build());
  answer.emplace("page", std::move(record));
  return {json_line(json::Value(std::move(answer))), ExitKind::kSuccess};
}

// Exits with the usage kind in both forms.
RenderedHelp not_found(Words words, bool as_json) {
  if (!as_json) {
    std::string text = "# Velmora Help\n\nThe help page or command `";
    // The words are the user's, echoed on one line: escapes keep their bytes off the terminal.
    text += words.empty() ? std::string("root") : text_escape::printable(join_words(words, " "));
    text += "` does not exist.\n\nUse `velmora help topics` for the complete approved index.\n";
    return {std::move(text), ExitKind::kUsage};
  }
  // The JSON error lists the words unchanged; only the text form passes them through text_escape.
  json::Array topic(words.begin(), words.end());
  json::Object error;
  error.emplace("code", "help_page_not_approved");
  error.emplace("message", "The requested help page or command does not exist");
  error.emplace("next_command", "velmora help topics");
  error.emplace("topic", json::Value(std::move(topic)));
  json::Object answer;
  answer.emplace("error", json::Value(std::move(error)));
  return {json_line(json::Value(std::move(answer))), ExitKind::kUsage};
}

// The five global options whose values the interception steps over.
constexpr std::array<std::string_view, 5> kValueOptions = {"--profile", "--session", "--base-url",
                                                           "--request-id", "--output"};

bool is_value_option(std::string_view arg) {
  for (std::string_view option : kValueOptions)
    if (arg == option) return true;
  return false;
}

// Options whose value is a secret: a help page that repeats the words it was asked about must
// not repeat a password typed next to them.
constexpr std::string_view kSecretOptions[] = {"--password"};
constexpr std::string_view kRedacted = "<redacted>";

// The word as a help page may show it, and whether it is a secret option whose value is the
// next word.
std::pair<std::string, bool> shown_word(std::string_view arg) {
  // "--password" alone is kept and reports that its value is the next word; "--password=VALUE" is
  // rewritten to "--password=<redacted>" and reports false, since the value was inside the word.
  for (std::string_view option : kSecretOptions) {
    if (arg == option) return {std::string(arg), true};
    if (arg.size() > option.size() && arg.starts_with(option) && arg[option.size()] == '=')
      return {std::string(option) + "=" + std::string(kRedacted), false};
  }
  return {std::string(arg), false};
}

// A value option written as "--profile=p" carries its value in the same word, so only that word is
// dropped.
bool is_value_option_with_value(std::string_view arg) {
  for (std::string_view option : kValueOptions)
    if (arg.size() > option.size() && arg.starts_with(option) && arg[option.size()] == '=')
      return true;
  return false;
}

output::CommandOutput as_output(RenderedHelp rendered) {
  return output::CommandOutput::text(std::move(rendered.text), rendered.exit_kind);
}

}  // namespace

// "-h" and "--help" are dropped and "--json" sets the switch wherever they stand. Only a first
// kept word "search" turns the request into a search: {"search","x","--json","y"} gives search "x
// y" with json set. "search" alone gives an empty query, which render_search answers with its
// query-required error.
HelpRequest HelpRequest::from_help_command(std::span<const std::string> words) {
  HelpRequest request;
  std::vector<std::string> kept;
  for (const std::string& word : words) {
    if (word == "-h" || word == "--help") continue;
    if (word == "--json") {
      request.json = true;
      continue;
    }
    kept.push_back(word);
  }
  if (!kept.empty() && kept.front() == "search")
    request.search = join_words(std::span<const std::string>(kept).subspan(1), " ");
  else
    request.topic = std::move(kept);
  return request;
}

// Steps run in order: three two-word prefixes, then stored invocations, then empty, one word and
// many words. Because invocations are checked before the word rules, a page alias overrides what
// page_id_for_words would return.
std::string page_id_for_topic(std::span<const std::string> words) {
  if (words.size() >= 2) {
    if (starts_with(words, {"branch", "composition"})) return "branch-composition";
    if (starts_with(words, {"branch", "interaction"})) return "branch-interaction";
    if (starts_with(words, {"system", "bundle"})) return "system-bundle";
  }
  if (const HelpPage* page = page_by_invocation(words)) return std::string(page->id);
  if (words.empty()) return "root";
  if (words.size() == 1) return page_id_for_one_word(words[0]);
  return page_id_for_words(words);
}

namespace {

// The answer to a request, with the tree asked for only when the topic names a command to look
// up in it: a page, an index, a search or a template needs none.
template <class Tree>
RenderedHelp render(const Tree& tree, const HelpRequest& request) {
  // A search ignores the topic; templates get the topic before the index and the page lookup.
  if (request.search) return render_search(*request.search, request.json);
  if (auto templated = help_templates::render(request.topic)) return std::move(*templated);
  const Words words = request.topic;
  if (words.size() == 1 && words[0] == "topics") return render_topic_index(request.json);

  const std::string page_id = page_id_for_topic(words);
  std::optional<MatchedCommand> command;
  // The tree is built only for words that name a command, and only for their first word's family;
  // walk_command yields nothing when any word is not a sub-command.
  if (names_command(words)) command = walk_command(tree(words[0]), words);

  // A found page with a matched command becomes the reference's conceptual guidance; a page alone
  // is shown only when approved, otherwise the lookup falls through.
  if (const HelpPage* page = find_page(page_id)) {
    if (command) return render_reference(words, *command, page, request.json);
    if (approved(*page, words)) return page_answer(*page, request.json);
  }
  // Without a found page, only "system" words get fallback guidance; for the rest conceptual is
  // null and the reference stands alone.
  if (command) return render_reference(words, *command, fallback_conceptual_page(words), request.json);
  return not_found(words, request.json);
}

}  // namespace

RenderedHelp render_request(const argparse::Command& root, const HelpRequest& request) {
  // Adapts one full tree to the Tree shape render expects: the lambda ignores the word and always
  // returns the root. It captures, so it is not a TreeSource, which is why render is a template.
  return render([&](std::string_view) -> const argparse::Command& { return root; }, request);
}

RenderedHelp render_request(TreeSource tree, const HelpRequest& request) {
  return render(tree, request);
}

std::optional<RenderedHelp> try_render_from_args(TreeSource tree, std::span<const std::string> args) {
  std::vector<std::string> kept;
  // Starts at 1 to skip the program name.
  for (std::size_t i = 1; i < args.size(); ++i) {
    // After "--" every word is a value (a guest command's own "-h"), never a help request.
    if (args[i] == "--") break;
    // A value option as the last word moves i past the end, which ends the loop.
    if (is_value_option(args[i])) {
      ++i;  // the option's value, whatever it is
      continue;
    }
    if (is_value_option_with_value(args[i])) continue;
    auto [word, secret_follows] = shown_word(args[i]);
    kept.push_back(std::move(word));
    // The secret's value is replaced by "<redacted>" unless it is a help switch, which must stay
    // visible to the scan below: {"velmora","x","--password","s","-h"} keeps
    // {"x","--password","<redacted>","-h"}.
    if (secret_follows && i + 1 < args.size() && args[i + 1] != "-h" && args[i + 1] != "--help") {
      kept.emplace_back(kRedacted);
      ++i;
    }
  }
  // A line of only global options and their values asks no help.
  if (kept.empty()) return std::nullopt;
  const Words words = kept;
  // The test is on the first kept word, so "velmora --profile p help x" is still a help command.
  if (words[0] == "help")
    return render_request(tree, HelpRequest::from_help_command(words.subspan(1)));

  // The first help switch wins. With none before it (i is 0) the topic stays empty and the root
  // page answers; otherwise help_switch_path trims the preceding words to the command path the
  // family's tree knows.
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "-h" && words[i] != "--help") continue;
    // The words before the switch start with the family they name, if any: its tree is all
    // the path and the reference read.
    HelpRequest request;
    if (i > 0) request.topic = help_switch_path(tree(words[0]), words.first(i));
    return render_request(tree, request);
  }
  return std::nullopt;
}

// "--json" was parsed as the command's own flag, so it comes from args rather than from the topic
// words.
output::CommandOutput execute(TreeSource tree, const help_args::HelpArgs& args) {
  HelpRequest request = HelpRequest::from_help_command(args.topic);
  request.json = args.json;
  return as_output(render_request(tree, request));
}

// Records the words only; answer_topic renders them later with the tree.
output::CommandOutput render_topic(const std::vector<std::string>& words) {
  return output::CommandOutput::help_topic(words);
}

// json stays false, so a command group given without a sub-command always gets the text form.
output::CommandOutput answer_topic(TreeSource tree, const output::HelpTopic& topic) {
  HelpRequest request;
  request.topic = topic.words;
  return as_output(render_request(tree, request));
}

}  // namespace velmora::help
