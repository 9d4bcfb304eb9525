/*
 * Builds the `knowledge` command tree and ties each leaf command to one request builder. A leaf
 * declares its positional keys and options, then `sends` wraps it: when it runs, its argument
 * record is filled through that record's `from`, the builder named in knowledge.hpp turns the
 * record into a platform request, and `knowledge::send` sends it. The groups (`entity`, `content`,
 * `relationship`, `source-anchor`) and the root have no request of their own, only the help page.
 * The `from` functions read values back under lower-case ids that match the declared names, except
 * `--type`, which is stored under its explicit id "type_key".
 */
#include "knowledge/knowledge_args.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "cli/invocation.hpp"
#include "help/help.hpp"
#include "knowledge/knowledge.hpp"
#include "net/runtime.hpp"

namespace velmora::knowledge_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::required_value;
using Output = Result<output::CommandOutput>;

// A command sent as the one request `Build` makes of its arguments.
template <class Args, auto Build>
Command sends(Command c) {
  // The runner is fixed at compile time from the record type `Args`, the builder `Build` and
  // `knowledge::send`, so each command carries its own builder. The configured command is moved
  // out and returned by value.
  return std::move(c.runs(args::send_built<Args, Build, knowledge::send>));
}

// A command with its required positional arguments, in order.
Command with_keys(std::string word, std::initializer_list<const char*> value_names) {
  Command c(std::move(word));
  // Marking every key required lets the parser reject a missing key. An empty text still reaches
  // the builder, which is where it gets refused.
  for (const char* name : value_names) c.arg(Arg::positional(name).is_required());
  return c;
}

Command with_body(Command c) {
  // Only commands passed through here accept the body options. `Write::from` reads those options
  // back through `JsonBodyArgs::from`.
  args::JsonBodyArgs::add_to(c);
  return c;
}

// A group typed alone prints the family's help page.
Output help_page(const args::Invocation&) { return help::render_topic({"knowledge"}); }

Command group(std::string word, std::vector<Command> subs) {
  Command c(std::move(word));
  for (auto& sub : subs) c.subcommand(std::move(sub));
  // The group's own runner prints help. Its subcommands keep the `sends` runners they were built
  // with.
  c.runs(help_page);
  return c;
}

Command search_command() {
  Command search("search");
  search.arg(Arg::positional("QUERY"));
  // The option is typed as "--type" but stored under the id "type_key". That id is the one
  // `KnowledgeSearchArgs::from` reads.
  search.arg(Arg::option("type", "TYPE_KEY").with_id("type_key"));
  search.arg(Arg::option("tag", "TAG"));
  search.arg(Arg::option("visibility", "VISIBILITY"));
  search.arg(Arg::option("audience", "AUDIENCE"));
  // The parser only checks that the value is an unsigned 32-bit number. The 1 to 100 range is
  // enforced later by `search_query`.
  search.arg(Arg::option("limit", "LIMIT").with_parser(args::ValueParser::u32()));
  return sends<KnowledgeSearchArgs, knowledge::search_request>(std::move(search));
}

Command traverse_command() {
  Command traverse = with_keys("traverse", {"ENTITY_KEY"});
  // The default is given to the parser as text, so an omitted `--depth` arrives as "1".
  traverse.arg(Arg::option("depth", "DEPTH")
                   .with_parser(args::ValueParser::u32())
                   .with_default(std::to_string(kDefaultDepth)));
  return sends<TraverseArgs, knowledge::traverse_request>(std::move(traverse));
}

Command entity_command() {
  // `create` names no entity and takes only a body. `update` and `upsert` both take the entity key
  // and a body.
  return group("entity",
               {sends<Write<NoKeys>, knowledge::entity_create_request>(with_body(Command("create"))),
                sends<Write<EntityKey>, knowledge::entity_update_request>(
                    with_body(with_keys("update", {"ENTITY_KEY"}))),
                sends<Write<EntityKey>, knowledge::entity_upsert_request>(
                    with_body(with_keys("upsert", {"ENTITY_KEY"})))});
}

Command content_command() {
  // `upsert` and `delete` declare the same three keys in the same order, so both are read through
  // `ContentKeys::from`.
  return group("content",
               {sends<Write<ContentKeys>, knowledge::content_upsert_request>(
                    with_body(with_keys("upsert", {"ENTITY_KEY", "AUDIENCE", "CONTENT_KEY"}))),
                sends<ContentKeys, knowledge::content_delete_request>(
                    with_keys("delete", {"ENTITY_KEY", "AUDIENCE", "CONTENT_KEY"}))});
}

Command relationship_command() {
  return group("relationship",
               {sends<Write<NoKeys>, knowledge::relationship_create_request>(
                    with_body(Command("create"))),
                sends<RelationshipKey, knowledge::relationship_delete_request>(
                    with_keys("delete", {"RELATIONSHIP_ID"}))});
}

Command source_anchor_command() {
  return group("source-anchor",
               {sends<Write<SourceAnchorKeys>, knowledge::source_anchor_upsert_request>(
                    with_body(with_keys("upsert", {"ENTITY_KEY", "ANCHOR_KEY"}))),
                sends<SourceAnchorKeys, knowledge::source_anchor_delete_request>(
                    with_keys("delete", {"ENTITY_KEY", "ANCHOR_KEY"}))});
}

}  // namespace

KnowledgeSearchArgs KnowledgeSearchArgs::from(const Matches& m) {
  // The values follow the field order of `KnowledgeSearchArgs`: query, type_key, tag, visibility,
  // audience, limit. An option that was not given stays an empty optional.
  return {m.value("query"), m.value("type_key"), m.value("tag"),
          m.value("visibility"), m.value("audience"), m.value_u32("limit")};
}

EntityKey EntityKey::from(const Matches& m) { return {required_value(m, "entity_key")}; }

TraverseArgs TraverseArgs::from(const Matches& m) {
  // `value_or` falls back to `kDefaultDepth` whenever no depth value can be read, in addition to
  // the parser's own default.
  return {required_value(m, "entity_key"), m.value_u32("depth").value_or(kDefaultDepth)};
}

ContentKeys ContentKeys::from(const Matches& m) {
  return {required_value(m, "entity_key"), required_value(m, "audience"),
          required_value(m, "content_key")};
}

SourceAnchorKeys SourceAnchorKeys::from(const Matches& m) {
  return {required_value(m, "entity_key"), required_value(m, "anchor_key")};
}

RelationshipKey RelationshipKey::from(const Matches& m) {
  return {required_value(m, "relationship_id")};
}

args::Command command() {
  Command knowledge("knowledge");
  // `types` takes no arguments, and `NoKeys::from` ignores the matches it is given.
  knowledge.subcommand(sends<NoKeys, knowledge::types_request>(Command("types")));
  knowledge.subcommand(search_command());
  knowledge.subcommand(
      sends<EntityKey, knowledge::show_request>(with_keys("show", {"ENTITY_KEY"})));
  knowledge.subcommand(sends<EntityKey, knowledge::relationships_request>(
      with_keys("relationships", {"ENTITY_KEY"})));
  knowledge.subcommand(traverse_command());
  knowledge.subcommand(entity_command());
  knowledge.subcommand(content_command());
  knowledge.subcommand(relationship_command());
  knowledge.subcommand(source_anchor_command());
  // Typing `knowledge` with no subcommand prints the same help page as the groups do.
  knowledge.runs(help_page);
  return knowledge;
}

}  // namespace velmora::knowledge_args
