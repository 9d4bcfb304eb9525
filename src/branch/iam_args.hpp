#pragma once

#include <string>
#include <vector>

#include "cli/args.hpp"

// The command line of `branch iam`: who the caller is on the session's branch, and platform
// members resolved to identities of that branch.
namespace velmora::iam_args {

struct ResolvePlatformPrincipalsArgs {
  // "--principal", canonical UUID texts, in the order given, duplicates kept.
  std::vector<std::string> principals;

  // From the matches of the `resolve-platform-principals` word.
  static ResolvePlatformPrincipalsArgs from(const args::Matches& matches);
};

// The `iam` command with its two sub-commands, to mount below `branch`. Every form resolves
// the CLI session first, the bare one (its help page "iam") included; command ids are the
// dotted path, "-" written as "_" ("iam.current_principal").
args::Command command();

}  // namespace velmora::iam_args
