#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.hpp"

// The command line of `branch knowledge`: the Knowledge operations installed on the branch (or
// space) that the CLI session selects. Values are kept as typed; the ranges of "--limit" and
// "--offset" and the blank texts are judged when the operation's input is built. Command ids
// are the dotted path, "-" written as "_" ("branch.knowledge.access_labels").
namespace velmora::branch_knowledge_args {

inline constexpr std::uint32_t kDefaultPageLimit = 25;
inline constexpr std::uint32_t kDefaultRelatedLimit = 8;

// The filters and page of `browse`, which `search` shares.
struct BranchKnowledgeBrowseArgs {
  std::vector<std::string> tags;
  std::optional<std::string> category;
  std::optional<std::string> origin;
  std::optional<std::string> audience;
  std::optional<std::string> locale;
  std::uint32_t limit = kDefaultPageLimit;
  std::uint32_t offset = 0;
  std::optional<std::string> cursor;

  static BranchKnowledgeBrowseArgs from(const args::Matches& matches);
};

struct BranchKnowledgeSearchArgs {
  std::string query;
  std::vector<std::string> fields;  // every "--fields" value split at ","
  BranchKnowledgeBrowseArgs browse;

  static BranchKnowledgeSearchArgs from(const args::Matches& search);
};

// The `knowledge` command with its whole tree and runners, to mount below `branch`: each
// command names its Knowledge operation and lane; a group typed alone prints the help page
// "branch knowledge".
args::Command command();

}  // namespace velmora::branch_knowledge_args
