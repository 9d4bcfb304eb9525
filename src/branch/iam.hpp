#pragma once

#include "branch/iam_args.hpp"
#include "core/error.hpp"
#include "core/output.hpp"
#include "core/runtime.hpp"

// `branch iam`: the principal a fresh Core admission admits the caller as, and platform
// principals resolved to identities of the session's branch.
namespace velmora::iam {

// Runs a parsed `branch iam` once the branch family has resolved the CLI session: the help
// page "iam" without a sub-command, {"principal": ...} for `current-principal`, and the
// platform's answer passed through for `resolve-platform-principals`.
Result<output::CommandOutput> execute(runtime::Runtime& rt, const iam_args::IamArgs& args);

// The whole `branch iam` from the matches of its word: the CLI session resolved first (so every
// form needs "--session"), then `execute`.
Result<output::CommandOutput> run(runtime::Runtime& rt, const args::Matches& iam_matches);

}  // namespace velmora::iam
