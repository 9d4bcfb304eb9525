#pragma once

#include <optional>
#include <string>

#include "cli/args.hpp"

// The options of the two-step deletion of an instance: the optional scope, which falls back
// on the selected session's target field by field, and the confirmation phrase.
namespace velmora::instance_args {

// `tenancy instance delete-plan`: "--org", "--project", "--instance", each optional.
struct InstanceScopeArgs {
  std::optional<std::string> org;
  std::optional<std::string> project;
  std::optional<std::string> instance;

  static void add_to(args::Command& command);
  static InstanceScopeArgs from(const args::Matches& matches);
};

// `tenancy instance delete`: "--confirm" (required), then the scope options.
struct InstanceDeleteArgs {
  std::string confirm;
  InstanceScopeArgs scope;

  static void add_to(args::Command& command);
  static InstanceDeleteArgs from(const args::Matches& matches);
};

args::Command delete_plan_command();
args::Command delete_command();

}  // namespace velmora::instance_args
