#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "core/state.hpp"
#include "net/http.hpp"
#include "net/runtime.hpp"
#include "tenancy/instance_args.hpp"

// The instance that `tenancy instance delete-plan` and `delete` act on, and those two
// commands: read the deletion summary, then delete with the confirmation phrase.
namespace velmora::instance {

// The phrase `delete` must be given, byte for byte.
inline constexpr std::string_view kDeleteConfirmation = "delete-instance";

// Organisation, project and instance, each from its option or else from the selected
// session's target, each checked by the state-name rule and kept as given.
struct InstanceScope {
  std::string org;
  std::string project;
  std::string instance;

  // Fields resolve one by one, so options and the session's target may mix; the first failure
  // ends the resolution.
  static Result<InstanceScope> from_args(instance_args::InstanceScopeArgs args,
                                         const std::optional<state::SessionTargetState>& target);

  // "/api/orgs/{org}/projects/{project}/instances/{instance}", and "/{rest}" (one escaped
  // segment) when given.
  std::string path(std::optional<std::string_view> rest = std::nullopt) const;

  friend bool operator==(const InstanceScope&, const InstanceScope&) = default;
};

// The option's value, else the target's ("target_required" when neither), then the
// state-name check under the field's name.
Result<std::string> scope_value(std::string_view field, std::optional<std::string> option,
                                const std::string* target_value);

// "instance_delete_confirmation_invalid" unless the text is exactly the phrase.
Result<void> check_confirmation(std::string_view confirm);

// The one road of both commands: sign-in, the named session (when given), the scope, then the
// request; the answer is passed through.
Result<output::CommandOutput> execute_instance_request(runtime::Runtime& rt, http::Method method,
                                                       const instance_args::InstanceScopeArgs& args,
                                                       std::optional<std::string_view> rest,
                                                       std::optional<json::Value> body);

// GET ".../instances/{instance}/summary".
Result<output::CommandOutput> delete_plan(runtime::Runtime& rt,
                                          const instance_args::InstanceScopeArgs& args);
// The phrase first, before any sign-in; then DELETE on the instance with {"confirm": phrase}.
Result<output::CommandOutput> delete_instance(runtime::Runtime& rt,
                                              const instance_args::InstanceDeleteArgs& args);

}  // namespace velmora::instance
