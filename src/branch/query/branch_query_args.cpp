/*
 * Builds the `query` command tree and turns its parsed matches into the typed argument structs
 * that its runners use. Each command that takes a document gets three mutually exclusive source
 * options from add_source. source_from reads them back into a SourceArgs, whose source() passes
 * the inline text, the path or the stdin flag to the input layer. Most words send an interaction
 * built from their args, while pack and constraints hand their result to bq::save with the output
 * file. query_id, set on the tree last, decides the command id of each call.
 */
#include "branch/query/branch_query_args.hpp"

#include <string_view>
#include <utility>

#include "branch/query/branch_query.hpp"
#include "cli/invocation.hpp"
#include "core/ascii.hpp"
#include "help/help.hpp"

namespace velmora::branch_query_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::ValueParser;

// "--<stem>-json", "--<stem>-file" and "--<stem>-stdin", each excluding the other two.
void add_source(Command& command, const std::string& stem, std::optional<std::string> json_help) {
  // The stem also gives the upper-case value placeholders, so "request" yields REQUEST_JSON and
  // REQUEST_FILE.
  const std::string upper = ascii::to_upper(stem);
  // Ids use underscores where option names use hyphens; the conflicts below and source_from both
  // name options by these ids, so the two spellings must stay in step.
  const std::string json_id = stem + "_json";
  const std::string file_id = stem + "_file";
  const std::string stdin_id = stem + "_stdin";
  Arg json = Arg::option(stem + "-json", upper + "_JSON").conflicts({file_id, stdin_id});
  // Only the inline option gets help text; the file and stdin options get none here.
  if (json_help) json.with_help(std::move(*json_help));
  command.arg(std::move(json));
  command.arg(Arg::option(stem + "-file", upper + "_FILE")
                  .with_parser(ValueParser::path())
                  .conflicts({json_id, stdin_id}));
  // Declares that standard input is used only when this flag is set.
  command.arg(Arg::flag(stem + "-stdin")
                  .conflicts({json_id, file_id})
                  .reads_stdin(args::StdinUse::kWhenSet));
}

SourceArgs source_from(const Matches& m, const std::string& stem) {
  // All three pieces are returned as given; the parser's conflicts keep at most one set, and
  // SourceArgs::source picks among them.
  return {m.value(stem + "_json"), args::path_value(m, stem + "_file"), m.flag(stem + "_stdin")};
}

Arg output_file() {
  return Arg::option("output-file", "OUTPUT_FILE").with_parser(ValueParser::path());
}

Command start_command() {
  Command start("start");
  start.arg(Arg::option("system", "SYSTEM")
                .with_help("Exact system UUID, if restricting the visible index"));
  start.arg(Arg::option("object", "OBJECT")
                .repeatable()
                .with_help("Exact authored object key. Describe one object per request"));
  // The parser limits the value to 1..100, and the default is the text form of kDefaultMaxObjects.
  start.arg(Arg::option("max-objects", "MAX_OBJECTS")
                .with_parser(ValueParser::unsigned_range(1, 100))
                .with_default(std::to_string(kDefaultMaxObjects)));
  return start;
}

Command pack_command() {
  Command pack("pack");
  pack.arg(Arg::option("object", "OBJECT").is_required());
  // "--query" and "--action" exclude each other. "--action" is stored under the id "actions",
  // which both these conflicts and QueryPackArgs::from use. Giving neither is not refused here;
  // pack_request refuses it with "query_pack_selection_required".
  pack.arg(Arg::flag("query").conflicts({"actions"}));
  pack.arg(Arg::option("action", "ACTION").with_id("actions").repeatable().conflicts({"query"}));
  pack.arg(output_file().with_help("Write the returned standalone pack to a new path"));
  // The parser limits the value to 1..4194304 bytes, with kDefaultMaxSchemaBytes as the default.
  pack.arg(Arg::option("max-schema-bytes", "MAX_SCHEMA_BYTES")
               .with_parser(ValueParser::unsigned_range(1, 4194304))
               .with_default(std::to_string(kDefaultMaxSchemaBytes)));
  return pack;
}

// Shared by run, validate, explain and mutate: one command word with the document source options,
// and the given help on "--document-json".
Command document_command(std::string word, std::string help) {
  Command c(std::move(word));
  add_source(c, "document", std::move(help));
  return c;
}

Command describe_command() {
  Command describe("describe");
  add_source(describe, "request",
             "Core description request: optional system UUID, object key, and limit");
  return describe;
}

Command constraints_command() {
  Command constraints("constraints");
  add_source(constraints, "request",
             "Core constraint request: objects, relationships, actions, max_bytes");
  constraints.arg(output_file());
  return constraints;
}

