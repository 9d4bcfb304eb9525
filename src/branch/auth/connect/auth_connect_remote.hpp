#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/state.hpp"
#include "net/http.hpp"
#include "net/runtime.hpp"

// What every connect step shares: the one remote request of the workflow and the checks that
// tie a journal to the endpoint, the session's target and the branch it was prepared for.
namespace velmora::auth_connect_remote {

// Each request of the workflow may take this long; none is repeated.
inline constexpr std::chrono::seconds kRequestTimeout{300};

// One platform request of the workflow. A 2xx answer comes back whole (not only its "data");
// any other status is "auth_connect_remote_failed" with the answer under "response". Failures
// of the request road (no credential, transport, time-out, empty or non-JSON answers) pass
// through unchanged.
Result<json::Value> request(runtime::Runtime& rt, http::Method method, const std::string& path,
                            const http::HeaderMap& headers = {},
                            const std::optional<json::Value>& body = std::nullopt);

// A 2xx answer the workflow cannot use: "auth_connect_remote_failed", 502, with the answer
// under "response"; nothing of it is saved.
CliError unusable_answer(json::Value answer);

// "{branch path}/core" of the target ("/branches/{branch}" only when it names one).
std::string branch_core_path(const state::SessionTargetState& target);

// Both absent, or both present and equal: the branch is still the one the journal was made for.
bool same_identity(const json::Value* current, const json::Value* expected);

// The member of an object, or null.
json::Value member_or_null(const json::Value& object, std::string_view key);

}  // namespace velmora::auth_connect_remote
