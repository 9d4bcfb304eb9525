/*
 * Turns a parsed `branch query` sub-command into one Interaction (route, admission lane and JSON
 * body) and sends it. interaction() runs each sub-command's local checks and body readers,
 * building the route from the command words and an optional flag through core_routes. execute()
 * then does one of three things: it shows the help topic, sends the body through core_transport,
 * or, for pack and constraints, hands the body and the output file to
 * query_constraints::execute_value. A reader error stops the run before anything is sent.
 */
#include "branch_query/branch_query.hpp"

#include <optional>
#include <string_view>

#include "branch_query/query_constraints.hpp"
#include "branch_query/query_input.hpp"
#include "help/help.hpp"
#include "net/core_routes.hpp"
#include "net/core_transport.hpp"

namespace velmora::branch_query {

namespace {

using branch_query_args::QueryCommand;
using branch_query_args::QuerySub;

// The optional flag goes to core_routes::command together with the command words, so the flag
// takes part in choosing the route.
Interaction on_row(std::string_view command, std::optional<std::string_view> flag,
                   std::string_view lane, json::Value body) {
  return {std::string(core_routes::command(command, flag)), std::string(lane), std::move(body)};
}

// A reader's error is forwarded unchanged. The lane defaults to "read", and in interaction() only
// mutate passes "write".
Result<Interaction> with_body(Result<json::Value> body, std::string_view command,
                              std::string_view lane = "read",
                              std::optional<std::string_view> flag = std::nullopt) {
  if (!body) return fail(std::move(body.error()));
  return on_row(command, flag, lane, std::move(*body));
}

}  // namespace

json::Value start_request(const branch_query_args::QueryStartArgs& args) {
  // "limit" is always sent, while "object" and "system" are sent only when given. On the
  // interaction() path, two or more objects are refused first, so front() is the only object.
  json::Object body{{"limit", args.max_objects}};
  if (!args.objects.empty()) body.emplace("object", args.objects.front());
  if (args.system) body.emplace("system", *args.system);
  return json::Value(std::move(body));
}

Result<Interaction> interaction(const QueryCommand& command, const input::StdinText& stdin_text) {
  using namespace branch_query_args;
  switch (command.sub) {
    case QuerySub::kStart: {
      const auto& start = std::get<QueryStartArgs>(command.args);
      if (start.objects.size() > 1)
        return fail(CliError("query_object_limit", "Describe one object at a time", 400,
                             ExitKind::kUsage));
      // `start` sends its body on the same route as `describe`.
      return on_row("branch query describe", std::nullopt, "read", start_request(start));
    }
    case QuerySub::kDescribe:
      return with_body(query_input::description_request(std::get<QueryDescriptionArgs>(command.args),
                                                         stdin_text),
                       "branch query describe");
    case QuerySub::kRun:
      return with_body(query_input::document(std::get<QueryDocumentArgs>(command.args), stdin_text),
                       "branch query run");
    case QuerySub::kValidate:
      return with_body(query_input::document(std::get<QueryDocumentArgs>(command.args), stdin_text),
                       "branch query validate");
    case QuerySub::kExplain:
      return with_body(query_input::document(std::get<QueryDocumentArgs>(command.args), stdin_text),
                       "branch query explain");
    case QuerySub::kMutate: {
      const auto& mutate = std::get<QueryMutationArgs>(command.args);
      // The plan of a mutation is asked for on the write lane too.
      std::optional<std::string_view> flag;
      if (mutate.explain) flag = "--explain";
      return with_body(query_input::mutation_document(mutate, stdin_text), "branch query mutate",
                       "write", flag);
    }
    case QuerySub::kConstraints:
      return with_body(query_input::constraints_request(
                           std::get<QueryConstraintsArgs>(command.args), stdin_text),
                       "branch query constraints");
    case QuerySub::kPack:
      // A pack is a constraint request built for one object, on the same route.
      return with_body(query_constraints::pack_request(std::get<QueryPackArgs>(command.args)),
                       "branch query constraints");
  }
  return fail(CliError::not_implemented("branch.query"));  // every sub-command is handled above
}

Result<output::CommandOutput> execute(runtime::Runtime& rt, const branch_query_args::QueryArgs& args,
                                      const input::StdinText& stdin_text) {
  // A bare `query` with no sub-command renders the "query" help page and sends nothing.
  if (!args.command) return help::render_topic({"query"});
  auto planned = interaction(*args.command, stdin_text);
  if (!planned) return fail(std::move(planned.error()));

  const auto& sub_args = args.command->args;
  // Pack and constraints bodies go to query_constraints::execute_value along with their output
  // file. Every other sub-command goes to core_transport with the planned route and lane.
  if (const auto* pack = std::get_if<branch_query_args::QueryPackArgs>(&sub_args))
    return query_constraints::execute_value(rt, planned->body, pack->output_file);
  if (const auto* constraints = std::get_if<branch_query_args::QueryConstraintsArgs>(&sub_args))
    return query_constraints::execute_value(rt, planned->body, constraints->output_file);
  return core_transport::execute(rt, planned->route, planned->lane, planned->body);
}

}  // namespace velmora::branch_query
