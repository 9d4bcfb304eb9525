#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/runtime.hpp"
#include "filesystem/filesystem.hpp"
#include "filesystem/filesystem_args.hpp"

// The access policy of one filesystem: `policy show` reads it; `policy grant`, `revoke` and
// `restrict` change it at the policy revision they expect, which advances apart from the
// tree's revision. Roles and scopes mean what the platform says they mean.
namespace velmora::filesystem::governance {

// A change of the policy: the request id first (a bad key fails without retry details), then
// "request_id" and "expected_policy_revision" in the input, then the call, whose own failure
// carries the retry details.
Result<Request> change_request(std::string_view base, std::string_view filesystem,
                               std::string_view operation, json::Value input,
                               std::uint64_t expected_policy_revision,
                               const std::optional<std::string>& idempotency_key);
Result<json::Value> change(runtime::Runtime& rt, std::string_view base,
                           std::string_view filesystem, std::string_view operation,
                           json::Value input, std::uint64_t expected_policy_revision,
                           const std::optional<std::string>& idempotency_key);

// The request of a `policy` sub-command; nothing for any other sub-command.
std::optional<Result<Request>> plan(std::string_view base,
                                    const filesystem_args::FilesystemCommand& command);

}  // namespace velmora::filesystem::governance
