#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/command_table.hpp"
#include "cli/args.hpp"
#include "support/words.hpp"

// The words of one family read as the program reads its own command line: `family` names the
// family's place in the tree ({"branch", "query"}) and `words` what follows it.
namespace velmora::testing {

// `velmora <family...> <words...>` parsed with the program's command table.
inline Result<args::Cli> parse_line(const Words& family, const Words& words) {
  Words line = {"velmora"};
  line.insert(line.end(), family.begin(), family.end());
  line.insert(line.end(), words.begin(), words.end());
  return command_table::parse_cli(line);
}

// "<command id>" with " stdin" when standard input is read up front, or "error:<kind>".
inline std::string line_outcome(const Words& family, const Words& words) {
  auto cli = parse_line(family, words);
  if (!cli) return "error:" + cli.error().detail("kind")->as_string();
  return cli->command_id() + (cli->requests_stdin() ? " stdin" : "");
}

// The matches of the command chosen by a line the parser must accept; none (and the test
// fails) when it refuses it. They are a copy, safe to keep once the parsed line is gone: they
// point only into the command tree, which the parser keeps for the whole process, and the
// chosen command has nothing below it.
inline std::optional<args::Matches> chosen_leaf(const Words& family, const Words& words) {
  auto cli = parse_line(family, words);
  EXPECT_TRUE(cli) << joined(words);
  if (!cli) return std::nullopt;
  return cli->command->leaf();
}

}  // namespace velmora::testing
