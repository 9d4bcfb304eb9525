/*
 * Checks the help system against a small sample command tree. It covers how topic words map to
 * page ids, how requests are parsed from the words after `help` and intercepted from raw argument
 * lines, which pages are approved, and what the not-found answers look like in markdown and JSON.
 * Most tests render through the local render helper or through try_render_from_args with a tree
 * source that is called with a family word. One test records those words to see which trees are
 * asked for. The HelpFlow tests run whole invocations through flow::run_with_args to check
 * ordering, escaping of echoed words and redaction of password values.
 */
#include "help/help.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/command_table.hpp"
#include "app/flow.hpp"
#include "core/system.hpp"
#include "core/text_escape.hpp"
#include "help/help_args.hpp"
#include "help_tree.hpp"

namespace velmora::help::help_test {
namespace {

using Words = std::vector<std::string>;

// Builds a HelpRequest from the words and renders it against the shared sample tree, so every
// expected answer in these tests comes from the same tree; json selects the structured form.
RenderedHelp render(Words topic, bool json = false) {
  HelpRequest request;
  request.topic = std::move(topic);
  request.json = json;
  return render_request(testing::sample_tree(), request);
}

// find_page is dereferenced without a check, so only ids the tests expect to exist are passed; the
// copy lets the body be compared with rendered text.
std::string body_of(std::string_view id) { return std::string(find_page(id)->body()); }

// Tests that answer from the sample tree.
class HelpTest : public ::testing::Test {};

TEST(HelpTopicMapping, PageIdForTopicWords) {
  // Each pair maps topic words to the id page_id_for_topic must give. Words with no special
  // mapping become a dotted command id with hyphens turned to underscores, so system draft save
  // x-y gives command.system.draft.save.x_y. Case is kept, so Branch list gives
  // command.Branch.list, and an unknown single word is returned unchanged.
  const std::pair<Words, std::string> cases[] = {
      {{}, "root"},
      {{"ops"}, "operation"},
      {{"root"}, "root"},
      {{"topics"}, "topics"},
      {{"system-authoring"}, "command.system.draft"},
      {{"system-lifecycle"}, "system"},
      {{"nosuch"}, "nosuch"},
      {{"website", "setup"}, "branch-auth-setup"},
      {{"branch", "list"}, "command.branch.readback"},
      {{"cli", "install", "plan"}, "install"},
      {{"branch", "composition", "plan"}, "branch-composition"},
      {{"system", "bundle", "verify"}, "system-bundle"},
      {{"tenancy", "instance", "delete-plan"}, "command.instance.delete_plan"},
      {{"instance", "delete-plan", "x"}, "command.instance.delete_plan"},
      {{"system", "draft", "save", "x-y"}, "command.system.draft.save.x_y"},
      {{"system", "release", "list", "extra"}, "command.system.release.list.extra"},
      {{"system", "release", "qualify"}, "command.system.release.qualify"},
      {{"branch", "compute", "resources", "show"}, "command.branch.compute.resources.show"},
      {{"branch", "summary", "x"}, "command.branch.summary.x"},
      {{"branch", "systems", "list"}, "command.branch.readback"},
      {{"branch", "sql"}, "command.branch.sql"},
      {{"branch", "sql", "run", "x"}, "run"},
      {{"branch", "gateway", "execute", "x"}, "command.gateway.execute"},
      {{"branch", "auth", "entra", "x"}, "branch-auth-entra"},
      {{"branch", "auth", "doctor"}, "branch-auth"},
      {{"cli", "version", "x"}, "version"},
      {{"cli", "api", "request"}, "api"},
      {{"ops", "usage", "resources", "x"}, "resource-usage"},
      {{"ops", "diagnostics", "timeline"}, "diagnostics"},
      {{"knowledge", "entity", "list"}, "knowledge"},
      {{"tenancy", "org", "list"}, "command.tenancy.org.list"},
      {{"Branch", "list"}, "command.Branch.list"},
  };
  // PrintToString names the failing words in the message, since a range loop gives no index.
  for (const auto& [words, id] : cases) EXPECT_EQ(page_id_for_topic(words), id) << ::testing::PrintToString(words);
}

TEST(HelpTopicMapping, RequestFromHelpCommandWords) {
  // Help flags are dropped wherever they occur and --json sets json, leaving branch list as the
  // topic.
  HelpRequest a = HelpRequest::from_help_command(Words{"-h", "branch", "--json", "list", "--help"});
  EXPECT_EQ(a.topic, (Words{"branch", "list"}));
  EXPECT_TRUE(a.json);
  EXPECT_FALSE(a.search);

  // A leading search word turns the remaining words into a space-joined query, with --json taken
  // out from between them, and leaves the topic empty.
  HelpRequest b = HelpRequest::from_help_command(Words{"search", "sealing", "--json", "key"});
  EXPECT_EQ(b.search, "sealing key");
  EXPECT_TRUE(b.topic.empty());

  // search alone gives an engaged but empty query; search after another word is an ordinary topic
  // word and gives no query.
  EXPECT_EQ(HelpRequest::from_help_command(Words{"search"}).search, "");
  EXPECT_FALSE(HelpRequest::from_help_command(Words{"foo", "search"}).search);

  // command_id joins the topic words onto help with dots; the bool member does not enter the id.
  EXPECT_EQ(help_args::HelpArgs{}.command_id(), "help");
  EXPECT_EQ((help_args::HelpArgs{{"branch", "list"}, true}.command_id()), "help.branch.list");
}

// Each line: the raw arguments, and the request they must be answered with (none: declined).
TEST_F(HelpTest, InterceptionFiltersGlobalsAndWalksTheCommandPath) {
  // Pairs an argument line with the topic it must render, or nullopt where try_render_from_args
  // must decline.
  struct Case {
    Words args;
    std::optional<Words> topic;
  };
  // Global options with values, given as --profile prod or --profile=prod, are skipped before the
  // command path is walked. The path stops at a positional value, so branch show main gives branch
  // show, and at a local option, as with --limit 5. A help flag directly after a value-taking
  // option is read as its value, so --profile --help declines. --include refs branch --help
  // answers with the root page. Near-misses like -hx and --help=x never trigger help, nor does -h
  // after --.
  const Case cases[] = {
      {{}, std::nullopt},
      {{"--help"}, Words{}},
      {{"-h"}, Words{}},
      {{"-h", "branch"}, Words{}},
      {{"branch", "list", "--help"}, Words{"branch", "list"}},
      {{"branch", "show", "main", "--help"}, Words{"branch", "show"}},
      {{"branch", "list", "--limit", "5", "-h"}, Words{"branch", "list"}},
      {{"nosuch", "--help"}, Words{"nosuch"}},
      {{"auth-access", "--help"}, Words{"auth-access"}},
      {{"branch", "nosuch", "--help"}, Words{"branch", "nosuch"}},
      {{"--profile", "prod", "branch", "--help"}, Words{"branch"}},
      {{"--profile=prod", "branch", "--help"}, Words{"branch"}},
      {{"branch", "--session", "s", "--output=json", "--help"}, Words{"branch"}},
      {{"--include", "refs", "branch", "--help"}, Words{}},
      {{"branch", "--help", "--json"}, Words{"branch"}},
      {{"branch", "guts", "--help"}, Words{"branch", "guts"}},
      {{"template", "service-host", "--help"}, Words{"template", "service-host"}},
      {{"--profile", "--help"}, std::nullopt},
      {{"--include", "refs", "help", "topics"}, std::nullopt},
      {{"branch", "-hx"}, std::nullopt},
      {{"branch", "--help=x"}, std::nullopt},
      {{"branch", "list"}, std::nullopt},
      {{"--profile", "help", "topics"}, std::nullopt},  // "help" is the profile's value
      {{"branch", "--", "-h"}, std::nullopt},            // a value after "--", not a request
      {{"branch", "--help", "--", "-h"}, Words{"branch"}},
  };
  for (const Case& c : cases) {
    // try_render_from_args takes a full argv beginning with the program name.
    Words argv{"velmora"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::optional<RenderedHelp> answer = try_render_from_args(testing::sample_tree_for, argv);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // An ASSERT failure ends the whole test, so *c.topic below is only read when both sides have a
    // value.
    ASSERT_EQ(answer.has_value(), c.topic.has_value());
    if (!answer) continue;
    // Intercepted help must equal an explicit render of the expected topic in both text and exit
    // kind.
    RenderedHelp expected = render(*c.topic);
    EXPECT_EQ(answer->text, expected.text);
    EXPECT_EQ(answer->exit_kind, expected.exit_kind);
  }
}

TEST_F(HelpTest, HelpWordRoadTakesJsonAndSearch) {
  // After the help word, --json gives JSON that opens with the cli_build stamp and names the root
  // page, even with a global --output json before it.
  auto answer = try_render_from_args(testing::sample_tree_for, Words{"velmora", "--output", "json", "help", "--json"});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->text.starts_with(R"({"cli_build":{)"));
  EXPECT_NE(answer->text.find(R"("id":"root")"), std::string::npos);

  // -h after help is dropped, which leaves no topic and gives the root page body.
  answer = try_render_from_args(testing::sample_tree_for, Words{"velmora", "help", "-h"});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, body_of("root"));

