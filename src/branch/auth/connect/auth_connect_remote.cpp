/*
 * Wraps the workflow's platform request so that any non-2xx answer becomes one remote failure
 * carrying the whole answer. It also provides small helpers that the connect steps use to check a
 * journal against the live branch: the branch's core path, an identity comparison in which two
 * absent values count as equal, and a member lookup that yields null.
 */
#include "branch/auth/connect/auth_connect_remote.hpp"

#include "net/platform_request.hpp"
#include "net/transport.hpp"

namespace velmora::auth_connect_remote {

namespace {

// Both `request` and `unusable_answer` build their error here, so a non-2xx status and the 502 for
// an unusable 2xx answer share one code and message and differ only in status.
CliError remote_failed(std::uint16_t status, json::Value response) {
  return CliError("auth_connect_remote_failed",
                  "Setup step did not succeed. Retain this directory and inspect the same "
                  "operation; no replacement was submitted.",
                  status, ExitKind::kRemote)
      .with_detail("response", std::move(response));
}

}  // namespace

Result<json::Value> request(runtime::Runtime& rt, http::Method method, const std::string& path,
                            const http::HeaderMap& headers, const std::optional<json::Value>& body) {
  platform_request::PlatformRequest sent{method, path, std::nullopt, body};
  auto answer = platform_request::raw_with_headers_and_timeout(rt, sent, headers, kRequestTimeout);
  if (!answer) return fail(std::move(answer.error()));
  // The whole parsed answer is returned, so callers read fields through pointers such as
  // "/data/head/identity".
  if (http::is_success(answer->status)) return answer->value();
  return fail(remote_failed(answer->status, answer->value()));
}

CliError unusable_answer(json::Value answer) { return remote_failed(502, std::move(answer)); }

std::string branch_core_path(const state::SessionTargetState& target) {
  return transport::selected_instance_path(target, "core");
}

bool same_identity(const json::Value* current, const json::Value* expected) {
  // One pointer null and the other set gives false, and both null gives true; only when both are
  // set are the values compared.
  if (!current || !expected) return !current && !expected;
  return *current == *expected;
}

json::Value member_or_null(const json::Value& object, std::string_view key) {
  const json::Value* found = object.find(key);
  return found ? *found : json::Value();
}

}  // namespace velmora::auth_connect_remote
