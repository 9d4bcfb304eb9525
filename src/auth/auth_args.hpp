#pragma once

#include <string>

#include "cli/args.hpp"

// The command line of `auth`: the stored credential of the profile. Each command reads its own
// options and runs its one step; the group typed alone is `status`.
namespace velmora::auth_args {

struct LoginArgs {
  std::string email;
  std::string password;

  static LoginArgs from(const args::Matches& matches);
};

struct RegisterArgs {
  std::string email;
  std::string username;
  std::string display_name;
  std::string password;

  static RegisterArgs from(const args::Matches& matches);
};

// The `auth` command with its whole tree and runners.
args::Command command();

}  // namespace velmora::auth_args
