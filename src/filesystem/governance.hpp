#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "filesystem/filesystem.hpp"
#include "filesystem/filesystem_args.hpp"

// The access policy of one filesystem: `policy show` reads it; `policy grant`, `revoke` and
// `restrict` change it at the policy revision they expect, which advances apart from the
// tree's revision. Roles and scopes mean what the platform says they mean.
namespace velmora::filesystem::governance {

// A change of the policy: the request id first (a bad key fails without retry details), then
// "request_id" and "expected_policy_revision" in the input, then the call, whose own failure
// carries the retry details.
Result<Call> change_request(std::string_view base, std::string_view filesystem,
                            std::string_view operation, json::Value input,
                            std::uint64_t expected_policy_revision,
                            const std::optional<std::string>& idempotency_key);

// The requests of `policy show`, `grant`, `revoke` and `restrict`.
Result<Call> show(std::string_view base, const filesystem_args::PolicyScope& args);
Result<Call> grant(std::string_view base, const filesystem_args::Grant& args);
Result<Call> revoke(std::string_view base, const filesystem_args::Revoke& args);
Result<Call> restrict(std::string_view base, const filesystem_args::Restrict& args);

}  // namespace velmora::filesystem::governance
