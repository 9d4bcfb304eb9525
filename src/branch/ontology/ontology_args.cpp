/*
 * Declares the "ontology" command group. Each subcommand is bound to a runner that turns its
 * parsed matches into arguments and calls `ontology` or `ontology_generate`. The three entity
 * commands share one builder and differ only by the projection fixed as a template argument.
 * `prepare` and `aggregate` share `run_body`, and `predicate` extends the body command with a
 * route and a terminal. The public `*_from` readers are what the runners use, so renaming an
 * option means changing the id read there as well.
 */
#include "branch/ontology/ontology_args.hpp"

#include <charconv>

#include "cli/invocation.hpp"
#include "core/input.hpp"

namespace velmora::ontology_args {

namespace {

using args::Arg;
using args::Command;
using args::Invocation;
using args::ValueParser;
using Output = Result<output::CommandOutput>;

// A number the parser has already checked against the option's range.
template <class T>
T number(const args::Matches& matches, std::string_view id) {
  T out{};
  // A missing value reads as "0", and the result of `from_chars` is not checked, so text it cannot
  // read also leaves 0.
  std::string text = matches.value(id).value_or("0");
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

// The projection is fixed at compile time, so each entity subcommand gets its own runner with the
// same signature.
template <ontology::Projection kProjection>
Output run_entity(const Invocation& inv) {
  return ontology::execute(inv.rt, ontology::request(ontology::EntityQuery{
                                       kProjection, entity_from(inv.matches)}));
}

Output run_paths(const Invocation& inv) {
  return ontology::execute(inv.rt, ontology::request(paths_from(inv.matches)));
}

// `prepare` and `aggregate`: the body on the route of the command's own word.
Output run_body(const Invocation& inv) {
  // The command text is built from the subcommand's own name. For example, "branch ontology
  // aggregate" is the key `execute` looks up in the route table.
  return ontology::execute(inv.rt, "branch ontology " + inv.matches.name(),
                           args::JsonBodyArgs::from(inv.matches), inv.stdin_text);
}

Output run_predicate(const Invocation& inv) {
  // The predicate document, or its error, is rendered as JSON output; nothing is sent to Core.
  return args::json_output(ontology::predicate(predicate_from(inv.matches), inv.stdin_text));
}

Output run_generate(const Invocation& inv) {
  return ontology_generate::execute(inv.rt, generate_from(inv.matches));
}

Output run_group(const Invocation&) { return ontology::group_page(); }

Command entity_command(std::string name, args::Runner runner) {
  Command command(std::move(name));
  command.arg(Arg::positional("ENTITY").is_required().with_help(
      "Exact qualified ontology key, or an unambiguous alias"));
  command.arg(Arg::option("known", "KNOWN")
                  .with_help("Return unchanged metadata only if this caller-visible fingerprint "
                             "matches"));
  return std::move(command.runs(runner));
}

Command paths_command() {
  Command command("paths");
  command.arg(Arg::positional("FROM").is_required());
  command.arg(Arg::positional("TO").is_required());
  // These defaults match the ones in `PathsArgs`, 4 hops and 5 paths.
  command.arg(Arg::option("max-hops", "MAX_HOPS").with_parser(ValueParser::u32()).with_default("4"));
  command.arg(Arg::option("limit", "LIMIT").with_parser(ValueParser::u32()).with_default("5"));
  return std::move(command.runs(run_paths));
}

Command body_command(std::string name, args::Runner runner) {
  Command command(std::move(name));
  args::JsonBodyArgs::add_to(command);
  return std::move(command.runs(runner));
}

Command predicate_command() {
  // Reuses the body options and adds the route index, which defaults to the first path, and the
  // optional terminal predicate.
  Command command = body_command("predicate", run_predicate);
  command.arg(Arg::option("route", "ROUTE").with_parser(ValueParser::u64()).with_default("0"));
  command.arg(Arg::option("terminal-json", "TERMINAL_JSON"));
  return command;
}

// The entries are shown in the module's comment line, which a line break would end.
std::optional<std::string> control_free(std::string_view text) {
  // Returning a message rejects the value, and `nullopt` accepts it.
  if (input::has_control(text)) return "contains control characters";
  return std::nullopt;
}

Command generate_command() {
  Command command("generate");
  command.arg(Arg::option("entry", "ENTRY")
                  .is_required()
                  .with_parser(ValueParser::custom(control_free))
                  .with_help("The branch Auth access entry the application reads through"));
  command.arg(Arg::option("write-entry", "WRITE_ENTRY")
                  .with_parser(ValueParser::custom(control_free))
                  .with_help("The branch Auth access entry the application writes through: an "
                             "ontology entry with action write, used for the methods that run "
                             "in the write lane"));
  command.arg(Arg::option("out", "OUT")
                  .is_required()
                  .with_parser(ValueParser::path())
                  .with_help("The TypeScript module to write, for example src/velmora.generated.ts"));
  command.arg(Arg::flag("check").with_help(
      "Compare the existing module with the live branch and report what changed, without "
      "writing"));
  command.arg(Arg::flag("strict").with_help("With --check, exit non-zero when anything changed"));
  return std::move(command.runs(run_generate));
}

}  // namespace

ontology::EntityArgs entity_from(const args::Matches& matches) {
  // An absent "known" stays empty, which the request sends as null.
  return {args::required_value(matches, "entity"), matches.value("known")};
}

ontology::PathsArgs paths_from(const args::Matches& matches) {
  return {args::required_value(matches, "from"), args::required_value(matches, "to"),
          number<std::uint32_t>(matches, "max_hops"), number<std::uint32_t>(matches, "limit")};
}

ontology::PredicateArgs predicate_from(const args::Matches& matches) {
  return {args::JsonBodyArgs::from(matches), number<std::uint64_t>(matches, "route"),
          matches.value("terminal_json")};
}

ontology_generate::GenerateArgs generate_from(const args::Matches& matches) {
  return {args::required_value(matches, "entry"), matches.value("write_entry"),
          args::path_value(matches, "out").value_or(std::filesystem::path()),
          matches.flag("check"), matches.flag("strict")};
}

args::Command command() {
  // Typed alone, the group prints its help page through `run_group`.
  Command group("ontology");
  group.subcommand(entity_command("facets", run_entity<ontology::Projection::kFacets>));
  group.subcommand(
      entity_command("relationships", run_entity<ontology::Projection::kRelationships>));
  group.subcommand(entity_command("traversals", run_entity<ontology::Projection::kTraversals>));
  group.subcommand(paths_command());
  group.subcommand(body_command("prepare", run_body));
  group.subcommand(body_command("aggregate", run_body));
  group.subcommand(predicate_command());
  group.subcommand(generate_command());
  return std::move(group.runs(run_group));
}

}  // namespace velmora::ontology_args
