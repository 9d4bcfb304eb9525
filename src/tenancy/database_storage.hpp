#pragma once

#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "core/runtime.hpp"
#include "net/http.hpp"
#include "tenancy/database_storage_args.hpp"

// `tenancy instance storage`: one request below the "database/storage" resource of the
// selected session's instance, the user's body sent unchanged, the answer printed as it came.
namespace velmora::database_storage {

// One storage request: the suffix after ".../database/storage" ("" for the resource itself).
struct StorageRequest {
  http::Method method = http::Method::kGet;
  std::string suffix;
  std::optional<json::Value> body;
};

// What a sub-command sends, with its body read and judged; needs no session.
Result<StorageRequest> build_request(const database_storage_args::StorageCommand& command,
                                     const input::StdinText& stdin_text);

// Runs one invocation: the "database-storage" help page for the bare group; otherwise the
// answer's body exactly as received (no envelope, no line feed added) with exit kind 0, or
// "database_storage_request_failed" for a status of 400 or more.
Result<output::CommandOutput> execute(runtime::Runtime& rt, const database_storage_args::StorageArgs& args,
                                      const input::StdinText& stdin_text);

}  // namespace velmora::database_storage
