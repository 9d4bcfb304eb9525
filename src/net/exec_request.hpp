#pragma once

#include <string>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "net/runtime.hpp"

// One Exec invocation of an operation installed on a branch, named by its key under the
// identity kind "current".
namespace velmora::exec_request {

struct ExecRequest {
  std::string operation_key;  // e.g. "knowledge.document.archive"
  std::string lane;           // "read" or "write"
  json::Value input;

  // {"identity": {"kind": "current", "operation_key": key}, "input": input}.
  json::Value body() const;
};

// Sends the request on the "exec" route, without idempotency key or limits, and gives the
// rendered Core answer.
Result<output::CommandOutput> execute_request(runtime::Runtime& rt, const ExecRequest& request);

}  // namespace velmora::exec_request
