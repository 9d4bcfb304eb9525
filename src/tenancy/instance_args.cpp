/*
 * Declares and reads the options of the two instance-deletion commands. `delete` registers the
 * required `--confirm` and then the three optional scope options; `delete-plan` registers the
 * scope options alone.
 */
#include "tenancy/instance_args.hpp"

namespace velmora::instance_args {

using args::Arg;
using args::Command;
using args::Matches;

void InstanceScopeArgs::add_to(Command& command) {
  command.arg(Arg::option("org", "ORG"));
  command.arg(Arg::option("project", "PROJECT"));
  command.arg(Arg::option("instance", "INSTANCE"));
}

InstanceScopeArgs InstanceScopeArgs::from(const Matches& m) {
  return {m.value("org"), m.value("project"), m.value("instance")};
}

void InstanceDeleteArgs::add_to(Command& command) {
  command.arg(Arg::option("confirm", "CONFIRM").is_required());
  InstanceScopeArgs::add_to(command);
}

InstanceDeleteArgs InstanceDeleteArgs::from(const Matches& m) {
  // `required_value` is used for "confirm" because it is declared required; the scope fields stay
  // optional.
  return {args::required_value(m, "confirm"), InstanceScopeArgs::from(m)};
}

Command delete_plan_command() {
  Command c("delete-plan");
  InstanceScopeArgs::add_to(c);
  return c;
}

Command delete_command() {
  Command c("delete");
  InstanceDeleteArgs::add_to(c);
  return c;
}

}  // namespace velmora::instance_args
