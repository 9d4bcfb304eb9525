#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "cli/args.hpp"
#include "filesystem/filesystem_args.hpp"
#include "support/words.hpp"

// `velmora filesystem <words...>` parsed against the program's command tree.
namespace velmora::testing {

inline std::expected<argparse::Matches, argparse::ParseError> parse_filesystem(Words words) {
  words.insert(words.begin(), {"velmora", "filesystem"});
  return argparse::parse(command_table::root(), words);
}

// What `Args` reads back from the matches of the leaf of a line the parser must accept, as
// the leaf's runner reads it.
template <typename Args>
Args filesystem_line(const Words& words) {
  auto m = parse_filesystem(words);
  EXPECT_TRUE(m.has_value()) << joined(words) << ": " << (m ? "" : m.error().message);
  if (!m) return {};
  return Args::from(m->leaf());
}

}  // namespace velmora::testing
