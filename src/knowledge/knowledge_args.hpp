#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/args.hpp"

// The command line of `knowledge`: the platform's knowledge graph (types, search, entities,
// their contents and source anchors, relationships, traversal).
//
// Each command declares its words and arguments beside its runner; the records below are what
// the runners read back from the command's own matches. Texts hold exactly what was typed, the
// empty text included; the request builders decide what they accept. Command ids are the
// dotted path of the words, "-" written as "_" ("knowledge.source_anchor.upsert"), and
// standard input is read up front only for a write given "--body-stdin".
namespace velmora::knowledge_args {

inline constexpr std::uint32_t kDefaultDepth = 1;

// `types` and the creates name nothing.
struct NoKeys {
  static NoKeys from(const args::Matches&) { return {}; }
};

struct KnowledgeSearchArgs {
  std::optional<std::string> query;
  std::optional<std::string> type_key;
  std::optional<std::string> tag;
  std::optional<std::string> visibility;
  std::optional<std::string> audience;
  std::optional<std::uint32_t> limit;

  static KnowledgeSearchArgs from(const args::Matches& matches);
};

// `show`, `relationships`, and the entity writes.
struct EntityKey {
  std::string entity_key;

  static EntityKey from(const args::Matches& matches);
};

struct TraverseArgs {
  std::string entity_key;
  std::uint32_t depth = kDefaultDepth;

  static TraverseArgs from(const args::Matches& matches);
};

struct ContentKeys {
  std::string entity_key;
  std::string audience;
  std::string content_key;

  static ContentKeys from(const args::Matches& matches);
};

struct SourceAnchorKeys {
  std::string entity_key;
  std::string anchor_key;

  static SourceAnchorKeys from(const args::Matches& matches);
};

struct RelationshipKey {
  std::string relationship_id;

  static RelationshipKey from(const args::Matches& matches);
};

// A write: the keys of the resource it names and the body options.
template <class Keys>
struct Write {
  Keys keys;
  args::JsonBodyArgs body;

  static Write from(const args::Matches& matches) {
    return {Keys::from(matches), args::JsonBodyArgs::from(matches)};
  }
};

// The `knowledge` command with its whole tree and runners.
args::Command command();

}  // namespace velmora::knowledge_args
