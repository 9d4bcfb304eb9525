#pragma once

#include "core/error.hpp"
#include "core/input.hpp"
#include "core/output.hpp"
#include "net/runtime.hpp"
#include "tenancy/resource_group.hpp"

// `tenancy instance storage`: one request below the "database/storage" resource of the
// selected session's instance, the user's body sent unchanged, the answer printed as it came.
namespace velmora::database_storage {

// Runs one sub-command: its request is built (body read and judged) before any session work;
// the answer's body exactly as received (no envelope, no line feed added) with exit kind 0,
// or "database_storage_request_failed" for a status of 400 or more.
Result<output::CommandOutput> execute(runtime::Runtime& rt, const resource_group::Route& route,
                                      const resource_group::RouteArgs& args,
                                      const input::StdinText& stdin_text);

}  // namespace velmora::database_storage
