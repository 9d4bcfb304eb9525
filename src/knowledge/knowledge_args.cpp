#include "knowledge/knowledge_args.hpp"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/invocation.hpp"
#include "knowledge/knowledge.hpp"
#include "net/runtime.hpp"

namespace velmora::knowledge_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;

// The words after `knowledge`, joined by blanks, for every command of the tree.
constexpr std::array<std::pair<std::string_view, KnowledgeCommand>, 19> kCommands = {{
    {"", KnowledgeCommand::kBare},
    {"types", KnowledgeCommand::kTypes},
    {"search", KnowledgeCommand::kSearch},
    {"show", KnowledgeCommand::kShow},
    {"relationships", KnowledgeCommand::kRelationships},
    {"traverse", KnowledgeCommand::kTraverse},
    {"entity", KnowledgeCommand::kEntity},
    {"entity create", KnowledgeCommand::kEntityCreate},
    {"entity update", KnowledgeCommand::kEntityUpdate},
    {"entity upsert", KnowledgeCommand::kEntityUpsert},
    {"content", KnowledgeCommand::kContent},
    {"content upsert", KnowledgeCommand::kContentUpsert},
    {"content delete", KnowledgeCommand::kContentDelete},
    {"relationship", KnowledgeCommand::kRelationship},
    {"relationship create", KnowledgeCommand::kRelationshipCreate},
    {"relationship delete", KnowledgeCommand::kRelationshipDelete},
    {"source-anchor", KnowledgeCommand::kSourceAnchor},
    {"source-anchor upsert", KnowledgeCommand::kSourceAnchorUpsert},
    {"source-anchor delete", KnowledgeCommand::kSourceAnchorDelete},
}};

// A command with its required positional arguments, in order.
Command with_keys(std::string word, std::initializer_list<const char*> value_names) {
  Command c(std::move(word));
  for (const char* name : value_names) c.arg(Arg::positional(name).is_required());
  return c;
}

Command with_body(Command c) {
  args::JsonBodyArgs::add_to(c);
  return c;
}

Command group(std::string word, std::vector<Command> subs) {
  Command c(std::move(word));
  for (auto& sub : subs) c.subcommand(std::move(sub));
  return c;
}

Command search_command() {
  Command search("search");
  search.arg(Arg::positional("QUERY"));
  search.arg(Arg::option("type", "TYPE_KEY").with_id("type_key"));
  search.arg(Arg::option("tag", "TAG"));
  search.arg(Arg::option("visibility", "VISIBILITY"));
  search.arg(Arg::option("audience", "AUDIENCE"));
  search.arg(Arg::option("limit", "LIMIT").with_parser(args::ValueParser::u32()));
  return search;
}

Command traverse_command() {
  Command traverse = with_keys("traverse", {"ENTITY_KEY"});
  traverse.arg(Arg::option("depth", "DEPTH")
                   .with_parser(args::ValueParser::u32())
                   .with_default(std::to_string(kDefaultDepth)));
  return traverse;
}

std::string text_of(const Matches& m, std::string_view id) {
  return m.declared(id) ? m.value(id).value_or(std::string()) : std::string();
}

// Every command of the tree runs the same executor, which reads the line from the matches of
// the `knowledge` word.
Result<output::CommandOutput> run(const args::Invocation& inv) {
  return knowledge::execute(inv.rt, KnowledgeArgs::from(inv.top()), inv.stdin_text);
}

}  // namespace

KnowledgeArgs KnowledgeArgs::from(const Matches& knowledge) {
  KnowledgeArgs parsed;
  const std::string joined = args::words_below(knowledge);
  for (auto [path, command] : kCommands)
    if (path == joined) parsed.command = command;

  // One reader for every leaf: each reads only the arguments its command declares.
  const Matches& leaf = knowledge.leaf();
  if (parsed.command == KnowledgeCommand::kSearch) {
    parsed.search = {leaf.value("query"), leaf.value("type_key"), leaf.value("tag"),
                     leaf.value("visibility"), leaf.value("audience"), leaf.value_u32("limit")};
  }
  parsed.entity_key = text_of(leaf, "entity_key");
  parsed.audience = text_of(leaf, "audience");
  parsed.content_key = text_of(leaf, "content_key");
  parsed.anchor_key = text_of(leaf, "anchor_key");
  parsed.relationship_id = text_of(leaf, "relationship_id");
  if (leaf.declared("depth"))
    parsed.depth = leaf.value_u32("depth").value_or(kDefaultDepth);
  if (leaf.declared("body_json")) parsed.body = args::JsonBodyArgs::from(leaf);
  return parsed;
}

args::Command command() {
  Command knowledge("knowledge");
  knowledge.subcommand(Command("types"));
  knowledge.subcommand(search_command());
  knowledge.subcommand(with_keys("show", {"ENTITY_KEY"}));
  knowledge.subcommand(with_keys("relationships", {"ENTITY_KEY"}));
  knowledge.subcommand(traverse_command());
  knowledge.subcommand(group("entity", {with_body(Command("create")),
                                        with_body(with_keys("update", {"ENTITY_KEY"})),
                                        with_body(with_keys("upsert", {"ENTITY_KEY"}))}));
  knowledge.subcommand(
      group("content", {with_body(with_keys("upsert", {"ENTITY_KEY", "AUDIENCE", "CONTENT_KEY"})),
                        with_keys("delete", {"ENTITY_KEY", "AUDIENCE", "CONTENT_KEY"})}));
  knowledge.subcommand(group("relationship", {with_body(Command("create")),
                                              with_keys("delete", {"RELATIONSHIP_ID"})}));
  knowledge.subcommand(group("source-anchor",
                             {with_body(with_keys("upsert", {"ENTITY_KEY", "ANCHOR_KEY"})),
                              with_keys("delete", {"ENTITY_KEY", "ANCHOR_KEY"})}));
  args::runs_everywhere(knowledge, run);
  return knowledge;
}

}  // namespace velmora::knowledge_args
