/*
 * Tests how command reference pages are rendered from the sample argument tree, in both Markdown
 * and JSON. The fixture's reference helper resolves the words with walk_command and passes the
 * matched command to render_reference. Other tests cover argument_usage and possible_values
 * directly, hidden commands and arguments, and the exact-match rules of walk_command. The help
 * command cannot be reached through walk_command, so its test builds the match by hand.
 */
#include "help/help_reference.hpp"

#include <gtest/gtest.h>

#include "help/help.hpp"
#include "help_tree.hpp"

namespace velmora::help::help_reference_test {
namespace {

using Words = std::vector<std::string>;

using argparse::Action;
using argparse::Arg;

class HelpReference : public ::testing::Test {
 protected:
  // Renders Markdown unless json is set, and passes nullptr as the third argument of
  // render_reference.
  static RenderedHelp reference(Words words, bool json = false) {
    auto command = walk_command(testing::sample_tree(), words);
    EXPECT_TRUE(command);
    return render_reference(words, *command, nullptr, json);
  }
};

TEST(HelpArgumentUsage, FollowsActionNamesAndRequirement) {
  // A required option appears without brackets, an optional one is wrapped in brackets, and a
  // repeatable one ends in "...".
  EXPECT_EQ(argument_usage(Arg::option("file", "FILE").is_required()), "--file <FILE>");
  EXPECT_EQ(argument_usage(Arg::flag("json")), "[--json]");
  EXPECT_EQ(argument_usage(Arg::positional("TOPIC").repeatable()), "[<TOPIC>...]");
  Arg n{.id = "n", .short_name = 'n', .value_names = {"N"}, .required = true};
  // With no long name, the short name is used instead.
  EXPECT_EQ(argument_usage(n), "-n <N>");
  Arg verbose{.id = "verbose", .short_name = 'v', .action = Action::kCount};
  EXPECT_EQ(argument_usage(verbose), "[-v...]");
  Arg pair{.id = "pair", .long_name = "pair", .action = Action::kAppend};
  EXPECT_EQ(argument_usage(pair), "[--pair <pair>...]");  // no value name: the id
  // The choice marked true in its third field, "b", is left out of the possible values.
  Arg choice = Arg::option("c", "C").with_parser(argparse::ValueParser::choice(
      {{"a", std::nullopt, false}, {"b", std::nullopt, true}, {"c", std::nullopt, false}}));
  EXPECT_EQ(possible_values(choice), (Words{"a", "c"}));
}

TEST_F(HelpReference, MarkdownOfACommandWithArgumentsAndGlobals) {
  // Usage lists the command's own arguments, then the sample tree's globals. An entry with no help
  // text reads just "optional", and choices are listed after "values".
  EXPECT_EQ(reference({"branch", "list"}).text,
            "# velmora branch list\n\nPage kind: `command_usage`\n\n"
            "Usage: `velmora branch list [--limit <LIMIT>] [--cursor <CURSOR>] "
            "[--include <RESPONSE_INCLUDE>...] [--profile <PROFILE>] [--session <SESSION>] "
            "[--output <FORMAT>]`\n\n"
            "## Arguments and options\n\n"
            "- `[--limit <LIMIT>]` \u2014 optional; Page size\n"
            "- `[--cursor <CURSOR>]` \u2014 optional\n"
            "- `[--include <RESPONSE_INCLUDE>...]` \u2014 optional; Include independent optional "
            "detail in the canonical branch-data response; values `refs`, `schema`, `receipt`, "
            "`diagnostics`, `debug`\n"
            "- `[--profile <PROFILE>]` \u2014 optional\n"
            "- `[--session <SESSION>]` \u2014 optional\n"
            "- `[--output <FORMAT>]` \u2014 optional; values `json`, `text`\n");
}

TEST_F(HelpReference, SubcommandsAboutAndDefaults) {
  const std::string system = reference({"system"}).text;
  EXPECT_NE(system.find("Usage: `velmora system <subcommand> [--include"), std::string::npos);
  // Each subcommand is shown as its own "--help" line, with its about text after a dash only when
  // it has one.
  EXPECT_NE(system.find("\n## Subcommands\n\n- `velmora system list --help`\n"
                        "- `velmora system draft --help` \u2014 Mutable system drafts\n"),
            std::string::npos);

  // The walk never matches "help"; render its command directly.
  const argparse::Command& help_command = *testing::sample_tree().find_subcommand("help");
  MatchedCommand matched{&help_command, {}};
  // Every argument of the help command goes into the match, so they all appear on the page.
  for (const Arg& arg : help_command.args) matched.args.push_back(&arg);
  const std::string help = render_reference(Words{"help"}, matched, nullptr, false).text;
  EXPECT_NE(help.find("- `[--json]` \u2014 optional; Return structured help, command arguments, "
                      "aliases and related topics; default `false`\n"),
            std::string::npos);
  EXPECT_NE(help.find("Usage: `velmora help [<TOPIC>...] [--json]"), std::string::npos);
}

TEST_F(HelpReference, HiddenCommandsAndArgumentsStayOut) {
  // Every sub-command hidden: the usage still says <subcommand>, no section lists them.
  const std::string machine = reference({"ops", "machine"}).text;
  EXPECT_NE(machine.find("Usage: `velmora ops machine <subcommand>"), std::string::npos);
  EXPECT_EQ(machine.find("## Subcommands"), std::string::npos);

  const std::string branch = reference({"branch"}).text;
  EXPECT_EQ(branch.find("internals"), std::string::npos);

  // A hidden alias still walks; the title keeps the word as typed.
  EXPECT_TRUE(reference({"branch", "guts"}).text.starts_with("# velmora branch guts\n"));

  const std::string version = reference({"cli", "version"}).text;
  // The hidden argument is left out, while the command's about text is still shown.
  EXPECT_EQ(version.find("trust-root-file"), std::string::npos);
  EXPECT_NE(version.find("Inspect this executable's build"), std::string::npos);
}

TEST_F(HelpReference, JsonForm) {
  const std::string text = reference({"tenancy", "instance", "delete-plan"}, true).text;
  auto value = json::parse(text);
  ASSERT_TRUE(value);
  const json::Value& page = *value->find("page");
  // A JSON page has eight members. Members with nothing to show, such as about and
  // conceptual_page, are present as null rather than left out.
  EXPECT_EQ(page.size(), 8u);
  EXPECT_EQ(page.find("id")->as_string(), "command.tenancy.instance.delete-plan");
  EXPECT_EQ(page.find("kind")->as_string(), "command_usage");
  EXPECT_EQ(page.find("title")->as_string(), "velmora tenancy instance delete-plan");
  EXPECT_TRUE(page.find("about")->is_null());
  EXPECT_TRUE(page.find("conceptual_page")->is_null());
  ASSERT_EQ(page.find("arguments")->size(), 4u);  // the four globals of the sample tree
  // Members are written in sorted key order, and a missing short name is written as null.
  EXPECT_EQ(json::write_compact(page.find("arguments")->as_array()[0]),
            R"({"default_values":[],"global":true,"help":"Include independent optional detail )"
            R"(in the canonical branch-data response","id":"include","long":"include",)"
            R"("possible_values":["refs","schema","receipt","diagnostics","debug"],)"
            R"("repeatable":true,"required":false,"short":null,"value_names":["RESPONSE_INCLUDE"]})");

  auto branch = json::parse(reference({"branch"}, true).text);
  const json::Array& subs = branch->find("page")->find("subcommands")->as_array();
  ASSERT_EQ(subs.size(), 5u);  // the hidden one is left out
  EXPECT_EQ(json::write_compact(subs[0]), R"({"about":null,"aliases":[],"name":"list"})");
}

TEST_F(HelpReference, WalkMatchesNamesAndAliasesExactly) {
  const argparse::Command& tree = testing::sample_tree();
  EXPECT_TRUE(walk_command(tree, Words{"branch", "show"}));
  // Matching is case-sensitive, an unknown word fails the whole walk, "help" never matches, and an
  // empty word list matches nothing.
  EXPECT_FALSE(walk_command(tree, Words{"Branch"}));
  EXPECT_FALSE(walk_command(tree, Words{"branch", "nosuch"}));
  EXPECT_FALSE(walk_command(tree, Words{"help", "branch"}));
  EXPECT_FALSE(walk_command(tree, Words{}));
}

}  // namespace
}  // namespace velmora::help::help_reference_test
