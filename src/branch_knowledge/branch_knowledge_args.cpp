/*
 * Declares the `knowledge` argument tree and reads a parsed line back into one
 * BranchKnowledgeArgs. command() builds the sub-commands from small builders (the browse filters,
 * a required document key, a JSON body) and attaches run to the tree. run finds the `knowledge`
 * matches and passes BranchKnowledgeArgs::from's result, with stdin, to branch_knowledge::execute.
 * from() names the command by joining the words under `knowledge` and looking them up in
 * kCommands, then fills only the fields whose ids the leaf declares.
 */
#include "branch_knowledge/branch_knowledge_args.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "branch_knowledge/branch_knowledge.hpp"
#include "cli/invocation.hpp"

namespace velmora::branch_knowledge_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::ValueParser;

// The words after `knowledge`, joined by blanks, for every command of the tree.
constexpr std::array<std::pair<std::string_view, BranchKnowledgeCommand>, 13> kCommands = {{
    {"", BranchKnowledgeCommand::kBare},
    {"search", BranchKnowledgeCommand::kSearch},
    {"browse", BranchKnowledgeCommand::kBrowse},
    {"read", BranchKnowledgeCommand::kRead},
    {"related", BranchKnowledgeCommand::kRelated},
    {"categories", BranchKnowledgeCommand::kCategories},
    {"access-labels", BranchKnowledgeCommand::kAccessLabels},
    {"reconcile", BranchKnowledgeCommand::kReconcile},
    {"category", BranchKnowledgeCommand::kCategory},
    {"category create", BranchKnowledgeCommand::kCategoryCreate},
    {"document", BranchKnowledgeCommand::kDocument},
    {"document publish", BranchKnowledgeCommand::kDocumentPublish},
    {"document archive", BranchKnowledgeCommand::kDocumentArchive},
}};

// Parsed as an unsigned 32-bit value and always given a default, so a reader always finds a value.
// Without the default, u32_value would read 0.
Arg u32_option(std::string name, std::string value_name, std::uint32_t default_value) {
  return Arg::option(std::move(name), std::move(value_name))
      .with_parser(ValueParser::u32())
      .with_default(std::to_string(default_value));
}

void add_browse(Command& c) {
  // Stored under the id "tags" rather than "tag", which is the id browse_from reads. Each repeat
  // adds a value.
  c.arg(Arg::option("tag", "TAGS").with_id("tags").repeatable());
  c.arg(Arg::option("category", "CATEGORY"));
  c.arg(Arg::option("origin", "ORIGIN"));
  c.arg(Arg::option("audience", "AUDIENCE"));
  c.arg(Arg::option("locale", "LOCALE"));
  // Search and browse page by kDefaultPageLimit. `related` declares its own "limit", whose default
  // is kDefaultRelatedLimit.
  c.arg(u32_option("limit", "LIMIT", kDefaultPageLimit));
  c.arg(u32_option("offset", "OFFSET", 0));
  c.arg(Arg::option("cursor", "CURSOR"));
}

Command search_command() {
  Command search("search");
  search.arg(Arg::positional("QUERY").is_required());
  // Repeatable and split at commas, so `--fields a,b --fields c` yields "a", "b", "c".
  search.arg(Arg::option("fields", "FIELDS").repeatable().delimited_by(','));
  add_browse(search);
  return search;
}

Command browse_command() {
  Command browse("browse");
  add_browse(browse);
  return browse;
}

// The positional's id is its value name in lowercase, "document_key", which is the id from()
// reads.
Command document_key(std::string word) {
  Command c(std::move(word));
  c.arg(Arg::positional("DOCUMENT_KEY").is_required());
  return c;
}

Command with_body(std::string word) {
  Command c(std::move(word));
  args::JsonBodyArgs::add_to(c);
  return c;
}

std::uint32_t u32_value(const Matches& m, std::string_view id) {
  return static_cast<std::uint32_t>(m.value_u64(id).value_or(0));  // defaults keep it present
}

// Called only for a leaf that declares the add_browse options, because each of these reads needs
// its id declared.
BranchKnowledgeBrowseArgs browse_from(const Matches& m) {
  return {m.values("tags"), m.value("category"), m.value("origin"), m.value("audience"),
          m.value("locale"), u32_value(m, "limit"), u32_value(m, "offset"), m.value("cursor")};
}

// Every command of the tree runs the same executor, which reads the line from the matches of
// the `knowledge` word.
Result<output::CommandOutput> run(const args::Invocation& inv) {
  for (const argparse::Matches* m : inv.path)
    if (m->name() == "knowledge")
      return branch_knowledge::execute(inv.rt, BranchKnowledgeArgs::from(*m), inv.stdin_text);
  return fail(CliError::not_implemented(inv.command_id));  // the tree always holds `knowledge`
}

}  // namespace

BranchKnowledgeArgs BranchKnowledgeArgs::from(const Matches& knowledge) {
  BranchKnowledgeArgs parsed;
  // The whole table is scanned. A line that matches no entry leaves parsed.command as it was
  // default-constructed. For example, `knowledge document publish` joins to "document publish".
  const std::string joined = args::words_below(knowledge);
  for (auto [path, command] : kCommands)
    if (path == joined) parsed.command = command;

  // One reader for every leaf: each reads only the arguments its command declares.
  const Matches& leaf = knowledge.leaf();
  // Each field is read only behind declared(), because reading an id the leaf does not declare
  // aborts when strict ids are on (Matches::check_declared).
  if (leaf.declared("query")) parsed.search.query = args::required_value(leaf, "query");
  if (leaf.declared("fields")) parsed.search.fields = leaf.values("fields");
  // "offset" marks a leaf carrying the browse options. Both `search` and `browse` declare them,
  // and both store them in parsed.search.browse.
  if (leaf.declared("offset")) parsed.search.browse = browse_from(leaf);
  if (leaf.declared("document_key")) parsed.document_key = args::required_value(leaf, "document_key");
  // The field is chosen by command rather than by a declared "limit", because search and browse
  // also declare "limit", for paging.
  if (parsed.command == BranchKnowledgeCommand::kRelated) parsed.related_limit = u32_value(leaf, "limit");
  if (leaf.declared("body_json")) parsed.body = args::JsonBodyArgs::from(leaf);
  return parsed;
}

args::Command command() {
  Command knowledge("knowledge");
  knowledge.subcommand(search_command());
  knowledge.subcommand(browse_command());
  knowledge.subcommand(document_key("read"));
  Command related = document_key("related");
  related.arg(u32_option("limit", "LIMIT", kDefaultRelatedLimit));
  knowledge.subcommand(std::move(related));
  knowledge.subcommand(Command("categories"));
  knowledge.subcommand(Command("access-labels"));
  knowledge.subcommand(Command("reconcile").with_about(
      "Reconcile exact installed native release documentation with explicit manager authority"));
  Command category("category");
  category.subcommand(with_body("create"));
  knowledge.subcommand(std::move(category));
  Command document("document");
  document.subcommand(with_body("publish"));
  document.subcommand(document_key("archive"));
  knowledge.subcommand(std::move(document));
  args::runs_everywhere(knowledge, run);
  return knowledge;
}

}  // namespace velmora::branch_knowledge_args
