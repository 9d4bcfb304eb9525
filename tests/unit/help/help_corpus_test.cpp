/*
 * Checks the help page corpus `kHelpPages` against the command tree from `command_table::root()`.
 * The first test holds per-page rules: ids are unique, every related id names a page, the required
 * fields are set, and each body opens with its expected heading. The alias test turns each stored
 * alias into a JSON help request with `invocation_of`, renders it, and reads back the page id with
 * `answered_page`. The command test walks every command path and asks for help in two ways:
 * `velmora help <path>` and `velmora <path> --help`. The last tests pin exact `find_page` lookup
 * and the JSON shape of `page_summary`.
 */
#include "help/help_corpus.hpp"

#include <gtest/gtest.h>

#include <optional>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "help/help.hpp"
#include "help/help_reference.hpp"

namespace velmora::help::help_corpus_test {
namespace {

// Headings that differ from the page title; every other body is headed by its title.
const std::map<std::string, std::string>& headings_other_than_title() {
  // Built once on the first call and keyed by page id; the value is the text that must follow "# "
  // on the body's first line.
  static const std::map<std::string, std::string> headings = {
      {"auth-access", "Application access entries"},
      {"templates", "Copyable offline templates"},
      {"branch-auth-setup", "Set up website signup and sign-in"},
      {"branch-auth-new", "Create a website Auth application with a bundle"},
      {"branch-composition", "Branch composition"},
      {"google", "Velmora connectors and Google accounts"},
      {"nlf", "NLF: named AI functions"},
      {"branch-interaction", "Branch interaction"},
      {"system-bundle", "Data and configuration bundles"},
      {"root", "Velmora"},
      {"exec", "Exec"},
      {"query", "JSON Query and Mutation"},
      {"system-model", "Branch disclosure"},
      {"subscriptions", "Subscriptions and observed events"},
      {"ontology-methods", "Ontology semantic methods"},
      {"ontology-interaction", "Native ontology interaction"},
      {"ontology-querying", "Count, filter and rank through ontology"},
      {"ontology-navigation", "Ontology facets and paths"},
      {"ontology-generate", "Generate a typed ontology schema"},
      {"run", "SQL Gateway"},
      {"run-batch", "Atomic SQL batches"},
      {"authority", "Identity, admission and data authority"},
      {"connect-app", "Connect an app to the selected branch"},
      {"gateway", "Governed interaction"},
      {"command.gateway.execute", "Direct Core Gateway execution"},
      {"system", "System authoring"},
      {"command.system.list", "System release inventory"},
      {"command.system.draft", "System drafts"},
      {"branch-filesystems", "Branch filesystems"},
      {"command.system.release", "Immutable system releases"},
      {"command.system.release.list", "Release list"},
      {"command.system.native", "System authoring"},
      {"command.system.release.withdraw", "Immutable system releases"},
      {"command.system.release.show", "Release show"},
      {"branch-auth", "Website Auth on a branch"},
      {"branch-auth-entra", "Microsoft Entra workforce federation"},
      {"branch-auth-provision", "Controlled account provisioning"},
      {"sdk-upgrades", "Upgrade to the canonical response API"},
      {"space-sdk", "Velmora TypeScript SDK"},
      {"branch-auth-troubleshooting", "Website Auth troubleshooting"},
      {"branch-dependencies", "Branch dependencies"},
      {"command.branch.compute.resources", "Branch compute resources"},
      {"command.branch.compute.resources.show", "Branch compute resources"},
      {"command.branch.compute.resources.set", "Branch compute resources"},
  };
  return headings;
}

TEST(HelpCorpus, InvariantsHoldForEveryPage) {
  ASSERT_FALSE(kHelpPages.empty());
  std::set<std::string_view> ids;
  // Every id is collected before the next loop, so a related link to a page later in the list
  // still resolves.
  for (const HelpPage& page : kHelpPages) EXPECT_TRUE(ids.insert(page.id).second) << page.id;

  for (const HelpPage& page : kHelpPages) {
    SCOPED_TRACE(std::string(page.id));
    for (std::string_view related : page.related) EXPECT_TRUE(ids.contains(related)) << related;
    EXPECT_FALSE(page.command_path.empty());
    EXPECT_FALSE(page.title.empty());
    EXPECT_FALSE(page.kind.empty());

    // The map is keyed by `std::string`, so the `string_view` id is copied before lookup.
    auto other = headings_other_than_title().find(std::string(page.id));
    const std::string heading =
        other != headings_other_than_title().end() ? other->second : std::string(page.title);
    const std::string_view body = page.body();
    // The front matter stays in the page file: a body starts at its heading.
    EXPECT_TRUE(body.starts_with("# " + heading + "\n")) << body.substr(0, 80);
    // ASSERT stops this page here, because `body.back()` on an empty view is undefined.
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body.back(), '\n');
    // More than the heading: every page says something.
    EXPECT_GT(body.size(), heading.size() + 100);
  }
}

// The words of a stored invocation after "velmora help", or before "--help"; none for a bare
// search phrase.
struct Invocation {
  // True when the words followed "velmora help" and already name a topic; false when they form a
  // command path that still has to be mapped through `help_switch_path`.
  bool help_word = false;
  std::vector<std::string> words;
};

// Splits on single spaces; because the loop runs while `start <= size`, it always yields at least
// one word, which keeps `front()` valid, and "velmora help" gives {"velmora", "help"}.
std::optional<Invocation> invocation_of(std::string_view alias) {
  std::vector<std::string> words;
  for (std::size_t start = 0; start <= alias.size();) {
    std::size_t blank = alias.find(' ', start);
    if (blank == std::string_view::npos) blank = alias.size();
    words.emplace_back(alias.substr(start, blank - start));
    start = blank + 1;
  }
  // An alias that does not start with the program name is a bare search phrase.
  if (words.front() != "velmora") return std::nullopt;
  // "velmora help version" gives a help-word invocation with {"version"}; plain "velmora help"
  // gives no words, which is the root.
  if (words.size() >= 2 && words[1] == "help") return Invocation{true, {words.begin() + 2, words.end()}};
  // "velmora cli version --help" gives {"cli", "version"}; "velmora --help" gives none.
  if (words.back() == "--help") return Invocation{false, {words.begin() + 1, words.end() - 1}};
  return Invocation{false, {words.begin() + 1, words.end()}};
}

// The id of the page an answer shows, or of the page its reference explains; empty for none.
std::string answered_page(const RenderedHelp& answer) {
  // Returns "" when the text is not JSON or has no "page" member.
  auto parsed = json::parse(answer.text);
  if (!parsed || !parsed->find("page")) return "";
  const json::Value& page = *parsed->find("page");
  // A non-usage page is the answer itself; a `command_usage` page is a command reference, so the
  // answer is its conceptual page, or "" when that is null.
  if (page.find("kind")->as_string() != "command_usage") return page.find("id")->as_string();
  const json::Value& conceptual = *page.find("conceptual_page");
  return conceptual.is_null() ? "" : conceptual.find("id")->as_string();
}

// Every stored invocation of a page answers with that page, or with the reference of the
// command it names explained by that page; every bare phrase finds the page by search.
TEST(HelpCorpus, EveryAliasResolvesToItsPage) {
  const argparse::Command& tree = command_table::root();
  for (const HelpPage& page : kHelpPages) {
    for (std::string_view alias : page.aliases) {
      SCOPED_TRACE(std::string(page.id) + ": " + std::string(alias));
      const std::optional<Invocation> invocation = invocation_of(alias);
      if (!invocation) {
        HelpRequest search;
        search.search = std::string(alias);
        search.json = true;
        // The JSON search result is matched as raw text, so this expects the compact form with no
        // space around the colon.
        const RenderedHelp found = render_request(tree, search);
        EXPECT_NE(found.text.find("\"id\":\"" + std::string(page.id) + "\""), std::string::npos);
        continue;
      }
      HelpRequest request;
      request.topic = invocation->words;
      // A switch-style line is converted into the topic that `velmora help` would take for the
      // same command.
      if (!invocation->help_word) request.topic = help_switch_path(tree, invocation->words);
      request.json = true;
      const RenderedHelp answer = render_request(tree, request);
      EXPECT_EQ(answer.exit_kind, ExitKind::kSuccess);
      EXPECT_EQ(answered_page(answer), page.id) << answer.text.substr(0, 200);
    }
  }
}

// Every command of the program, hidden ones included, answers on both help roads with a page or
// its reference.
TEST(HelpCorpus, EveryCommandHasAPageOrAReference) {
  const argparse::Command& tree = command_table::root();
  std::vector<std::vector<std::string>> paths;
  // The lambda takes itself as `self` so it can recurse; `path` is passed by value, so each branch
  // extends its own copy.
  auto walk = [&](auto& self, const argparse::Command& command, std::vector<std::string> path) -> void {
    // The empty root path is skipped; the root is covered by its own aliases.
    if (!path.empty()) paths.push_back(path);
    for (const argparse::Command& sub : command.subcommands) {
      std::vector<std::string> below = path;
      below.push_back(sub.name);
      self(self, sub, std::move(below));
    }
  };
  walk(walk, tree, {});
  // Having more paths than top-level subcommands shows the walk went below the first level.
  ASSERT_GT(paths.size(), tree.subcommands.size());
  for (const std::vector<std::string>& path : paths) {
    SCOPED_TRACE(::testing::PrintToString(path));
    std::vector<std::string> help_line{"velmora", "help"};
    help_line.insert(help_line.end(), path.begin(), path.end());
    std::vector<std::string> switch_line{"velmora"};
    switch_line.insert(switch_line.end(), path.begin(), path.end());
    switch_line.push_back("--help");
    for (const auto& line : {help_line, switch_line}) {
      // Words after "help" name pages: "velmora help help" is no page, "velmora help --help" is.
      if (line == help_line && path.front() == "help") continue;
      // An empty optional would mean the line was not handled as a help request at all.
      const std::optional<RenderedHelp> answer = try_render_from_args(command_table::root_for, line);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->exit_kind, ExitKind::kSuccess) << answer->text.substr(0, 200);
    }
  }
}

