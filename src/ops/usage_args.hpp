#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.hpp"

// The command line of `ops usage resources`: the scope (organisation, project, instance,
// branch, or the whole platform), an optional body given whole, and the options that fill
// its fields. Value sets are checked by the parser; everything else is the service's to judge.
namespace velmora::usage_args {

struct UsageResourcesArgs {
  std::optional<std::string> org;
  std::optional<std::string> project;
  std::optional<std::string> instance;
  std::optional<std::string> branch;
  bool platform = false;
  args::JsonBodyArgs body;
  std::optional<std::string> last;
  std::optional<std::string> from_time;
  std::optional<std::string> until_time;
  std::optional<std::string> bucket;
  std::vector<std::string> group_by;
  std::vector<std::string> meters;
  std::vector<std::string> kinds;
  std::vector<std::string> exclude_kinds;
  std::optional<std::string> work;
  std::optional<std::string> order_by;
  bool ascending = false;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> after;

  static UsageResourcesArgs from(const args::Matches& matches);
};

// The `usage` command with its one sub-command, `resources`, each with its runner.
args::Command command();

}  // namespace velmora::usage_args
