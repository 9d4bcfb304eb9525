#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "filesystem/filesystem_args.hpp"
#include "support/words.hpp"

// `velmora filesystem <words...>` parsed against a root that holds the global options and the
// `filesystem` tree alone, as the program's own root mounts it.
namespace velmora::testing {

inline const args::Command& filesystem_root() {
  static const args::Command root = [] {
    args::Command r("velmora");
    for (auto& option : args::global_options()) r.arg(std::move(option));
    r.subcommand(filesystem_args::command());
    return r;
  }();
  return root;
}

inline std::expected<argparse::Matches, argparse::ParseError> parse_filesystem(Words words) {
  words.insert(words.begin(), {"velmora", "filesystem"});
  return argparse::parse(filesystem_root(), words);
}

// The parsed arguments of a line the parser must accept.
inline filesystem_args::FilesystemArgs filesystem_line(const Words& words) {
  auto m = parse_filesystem(words);
  EXPECT_TRUE(m.has_value()) << joined(words) << ": " << (m ? "" : m.error().message);
  if (!m) return {};
  return filesystem_args::FilesystemArgs::from(*m->subcommand());
}

}  // namespace velmora::testing
