#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "cli/argparse.hpp"
#include "cli/args.hpp"
#include "tenancy/resource_group.hpp"

// One instance resource group parsed on its own: `velmora tenancy instance <group> <words...>`
// against a tree that holds only that group.
namespace velmora::testing {

class InstanceGroup {
 public:
  explicit InstanceGroup(args::Command group) : word_(group.name), root_("velmora") {
    args::Command tenancy("tenancy");
    args::Command instance("instance");
    instance.subcommand(std::move(group));
    tenancy.subcommand(std::move(instance));
    root_.subcommand(std::move(tenancy));
  }

  std::expected<argparse::Matches, argparse::ParseError> parse(std::vector<std::string> words) const {
    words.insert(words.begin(), {"velmora", "tenancy", "instance", word_});
    return argparse::parse(root_, words);
  }

  // The matches of the group's word in a parsed line.
  static const argparse::Matches& group_of(const argparse::Matches& root) {
    return *root.subcommand()->subcommand()->subcommand();
  }

  // The matches of the sub-command in a parsed line.
  static const argparse::Matches& leaf_of(const argparse::Matches& root) {
    return *group_of(root).subcommand();
  }

  // The request of a parsed line whose sub-command is one of `routes`, built from the
  // sub-command's own matches as its runner builds it; "no_route" for any other line.
  template <std::size_t N>
  static Result<platform_request::PlatformRequest> route_request(
                                                                 const std::array<resource_group::Route, N>& routes, const argparse::Matches& root,
                                                                 const input::StdinText& stdin_text) {
    const auto* sub = group_of(root).subcommand();
    const resource_group::Route* route = sub ? resource_group::find(routes, sub->name()) : nullptr;
    if (!route) return fail(CliError("no_route", "The line names no route", 400, ExitKind::kUsage));
    return resource_group::route_request(*route, resource_group::RouteArgs::from(*route, *sub),
                                         stdin_text);
  }

  // The dotted command id of a parsed line.
  static std::string id_of(const argparse::Matches& root) {
    return argparse::command_id(*root.subcommand());
  }

 private:
  std::string word_;
  args::Command root_;
};

}  // namespace velmora::testing