  // An empty search query gives a usage exit and asks for a query instead of searching.
  answer = try_render_from_args(testing::sample_tree_for, Words{"velmora", "help", "search"});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->exit_kind, ExitKind::kUsage);
  EXPECT_EQ(answer->text, "# Velmora Help Search\n\nProvide a search query.\n");
}

TEST_F(HelpTest, PagesNeedExactApproval) {
  struct Case {
    Words topic;
    std::optional<std::string> page;  // none: not found
  };
  // Only exact page ids, approved topic words and full dotted command ids reach a page. Changing
  // the case of a word, adding extra words, or naming a mapped but unapproved page gives the
  // not-found page.
  const Case cases[] = {
      {{}, "root"},
      {{"database-storage"}, "database-storage"},
      {{"website", "setup"}, "branch-auth-setup"},
      {{"command.branch.compute.resources.show"}, "command.branch.compute.resources.show"},
      {{"template"}, "templates"},  // a stored "velmora help template" invocation
      {{"Database-Storage"}, std::nullopt},
      {{"help"}, std::nullopt},
      {{"topics", "extra"}, std::nullopt},
      {{"website", "Setup"}, std::nullopt},
      {{"branch-auth", "troubleshooting", "x"}, std::nullopt},  // maps to a page, not approved
      {{"permissions"}, std::nullopt},                         // a bare search phrase
      {{"ops", "usage", "resources"}, std::nullopt},           // only "--help" stores it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.topic));
    RenderedHelp answer = render(c.topic);
    // A found page prints its body unchanged with success; anything else must be the not-found
    // page under the Velmora Help heading with a usage exit.
    if (c.page) {
      EXPECT_EQ(answer.exit_kind, ExitKind::kSuccess);
      EXPECT_EQ(answer.text, body_of(*c.page));
    } else {
      EXPECT_EQ(answer.exit_kind, ExitKind::kUsage);
      EXPECT_TRUE(answer.text.starts_with("# Velmora Help\n")) << answer.text;
    }
  }
}

