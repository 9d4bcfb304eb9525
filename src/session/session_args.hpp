#pragma once

#include <optional>
#include <string>

#include "cli/args.hpp"

// The command line of `session`: the CLI sessions of the profile, each a named target that
// later commands select with "--session". Every command signs in first; the group typed alone
// is `list`.
namespace velmora::session_args {

// What a new CLI session points at: all four of org, project, instance and branch, or a
// space alone.
struct SessionTargetArgs {
  std::optional<std::string> org;
  std::optional<std::string> project;
  std::optional<std::string> instance;
  std::optional<std::string> branch;
  std::optional<std::string> space;

  static void add_to(args::Command& command);
  static SessionTargetArgs from(const args::Matches& matches);
};

struct ListArgs {
  std::optional<std::string> status;

  static ListArgs from(const args::Matches& matches);
};

struct CreateArgs {
  std::string name;
  SessionTargetArgs target;
  std::optional<std::string> purpose;

  static CreateArgs from(const args::Matches& matches);
};

// The session that `show` and `close` name.
struct NameArgs {
  std::string name;

  static NameArgs from(const args::Matches& matches);
};

// The `session` command with its whole tree and runners.
args::Command command();

}  // namespace velmora::session_args
