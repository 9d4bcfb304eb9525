/*
 * Declares the `query` argument tree and reads a parsed line back into QueryArgs. Each sub-command
 * has its own builder. The document, request and mutation sub-commands share add_source, which
 * offers three mutually exclusive ways to give JSON, and source_from reads those back by the same
 * stem. QueryArgs::from maps the sub-command word through kSubs and group_from into the matching
 * alternative of QueryCommand::args. query_id shapes the command id, and run hands the result to
 * branch_query::execute.
 */
#include "branch_query/branch_query_args.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "branch_query/branch_query.hpp"
#include "cli/invocation.hpp"

namespace velmora::branch_query_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::ValueParser;

// The words must equal the names the builders give. A word absent here makes QueryArgs::from
// return an empty QueryArgs, which execute answers with help.
constexpr std::array<std::pair<std::string_view, QuerySub>, 8> kSubs = {{
    {"start", QuerySub::kStart},
    {"pack", QuerySub::kPack},
    {"run", QuerySub::kRun},
    {"validate", QuerySub::kValidate},
    {"explain", QuerySub::kExplain},
    {"describe", QuerySub::kDescribe},
    {"constraints", QuerySub::kConstraints},
    {"mutate", QuerySub::kMutate},
}};

// "--<stem>-json", "--<stem>-file" and "--<stem>-stdin", each excluding the other two.
void add_source(Command& command, const std::string& stem, std::optional<std::string> json_help) {
  std::string upper;
  // The conversion holds for lowercase ASCII letters only. For example, "request" gives
  // REQUEST_JSON, REQUEST_FILE and REQUEST_STDIN.
  for (char c : stem) upper += static_cast<char>(c - 'a' + 'A');
  // These are the ids id_from_name derives from the option words ("request-json" is stored as
  // "request_json"). The conflict lists name ids.
  const std::string json_id = stem + "_json";
  const std::string file_id = stem + "_file";
  const std::string stdin_id = stem + "_stdin";
  Arg json = Arg::option(stem + "-json", upper + "_JSON").conflicts({file_id, stdin_id});
  if (json_help) json.with_help(std::move(*json_help));
  command.arg(std::move(json));
  command.arg(Arg::option(stem + "-file", upper + "_FILE")
                  .with_parser(ValueParser::path())
                  .conflicts({json_id, stdin_id}));
  // The stdin-use mark is what argparse::requests_stdin checks, and it counts only while the flag
  // is set.
  command.arg(Arg::flag(stem + "-stdin")
                  .conflicts({json_id, file_id})
                  .reads_stdin(args::StdinUse::kWhenSet));
}

SourceArgs source_from(const Matches& m, const std::string& stem) {
  // Reads back the three ids add_source declared for the same stem. The flag reads false when
  // absent.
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
  // Values 1 through 100 are accepted. Outside that range, check_value refuses the value at parse
  // time and names the range.
  start.arg(Arg::option("max-objects", "MAX_OBJECTS")
                .with_parser(ValueParser::unsigned_range(1, 100))
                .with_default(std::to_string(kDefaultMaxObjects)));
  return start;
}

Command pack_command() {
  Command pack("pack");
  pack.arg(Arg::option("object", "OBJECT").is_required());
  // Either the query flag or one or more --action values may be given, never both. Both sides name
  // "actions", the action option's id.
  pack.arg(Arg::flag("query").conflicts({"actions"}));
  pack.arg(Arg::option("action", "ACTION").with_id("actions").repeatable().conflicts({"query"}));
  pack.arg(output_file().with_help("Write the returned standalone pack to a new path"));
  pack.arg(Arg::option("max-schema-bytes", "MAX_SCHEMA_BYTES")
               .with_parser(ValueParser::unsigned_range(1, 4194304))
               .with_default(std::to_string(kDefaultMaxSchemaBytes)));
  return pack;
}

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
  Command mutate = document_command("mutate", "Exact Core MutationDocument JSON");
  mutate.arg(Arg::flag("explain"));
  return mutate;
}

std::uint32_t u32_value(const Matches& m, std::string_view id) {
  return static_cast<std::uint32_t>(m.value_u64(id).value_or(0));  // defaults keep it present
}

// Builds the alternative for one sub-command. run, validate and explain all fall to the default
// and share QueryDocumentArgs. Each id read here is one that the matching builder declares.
decltype(QueryCommand::args) group_from(QuerySub sub, const Matches& m) {
  switch (sub) {
    case QuerySub::kStart:
      // "max-objects" is read as "max_objects", and the default keeps the value present.
      return QueryStartArgs{m.value("system"), m.values("object"), u32_value(m, "max_objects")};
    case QuerySub::kPack:
      return QueryPackArgs{args::required_value(m, "object"), m.flag("query"), m.values("actions"),
                           args::path_value(m, "output_file"), u32_value(m, "max_schema_bytes")};
    case QuerySub::kDescribe:
      return QueryDescriptionArgs{source_from(m, "request")};
    case QuerySub::kConstraints:
      return QueryConstraintsArgs{source_from(m, "request"), args::path_value(m, "output_file")};
    case QuerySub::kMutate:
      return QueryMutationArgs{source_from(m, "document"), m.flag("explain")};
    default:
      return QueryDocumentArgs{source_from(m, "document")};
  }
}

// `query mutate --explain` reports the explained mutation; the rest is the dotted path.
std::string query_id(const Matches& query, std::string_view id_so_far) {
  std::string id(id_so_far);
  const Matches* sub = query.subcommand();
  if (!sub) return id;
  if (sub->name() == "mutate" && sub->flag("explain")) return id + ".mutation.explain";
  return id + "." + argparse::command_id(*sub);
}

// Every command of the tree, the bare group included, reads the line from the `query` word.
Result<output::CommandOutput> run(const args::Invocation& inv) {
  for (const argparse::Matches* m : inv.path)
    if (m->name() == "query") return branch_query::execute(inv.rt, QueryArgs::from(*m), inv.stdin_text);
  return fail(CliError::not_implemented(inv.command_id));  // the tree always holds `query`
}

}  // namespace

// A file path is passed on as its native string. input::source_from_parts decides which part
// applies, including when none is given.
std::optional<input::InputSource> SourceArgs::source() const {
  std::optional<std::string> path;
  if (file) path = file->native();
  return input::source_from_parts(json, path, from_stdin);
}

QueryArgs QueryArgs::from(const Matches& query) {
  const Matches* sub = query.subcommand();
  // With no sub-command the command stays empty, which branch_query::execute answers with the help
  // page.
  if (!sub) return {};
  for (auto [word, kind] : kSubs)
    if (sub->name() == word) return {QueryCommand{kind, group_from(kind, *sub)}};
  return {};  // the parser only matches the words above
}

args::Command command() {
  Command query("query");
  query.subcommand(start_command());
  query.subcommand(pack_command());
  query.subcommand(document_command("run", "Exact Core QueryDocument JSON"));
  query.subcommand(document_command("validate", "Exact Core QueryDocument JSON"));
  query.subcommand(document_command("explain", "Exact Core QueryDocument JSON"));
  query.subcommand(describe_command());
  query.subcommand(constraints_command());
  query.subcommand(mutate_command());
  args::runs_everywhere(query, run);
  // argparse::command_id hands the id built so far to query_id on reaching this level, and
  // query_id decides the rest.
  query.with_id_fn(query_id);
  return query;
}

}  // namespace velmora::branch_query_args
