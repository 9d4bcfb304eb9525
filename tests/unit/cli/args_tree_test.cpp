#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/args.hpp"

// Which families a command line has built before its answer: a line reads only the family its
// first command word names, and a line refused at the root none; the secret options of the
// whole tree are looked up only when the refused word could hold a secret.
namespace velmora::args::args_tree_test {
namespace {

using Words = std::vector<std::string>;

int g_alpha_built = 0;
int g_beta_built = 0;

Command alpha() {
  ++g_alpha_built;
  Command c("alpha");
  c.subcommand(Command("list").arg(Arg::option("limit", "LIMIT").with_parser(ValueParser::u64())));
  return c;
}

Command beta() {
  ++g_beta_built;
  Command c("beta");
  c.subcommand(Command("login").arg(Arg::option("password", "PASSWORD").is_secret()));
  return c;
}

// Trees are kept per table: this one is read by the first test alone, the other by the second.
constexpr TopLevel kTable[] = {{"alpha", alpha}, {"beta", beta}};
constexpr TopLevel kKeptTable[] = {{"alpha", alpha}, {"beta", beta}};

std::string parse(Words words) {
  words.insert(words.begin(), "velmora");
  auto cli = parse_cli(words, kTable);
  if (cli) return "id:" + cli->command_id();
  return cli.error().detail("reason")->as_string();
}

TEST(CommandTreeOnDemand, BuildsOnlyTheFamiliesALineNeeds) {
  struct Case {
    Words line;
    std::string answer_starts;  // the id, or the start of the refusal
    int alpha_built;            // builds so far: each tree is built once and kept
    int beta_built;
  };
  const Case cases[] = {
      {{"--no-such-option"}, "error: unexpected argument '--no-such-option' found", 0, 0},
      {{"--profile", "p", "alpah"}, "error: unrecognized subcommand 'alpah'\n\n  tip: a similar subcommand exists: 'alpha'", 0, 0},
      {{"--", "alpha"}, "error: unexpected argument 'alpha' found", 0, 0},
      {{"--profile=p"}, "id:root", 0, 0},
      {{"alpha", "list"}, "id:alpha.list", 1, 0},
      {{"alpha", "list", "--bogus"}, "error: unexpected argument '--bogus' found", 1, 0},
      // A refused value of an option the family declares: the family says it is no secret.
      {{"alpha", "list", "--limit", "x"}, "error: invalid value 'x' for '--limit <LIMIT>'", 1, 0},
      // The refused word may be a secret typed where it does not belong: the whole tree says.
      {{"alpha", "list", "--password=hunter2"}, "error: unexpected argument '--password=<redacted>' found", 2, 1},
      {{"beta", "login", "--password", "-x"}, "error: a value is required for '--password <PASSWORD>'", 2, 2},
  };
  const int alpha_before = g_alpha_built, beta_before = g_beta_built;
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& w : c.line) shown += w + " ";
    EXPECT_TRUE(parse(c.line).starts_with(c.answer_starts)) << shown << "\n" << parse(c.line);
    EXPECT_EQ(g_alpha_built - alpha_before, c.alpha_built) << shown;
    EXPECT_EQ(g_beta_built - beta_before, c.beta_built) << shown;
  }
}

TEST(CommandTreeOnDemand, TreesAreKeptAndLent) {
  const Command& skeleton = tree_for(kKeptTable, std::nullopt);
  EXPECT_EQ(&skeleton, &tree_for(kKeptTable, "no-such-family"));
  Words names;
  for (const auto& c : skeleton.subcommands) {
    names.push_back(c.name);
    EXPECT_TRUE(c.args.empty() && c.subcommands.empty()) << c.name;
  }
  EXPECT_EQ(names, (Words{"alpha", "beta"}));
  const Command& alpha_tree = tree_for(kKeptTable, "alpha");
  EXPECT_EQ(&alpha_tree, &tree_for(kKeptTable, "alpha"));
  EXPECT_NE(alpha_tree.find_subcommand("alpha")->find_subcommand("list"), nullptr);
  EXPECT_TRUE(alpha_tree.find_subcommand("beta")->subcommands.empty());
  EXPECT_EQ(&whole_tree(kKeptTable), &whole_tree(kKeptTable));
  EXPECT_EQ(whole_tree(kKeptTable).subcommands.size(), 2u);
}

}  // namespace
}  // namespace velmora::args::args_tree_test
