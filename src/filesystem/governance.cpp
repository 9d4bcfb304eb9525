/*
 * Builds, without sending, the requests of the policy commands of one filesystem. `show` is a
 * plain read whose input holds the path only when one was given. `grant` and `revoke` first check
 * the principal or grant id, and `restrict` passes its path and flag as typed. All three then go
 * through change_request, which derives the request id, adds it with the expected policy revision
 * to the input and hands both to change_call_request.
 */
#include "filesystem/governance.hpp"

#include <utility>

namespace velmora::filesystem::governance {

Result<Call> change_request(std::string_view base, std::string_view filesystem,
                            std::string_view operation, json::Value input,
                            std::uint64_t expected_policy_revision,
                            const std::optional<std::string>& idempotency_key) {
  // Derived before the input is touched, so a bad key stops here with no request built.
  auto id = request_id(idempotency_key);
  if (!id) return fail(std::move(id.error()));
  input.set("request_id", *id);
  input.set("expected_policy_revision", expected_policy_revision);
  return change_call_request(base, filesystem, operation, std::move(input), std::move(*id));
}

Result<Call> show(std::string_view base, const filesystem_args::PolicyScope& args) {
  json::Object input;
  if (args.path) input["path"] = *args.path;
  return call_request(base, args.filesystem, "policy.show", std::move(input));
}

Result<Call> grant(std::string_view base, const filesystem_args::Grant& args) {
  // Checked before change_request runs, so a bad principal is reported ahead of a bad idempotency
  // key.
  auto principal = identifier(args.principal);
  if (!principal) return fail(std::move(principal.error()));
  json::Object input{{"include_history", args.include_history},
                     {"principal_id", std::move(*principal)},
                     {"role", args.role}};
  if (args.path) input["path"] = *args.path;
  return change_request(base, args.filesystem, "policy.grant", std::move(input),
                        args.mutation.expected_policy_revision, args.mutation.idempotency_key);
}

Result<Call> revoke(std::string_view base, const filesystem_args::Revoke& args) {
  auto grant_id = identifier(args.grant);
  if (!grant_id) return fail(std::move(grant_id.error()));
  return change_request(base, args.filesystem, "policy.revoke",
                        json::Object{{"grant_id", std::move(*grant_id)}},
                        args.mutation.expected_policy_revision, args.mutation.idempotency_key);
}

Result<Call> restrict(std::string_view base, const filesystem_args::Restrict& args) {
  return change_request(base, args.filesystem, "policy.restrict",
                        json::Object{{"path", args.path}, {"restricted", args.restricted}},
                        args.mutation.expected_policy_revision, args.mutation.idempotency_key);
}

}  // namespace velmora::filesystem::governance