Command mutate_command() {
  // mutate adds only "--explain" to the document sources; QueryMutationArgs::from reads the flag,
  // and query_id gives the explained form its own id.
  Command mutate = document_command("mutate", "Exact Core MutationDocument JSON");
  mutate.arg(Arg::flag("explain"));
  return mutate;
}

// `query mutate --explain` reports the explained mutation; the rest is the dotted path.
std::string query_id(const Matches& query, std::string_view id_so_far) {
  // Example: with id_so_far "branch.query", `run` gives "branch.query." plus command_id of run,
  // and `mutate --explain` gives "branch.query.mutation.explain". A bare `query` has no subcommand
  // and keeps "branch.query".
  std::string id(id_so_far);
  const Matches* sub = query.subcommand();
  if (!sub) return id;
  if (sub->name() == "mutate" && sub->flag("explain")) return id + ".mutation.explain";
  return id + "." + argparse::command_id(*sub);
}

using args::Invocation;
using Output = Result<output::CommandOutput>;

// `run`, `validate` and `explain`: the document on the route of the command's own word.
Output run_document(const Invocation& inv) {
  // The matched word names the command, so `run` yields "branch query run"; one runner serves all
  // three words.
  const std::string command = "branch query " + inv.matches.name();
  return branch_query::send(inv.rt, branch_query::document_interaction(
                                        QueryDocumentArgs::from(inv.matches), command,
                                        inv.stdin_text));
}

}  // namespace

std::optional<input::InputSource> SourceArgs::source() const {
  std::optional<std::string> path;
  // The path is passed on as its native string, since source_from_parts takes text.
  if (file) path = file->native();
  return input::source_from_parts(json, path, from_stdin);
}

QueryStartArgs QueryStartArgs::from(const Matches& m) {
  // value_or(0) applies only when the matches hold no number; the option declares a default and is
  // range-checked by the parser.
  return {m.value("system"), m.values("object"), m.value_u32("max_objects").value_or(0)};
}

QueryPackArgs QueryPackArgs::from(const Matches& m) {
  // "object" is marked required by the parser; "actions" collects every "--action" in the order
  // given.
  return {args::required_value(m, "object"), m.flag("query"), m.values("actions"),
          args::path_value(m, "output_file"), m.value_u32("max_schema_bytes").value_or(0)};
}

QueryDocumentArgs QueryDocumentArgs::from(const Matches& m) {
  return {source_from(m, "document")};
}

QueryMutationArgs QueryMutationArgs::from(const Matches& m) {
  return {source_from(m, "document"), m.flag("explain")};
}

QueryDescriptionArgs QueryDescriptionArgs::from(const Matches& m) {
  return {source_from(m, "request")};
}

QueryConstraintsArgs QueryConstraintsArgs::from(const Matches& m) {
  return {source_from(m, "request"), args::path_value(m, "output_file")};
}

args::Command command() {
  namespace bq = branch_query;
  Command query("query");
  // start, describe and mutate go through send_built with their args type and interaction builder.
  // pack and constraints parse their args first so that output_file can go to bq::save along with
  // the interaction.
  query.subcommand(
      start_command().runs(args::send_built<QueryStartArgs, bq::start_interaction, bq::send>));
  query.subcommand(pack_command().runs([](const Invocation& inv) {
    auto pack = QueryPackArgs::from(inv.matches);
    return bq::save(inv.rt, bq::pack_interaction(pack), pack.output_file);
  }));
  query.subcommand(document_command("run", "Exact Core QueryDocument JSON").runs(run_document));
  query.subcommand(
      document_command("validate", "Exact Core QueryDocument JSON").runs(run_document));
  query.subcommand(
      document_command("explain", "Exact Core QueryDocument JSON").runs(run_document));
  query.subcommand(describe_command().runs(
      args::send_built<QueryDescriptionArgs, bq::describe_interaction, bq::send>));
  // constraints passes stdin_text to its builder because its request may come from standard input;
  // pack builds its request from options alone.
  query.subcommand(constraints_command().runs([](const Invocation& inv) {
    auto constraints = QueryConstraintsArgs::from(inv.matches);
    return bq::save(inv.rt, bq::constraints_interaction(constraints, inv.stdin_text),
                    constraints.output_file);
  }));
  query.subcommand(mutate_command().runs(
      args::send_built<QueryMutationArgs, bq::mutate_interaction, bq::send>));
  // Typed with no subcommand, `query` prints the help topic "query" instead of failing.
  query.runs([](const Invocation&) -> Output { return help::render_topic({"query"}); });
  query.with_id_fn(query_id);
  return query;
}

}  // namespace velmora::branch_query_args