TEST(HelpCorpus, LookupIsExactAndTheRootAnswersBothRoads) {
  ASSERT_NE(find_page("command.instance.delete_plan"), nullptr);
  EXPECT_EQ(find_page("command.instance.delete_plan")->title, "Velmora Instance Delete Plan");
  // An id that is not in the corpus, and the empty id, both give `nullptr` rather than a near
  // match.
  EXPECT_EQ(find_page("Database-Storage"), nullptr);
  EXPECT_EQ(find_page(""), nullptr);

  const HelpPage& root = *find_page("root");
  ASSERT_EQ(root.aliases.size(), 2u);
  EXPECT_EQ(root.aliases[0], "velmora help");
  EXPECT_EQ(root.aliases[1], "velmora --help");
  // A page may have no aliases and still be found by id.
  EXPECT_TRUE(find_page("command.branch.compute.resources.show")->aliases.empty());
  // Pages that share a body print the same text.
  EXPECT_EQ(find_page("command.system.native")->body(), find_page("system")->body());
}

TEST(HelpCorpus, SummaryHasSixMembersAndNoBody) {
  // The expected text lists its six keys in sorted order and leaves out the body.
  EXPECT_EQ(json::write_compact(page_summary(*find_page("version"))),
            R"({"aliases":["velmora help version","velmora cli version --help"],)"
            R"("command_path":["cli","version"],"id":"version","kind":"local_surface",)"
            R"("related":["update","install","surfaces"],"title":"Velmora Version"})");
}

}  // namespace
}  // namespace velmora::help::help_corpus_test