TEST_F(HelpTest, NotFoundInMarkdownAndJson) {
  RenderedHelp text = render({"no", "such", "thing"});
  EXPECT_EQ(text.exit_kind, ExitKind::kUsage);
  // The not-found text echoes the topic words joined by spaces inside backticks and points to the
  // topics index.
  EXPECT_EQ(text.text,
            "# Velmora Help\n\nThe help page or command `no such thing` does not exist.\n\n"
            "Use `velmora help topics` for the complete approved index.\n");

  RenderedHelp json = render({"nosuch"}, true);
  EXPECT_EQ(json.exit_kind, ExitKind::kUsage);
  // The JSON error carries the topic as an array of words and, like the text form, ends with a
  // line feed.
  EXPECT_EQ(json.text,
            R"({"error":{"code":"help_page_not_approved","message":"The requested help page or )"
            R"(command does not exist","next_command":"velmora help topics","topic":["nosuch"]}})"
            "\n");
  // A usage exit kind maps to process exit code 2.
  EXPECT_EQ(error::exit_code(json.exit_kind), 2);
}

TEST_F(HelpTest, PageJsonCarriesBuildStampAndSevenMembers) {
  RenderedHelp answer = render({"version"}, true);
  EXPECT_EQ(answer.exit_kind, ExitKind::kSuccess);
  // The answer must parse as JSON, with a page object of exactly seven members and a cli_build
  // stamp checked here as version 0.1.0 and not dirty.
  auto value = json::parse(answer.text);
  ASSERT_TRUE(value);
  const json::Value* page = value->find("page");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->size(), 7u);
  EXPECT_EQ(page->find("body")->as_string(), body_of("version"));
  EXPECT_EQ(value->find("cli_build")->find("version")->as_string(), "0.1.0");
  EXPECT_EQ(value->find("cli_build")->find("source_dirty")->as_bool(), false);
  EXPECT_EQ(answer.text.back(), '\n');
}

TEST_F(HelpTest, SharedBodiesPrintTheSameTextButDifferInJson) {
  // Ids that share one body print identical markdown, because text output is the body alone; the
  // JSON still names each page by its own id.
  EXPECT_EQ(render({"command.system.release"}).text, render({"system", "release", "withdraw"}).text);
  EXPECT_EQ(render({"command.branch.compute.resources.set"}).text,
            render({"command.branch.compute.resources.show"}).text);
  const std::string a = render({"command.branch.compute.resources.set"}, true).text;
  const std::string b = render({"command.branch.compute.resources.show"}, true).text;
  EXPECT_NE(a, b);
  EXPECT_NE(a.find(R"("id":"command.branch.compute.resources.set")"), std::string::npos);
}

