/*
 * Implements the two IAM reads. current_principal wraps core_grant's answer as JSON output.
 * resolve_platform_principals resolves the selected target, posts the principal list to that
 * instance's "core/iam/resolve-platform-principals" path, and returns the answer from
 * platform_request::execute.
 */
#include "branch/iam.hpp"

#include "net/cli_session.hpp"
#include "net/core_grant.hpp"
#include "net/platform_request.hpp"
#include "net/transport.hpp"

namespace velmora::iam {

Result<output::CommandOutput> current_principal(runtime::Runtime& rt) {
  auto principal = core_grant::current_principal(rt);
  // A failed admission returns its own error unchanged.
  if (!principal) return fail(std::move(principal.error()));
  return output::CommandOutput::json(std::move(*principal));
}

Result<output::CommandOutput> resolve_platform_principals(
    runtime::Runtime& rt, const iam_args::ResolvePlatformPrincipalsArgs& args) {
  // A second lookup of the session in this invocation, as for every selected-target request.
  auto target = cli_session::resolve_selected_target(rt);
  if (!target) return fail(std::move(target.error()));
  platform_request::PlatformRequest request;
  request.method = http::Method::kPost;
  request.path = transport::selected_instance_path(*target, "core/iam/resolve-platform-principals");
  // The principals are sent in the order given under "principal_ids", and duplicates are not
  // removed here.
  request.body = json::Value(json::Object{{"principal_ids", json::Value(args.principals)}});
  return platform_request::execute(rt, request);
}

}  // namespace velmora::iam
