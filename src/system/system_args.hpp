#pragma once

#include <optional>
#include <string>
#include <vector>

// The command line of the `system` family. For now the owner options, which other families
// build too.
namespace velmora::system_args {

// Whose systems a request addresses: an organisation, a project, an instance, or the
// platform's own publisher. Keys left out come from the selected session's target.
struct SystemOwnerArgs {
  std::string owner_scope = "project";  // "org", "project", "instance" or "publisher"
  std::optional<std::string> org;
  std::optional<std::string> project;
  std::optional<std::string> instance;
  std::vector<std::string> readable_releases;  // release fingerprints, in the order given
};

}  // namespace velmora::system_args
