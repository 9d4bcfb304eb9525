#pragma once

#include <optional>
#include <string>
#include <vector>

// Looks at the raw arguments before anything is parsed. None of these can fail. The
// arguments include the program name first.
namespace velmora::prescan {

using Args = std::vector<std::string>;

// The first "--request-id" value (next argument or after "="), taken as it stands.
std::optional<std::string> request_id_from_args(const Args& args);
// The first command word after leading "--profile", "--session", "--base-url" and
// "--request-id" with their values.
std::optional<std::string> first_command_arg(const Args& args);
bool global_version_requested(const Args& args);
bool obsolete_workspace_command(const Args& args);

}  // namespace velmora::prescan
