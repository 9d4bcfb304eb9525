#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "cli/argparse.hpp"
#include "cli/args.hpp"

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

  // The dotted command id of a parsed line.
  static std::string id_of(const argparse::Matches& root) {
    return argparse::command_id(*root.subcommand());
  }

 private:
  std::string word_;
  args::Command root_;
};

}  // namespace velmora::testing
