/*
 * Resolves which instance the delete commands act on and sends their requests. `delete_instance`
 * first checks the confirmation phrase. Both commands then take the same road through
 * `execute_instance_request`: ensure sign-in, resolve a named session if one is present, read the
 * selected target, merge it with the options through `InstanceScope::from_args`, and pass the
 * request to `platform_request::execute`. `delete_plan` sends a GET on the instance's "summary";
 * `delete_instance` sends a DELETE carrying the phrase.
 */
#include "tenancy/instance.hpp"

#include <utility>

#include "net/cli_session.hpp"
#include "net/platform_request.hpp"
#include "net/transport.hpp"

namespace velmora::instance {

// The option wins over the target. For example, with `--org acme` given and no `--project`, org is
// "acme" and project comes from the session's target; with neither source present the result is
// "target_required".
Result<std::string> scope_value(std::string_view field, std::optional<std::string> option,
                                const std::string* target_value) {
  std::string value;
  // An option given as an empty string still counts as given and goes straight to the name check.
  if (option) value = std::move(*option);
  else if (target_value) value = *target_value;
  else
    return fail(CliError("target_required", "CLI session target is required", 400, ExitKind::kUsage)
                    .with_detail("field", std::string(field))
                    .with_detail("reason",
                                 "provide --org, --project, and --instance or select a session "
                                 "target"));
  // The name-check error is passed on unchanged, so it names the field that failed.
  if (auto named = state::validate_name(field, value); !named) return fail(std::move(named.error()));
  return value;
}

Result<InstanceScope> InstanceScope::from_args(
    instance_args::InstanceScopeArgs args, const std::optional<state::SessionTargetState>& target) {
  // With no session target every pointer is null, so all three options must then be typed.
  auto org = scope_value("org", std::move(args.org), target ? &target->org : nullptr);
  if (!org) return fail(std::move(org.error()));
  auto project = scope_value("project", std::move(args.project), target ? &target->project : nullptr);
  if (!project) return fail(std::move(project.error()));
  auto inst = scope_value("instance", std::move(args.instance), target ? &target->instance : nullptr);
  if (!inst) return fail(std::move(inst.error()));
  return InstanceScope{std::move(*org), std::move(*project), std::move(*inst)};
}

// `rest` becomes one more segment; for example, "summary" gives the instance path followed by
// "/summary".
std::string InstanceScope::path(std::optional<std::string_view> rest) const {
  if (rest)
    return transport::platform_path({"orgs", org, "projects", project, "instances", instance, *rest});
  return transport::platform_path({"orgs", org, "projects", project, "instances", instance});
}

Result<void> check_confirmation(std::string_view confirm) {
  // Compared byte for byte, so "Delete-Instance" or a trailing space fails.
  if (confirm == kDeleteConfirmation) return {};
  return fail(CliError("instance_delete_confirmation_invalid",
                       "Instance delete confirmation is invalid", 400, ExitKind::kUsage)
                  .with_detail("field", "confirm")
                  .with_detail("expected", std::string(kDeleteConfirmation)));
}

Result<output::CommandOutput> execute_instance_request(runtime::Runtime& rt, http::Method method,
                                                       const instance_args::InstanceScopeArgs& args,
                                                       std::optional<std::string_view> rest,
                                                       std::optional<json::Value> body) {
  // Signing in comes first, so a missing scope is only reported to a signed-in user.
  if (auto signed_in = rt.ensure_auth(); !signed_in) return fail(std::move(signed_in.error()));
  // A session named on the command line is resolved before the target is read, so the target read
  // next is that session's.
  if (auto resolved = cli_session::resolve_cli_session_target_if_present(rt); !resolved)
    return fail(std::move(resolved.error()));
  // Reading the target may itself fail. An empty optional means no session target, and only
  // options can fill the scope.
  auto target = rt.optional_selected_target();
  if (!target) return fail(std::move(target.error()));
  auto scope = InstanceScope::from_args(args, *target);
  if (!scope) return fail(std::move(scope.error()));
  return platform_request::execute(
      rt, platform_request::PlatformRequest{method, scope->path(rest), std::nullopt, std::move(body)});
}

Result<output::CommandOutput> delete_plan(runtime::Runtime& rt,
                                          const instance_args::InstanceScopeArgs& args) {
  // The summary request carries no body.
  return execute_instance_request(rt, http::Method::kGet, args, "summary", std::nullopt);
}

Result<output::CommandOutput> delete_instance(runtime::Runtime& rt,
                                              const instance_args::InstanceDeleteArgs& args) {
  // Checked before `execute_instance_request`, so a wrong phrase fails without sign-in or any
  // network call.
  if (auto confirmed = check_confirmation(args.confirm); !confirmed)
    return fail(std::move(confirmed.error()));
  // At this point `args.confirm` equals `kDeleteConfirmation`, so the body always carries the
  // exact phrase.
  return execute_instance_request(rt, http::Method::kDelete, args.scope, std::nullopt,
                                  json::Object{{"confirm", args.confirm}});
}

}  // namespace velmora::instance
