#pragma once

#include "branch/iam_args.hpp"
#include "core/error.hpp"
#include "core/output.hpp"
#include "net/runtime.hpp"

// `branch iam`: the principal a fresh Core admission admits the caller as, and platform
// principals resolved to identities of the session's branch. Both run once the command has
// resolved the CLI session.
namespace velmora::iam {

// {"principal": ...}, from a fresh admission.
Result<output::CommandOutput> current_principal(runtime::Runtime& rt);

// The platform's answer, passed through.
Result<output::CommandOutput> resolve_platform_principals(
    runtime::Runtime& rt, const iam_args::ResolvePlatformPrincipalsArgs& args);

}  // namespace velmora::iam