TEST_F(HelpTest, CommandWordsAnswerTheReferenceWithTheirPage) {
  // A command word with a conceptual page renders a command reference. It opens with the command
  // heading and page kind and embeds that page's body under Conceptual guidance.
  RenderedHelp auth = render({"auth"});
  EXPECT_EQ(auth.exit_kind, ExitKind::kSuccess);
  EXPECT_TRUE(auth.text.starts_with("# velmora auth\n\nPage kind: `command_usage`\n")) << auth.text;
  const std::string auth_body = body_of("auth");
  EXPECT_NE(auth.text.find("## Conceptual guidance\n\n" + auth_body), std::string::npos);

  // ops embeds the operation page, matching the ops to operation mapping in the first test.
  RenderedHelp ops = render({"ops"});
  EXPECT_NE(ops.text.find("## Conceptual guidance\n\n" + body_of("operation")), std::string::npos);

  RenderedHelp draft = render({"system", "draft", "create"});
  EXPECT_NE(draft.text.find("## Conceptual guidance\n\n" + body_of("command.system.draft")),
            std::string::npos);

  // tenancy org has no conceptual page, so the section is absent from markdown and appears as null
  // in JSON.
  RenderedHelp org = render({"tenancy", "org"});
  EXPECT_EQ(org.text.find("Conceptual guidance"), std::string::npos);
  EXPECT_NE(render({"tenancy", "org"}, true).text.find(R"("conceptual_page":null)"), std::string::npos);

  // The same reference on both roads.
  EXPECT_EQ(render({"branch", "list"}).text,
            try_render_from_args(testing::sample_tree_for, Words{"velmora", "branch", "list", "--help"})->text);
  // An unknown subcommand of a real group is not found, and neither is the help word itself.
  EXPECT_EQ(render({"branch", "nosuch"}).exit_kind, ExitKind::kUsage);
  EXPECT_EQ(render({"help"}).exit_kind, ExitKind::kUsage);
}

TEST_F(HelpTest, BareGroupsAndTheHelpCommandRenderAsText) {
  // A runner names the words; the top renders them from the tree.
  output::CommandOutput bare = render_topic({"branch"});
  // render_topic only names the words in a HelpTopic form; answer_topic then renders them through
  // the tree source, giving the same text as a direct render.
  ASSERT_TRUE(std::holds_alternative<output::HelpTopic>(bare.form));
  output::CommandOutput answered =
      answer_topic(testing::sample_tree_for, std::get<output::HelpTopic>(bare.form));
  ASSERT_TRUE(answered.is_text());
  const auto& form = std::get<output::TextForm>(answered.form);
  EXPECT_EQ(form.text, render({"branch"}).text);
  EXPECT_EQ(form.exit_kind, ExitKind::kSuccess);

  // execute on HelpArgs with the bool set answers an unknown topic with the JSON not-found error
  // and a usage exit.
  output::CommandOutput parsed = execute(testing::sample_tree_for, help_args::HelpArgs{{"nosuch"}, true});
  const auto& parsed_form = std::get<output::TextForm>(parsed.form);
  EXPECT_EQ(parsed_form.exit_kind, ExitKind::kUsage);
  EXPECT_TRUE(parsed_form.text.starts_with(R"({"error":{"code":"help_page_not_approved")"));
}

// Help asks for the tree of the family its first word names, and for none when its answer is
// a page, an index, a search or a template: most help lines cost no command tree at all.
std::vector<std::string> g_trees_asked;

// Records each family word asked for and answers with the sample tree, so answers match
// sample_tree_for while the requests are observed.
const argparse::Command& recording_tree(std::string_view word) {
  g_trees_asked.emplace_back(word);
  return testing::sample_tree();
}

