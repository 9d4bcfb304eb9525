#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/args.hpp"

// The command line of `branch iam`: who the caller is on the session's branch, and platform
// members resolved to identities of that branch.
namespace velmora::iam_args {

struct CurrentPrincipalArgs {};

struct ResolvePlatformPrincipalsArgs {
  // "--principal", canonical UUID texts, in the order given, duplicates kept.
  std::vector<std::string> principals;
};

using IamCommand = std::variant<CurrentPrincipalArgs, ResolvePlatformPrincipalsArgs>;

struct IamArgs {
  std::optional<IamCommand> command;  // absent for a bare `branch iam`

  // From the matches of the `iam` word.
  static IamArgs from(const args::Matches& matches);
  // "iam", "iam.current_principal" or "iam.resolve_platform_principals".
  std::string command_id() const;
};

// The `iam` command with its two sub-commands, to mount below `branch`.
args::Command command();

}  // namespace velmora::iam_args
