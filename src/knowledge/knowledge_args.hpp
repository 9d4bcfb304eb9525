#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/args.hpp"

// The command line of `knowledge`: the platform's knowledge graph (types, search, entities,
// their contents and source anchors, relationships, traversal).
//
// Texts hold exactly what was typed, the empty text included; the executor decides what it
// accepts. Command ids are the dotted path of the words, "-" written as "_"
// ("knowledge.source_anchor.upsert"), and standard input is read up front only for a write
// given "--body-stdin".
namespace velmora::knowledge_args {

// Every command of the tree, groups typed alone included.
enum class KnowledgeCommand : std::uint8_t {
  kBare,
  kTypes,
  kSearch,
  kShow,
  kRelationships,
  kTraverse,
  kEntity, kEntityCreate, kEntityUpdate, kEntityUpsert,
  kContent, kContentUpsert, kContentDelete,
  kRelationship, kRelationshipCreate, kRelationshipDelete,
  kSourceAnchor, kSourceAnchorUpsert, kSourceAnchorDelete,
};

struct KnowledgeSearchArgs {
  std::optional<std::string> query;
  std::optional<std::string> type_key;
  std::optional<std::string> tag;
  std::optional<std::string> visibility;
  std::optional<std::string> audience;
  std::optional<std::uint32_t> limit;
};

inline constexpr std::uint32_t kDefaultDepth = 1;

// The parsed line: the command, and the arguments any command of the tree takes (each filled
// only when the command declares it).
struct KnowledgeArgs {
  KnowledgeCommand command = KnowledgeCommand::kBare;
  KnowledgeSearchArgs search;
  std::string entity_key;
  std::string audience;
  std::string content_key;
  std::string anchor_key;
  std::string relationship_id;
  std::uint32_t depth = kDefaultDepth;
  args::JsonBodyArgs body;

  // From the matches of the `knowledge` word.
  static KnowledgeArgs from(const args::Matches& knowledge);
};

// The `knowledge` command with its whole tree and runners.
args::Command command();

}  // namespace velmora::knowledge_args
