#pragma once

#include "branch/auth/connect/auth_connect_args.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "net/runtime.hpp"

// `branch auth connect`: the five verbs of the connect workflow. `prepare` and `revise` make a
// new journal; `plan`, `apply` and `status` work on an existing one, which they first lock and
// match to this run (its schema, the session's target, the endpoint, the branch's identity),
// so a journal is never resumed against another endpoint, target or a recreated branch.
namespace velmora::auth_connect {

// The steps on an existing journal, each giving its {"data": ...} document.
Result<json::Value> plan(runtime::Runtime& rt, const auth_connect_args::PlanArgs& args);
Result<json::Value> apply(runtime::Runtime& rt, const auth_connect_args::ApplyArgs& args);
Result<json::Value> status(runtime::Runtime& rt, const auth_connect_args::StatusArgs& args);

}  // namespace velmora::auth_connect
