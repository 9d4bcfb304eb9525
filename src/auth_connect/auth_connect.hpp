#pragma once

#include "auth_connect/auth_connect_args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/output.hpp"
#include "core/runtime.hpp"

// `branch auth connect`: the five verbs of the connect workflow. `prepare` and `revise` make a
// new journal; `plan`, `apply` and `status` work on an existing one, which they first lock and
// match to this run (its schema, the session's target, the endpoint, the branch's identity),
// so a journal is never resumed against another endpoint, target or a recreated branch.
namespace velmora::auth_connect {

// The help page "connect-app" without a verb; otherwise the verb's {"data": ...} document.
Result<output::CommandOutput> execute(runtime::Runtime& rt, const auth_connect_args::ConnectArgs& args,
                                      const input::StdinText& stdin_text);

}  // namespace velmora::auth_connect
