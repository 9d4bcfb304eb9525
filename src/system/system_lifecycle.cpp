#include "system/system_lifecycle.hpp"

#include "net/transport.hpp"

namespace velmora::system_lifecycle {

Result<json::Value> body(const args::JsonBodyArgs& options, const input::StdinText& stdin_text) {
  return input::parse_required_object(options.source(), stdin_text, "body_required",
                                      "A JSON request is required", "body_invalid",
                                      "The request must be a JSON object");
}

namespace {

CliError owner_required(const char* option) {
  return CliError("owner_required",
                  std::string("Provide --") + option + " or an explicitly selected session", 400,
                  ExitKind::kUsage);
}

// The option's value, else the target's.
std::optional<std::string> key_or_target(const std::optional<std::string>& given,
                                         const std::optional<state::SessionTargetState>& target,
                                         std::string state::SessionTargetState::*member) {
  if (given) return given;
  if (target) return (*target).*member;
  return std::nullopt;
}

}  // namespace

Result<std::string> owner_path(const system_args::SystemOwnerArgs& owner, const runtime::Runtime& rt) {
  if (owner.owner_scope == "publisher") {
    if (owner.org || owner.project || owner.instance)
      return fail(CliError("publisher_scope_invalid",
                           "The Velmora publisher is not a tenancy owner; omit --org, --project "
                           "and --instance",
                           400, ExitKind::kUsage));
    return std::string("/api/publishers/velmora/core");
  }
  // A named session must be usable before any key is looked at.
  auto target = rt.optional_selected_target();
  if (!target) return fail(std::move(target.error()));

  auto org = key_or_target(owner.org, *target, &state::SessionTargetState::org);
  if (!org) return fail(owner_required("org"));
  if (owner.owner_scope == "org") return transport::platform_path({"orgs", *org, "core"});

  auto project = key_or_target(owner.project, *target, &state::SessionTargetState::project);
  if (!project) return fail(owner_required("project"));
  if (owner.owner_scope != "instance")
    return transport::platform_path({"orgs", *org, "projects", *project, "core"});

  auto instance = key_or_target(owner.instance, *target, &state::SessionTargetState::instance);
  if (!instance) return fail(owner_required("instance"));
  return transport::platform_path(
      {"orgs", *org, "projects", *project, "instances", *instance, "core"});
}

}  // namespace velmora::system_lifecycle