TEST_F(HelpTest, AsksOnlyForTheTreeOfTheFamilyItNames) {
  // Each line pairs an argument line with the distinct family words expected. Bare help, topics,
  // search and bare --help or -h ask for no tree; a command path asks only for its first word,
  // whether or not that word is known.
  const std::pair<Words, Words> cases[] = {
      {{"help"}, {}},
      {{"help", "topics"}, {}},
      {{"help", "search", "branch", "snapshot"}, {}},
      {{"--help"}, {}},
      {{"--profile", "p", "-h"}, {}},
      {{"help", "branch", "list"}, {"branch"}},
      {{"branch", "list", "--help"}, {"branch"}},
      {{"--profile", "p", "nosuch", "-h"}, {"nosuch"}},
  };
  for (const auto& [line, asked] : cases) {
    Words argv = line;
    argv.insert(argv.begin(), "velmora");
    // g_trees_asked is shared by every case, so it is cleared before each line.
    g_trees_asked.clear();
    auto answer = try_render_from_args(recording_tree, argv);
    ASSERT_TRUE(answer) << line.front();
    // Recording must not change the answer; it must match the one given by the plain tree source.
    EXPECT_EQ(answer->text, try_render_from_args(testing::sample_tree_for, argv)->text);
    // Asked at most once per family word: the tree it gets serves the whole answer.
    std::vector<std::string> distinct = g_trees_asked;
    // std::unique drops only adjacent repeats, so consecutive asks for one word count once, while
    // two different families would both still show.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(distinct, asked) << line.front() << " " << line.back();
  }
}

TEST(HelpFlow, HelpIsAnsweredBeforeAnythingElse) {
  system::ProcessSystem sys;
  // A real ProcessSystem runs the full flow. The --request-id global before the help word does not
  // stop help from answering first, with the not-found usage page for nosuch.
  output::InvocationOutput out = flow::run_with_args({"velmora", "--request-id", "r", "help", "nosuch"}, sys);
  EXPECT_EQ(out.exit_kind, ExitKind::kUsage);
  EXPECT_TRUE(out.text.starts_with("# Velmora Help\n"));

  // "workspace --help" is help, not the removed command.
  out = flow::run_with_args({"velmora", "workspace", "--help"}, sys);
  EXPECT_TRUE(out.text.starts_with("# Velmora Help\n"));
  // Bare --help prints exactly the root body with success.
  out = flow::run_with_args({"velmora", "--help"}, sys);
  EXPECT_EQ(out.exit_kind, ExitKind::kSuccess);
  EXPECT_EQ(out.text, std::string(find_page("root")->body()));
}

// Unknown topic words are echoed with their control characters and stray bytes escaped.
TEST(HelpFlow, UnknownWordsAreEchoedAsPrintableText) {
  system::ProcessSystem sys;
  struct Case {
    std::vector<std::string> line;
    std::string shown;
  };
  const Case cases[] = {
      {{"velmora", "help", "\x1b]0;x\x07", "\x84"}, "\\u{1b}]0;x\\u{7} \\x84"},
      {{"velmora", "a\nb\tc", "--help"}, "a\\nb\\tc"},
      {{"velmora", "help", "\xc2\x9b" "31m", "caf\xc3\xa9"}, "\\u{9b}31m caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    output::InvocationOutput out = flow::run_with_args(c.line, sys);
    EXPECT_EQ(out.exit_kind, ExitKind::kUsage);
    EXPECT_EQ(out.text, "# Velmora Help\n\nThe help page or command `" + c.shown +
                            "` does not exist.\n\nUse `velmora help topics` for the complete approved index.\n");
    // is_printable checks the whole answer, not only the echoed words.
    EXPECT_TRUE(text_escape::is_printable(out.text)) << out.text;
  }
}

// A page that repeats the words it was asked about never repeats a password typed among them.
TEST(HelpFlow, APasswordAmongTheWordsIsNotRepeated) {
  // A password value appears as a separate word, joined with =, after a help --json request, or
  // starting with a dash; in every case it must be replaced by <redacted>.
  const std::vector<std::vector<std::string>> lines = {
      {"velmora", "nosuch", "--password", "hunter2", "--help"},
      {"velmora", "nosuch", "--password=hunter2", "-h"},
      {"velmora", "help", "--json", "nosuch", "--password", "hunter2"},
      {"velmora", "nosuch", "--password", "-hunter2", "--help"},
  };
  for (const auto& line : lines) {
    // root_for supplies the program's command table rather than the sample tree.
    auto out = try_render_from_args(command_table::root_for, line);
    ASSERT_TRUE(out.has_value()) << line[2];
    EXPECT_EQ(out->text.find("hunter2"), std::string::npos) << out->text;
    EXPECT_NE(out->text.find("<redacted>"), std::string::npos) << out->text;
  }
  // The page asked for is still found.
  const std::vector<std::string> login_line = {"velmora", "auth", "login", "--password", "hunter2", "--help"};
  auto login = try_render_from_args(command_table::root_for, login_line);
  ASSERT_TRUE(login.has_value());
  EXPECT_TRUE(login->text.starts_with("# velmora auth login\n"));
}

}  // namespace
}  // namespace velmora::help::help_test
