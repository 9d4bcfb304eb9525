/*
 * Builds each `branch query` sub-command's `Interaction` (route, lane and body) from its parsed
 * arguments, then `send` or `save` carries it out. Bodies come from the query input and constraint
 * builders, and any error from them passes through `with_body` unchanged, so nothing is sent.
 * Routes come from the route table, keyed by command name and an optional flag. The lane defaults
 * to "read"; `mutate` is the only sub-command here that uses "write".
 */
#include "branch/query/branch_query.hpp"

#include <optional>
#include <string_view>

#include "branch/query/query_constraints.hpp"
#include "branch/query/query_input.hpp"
#include "net/core_routes.hpp"
#include "net/core_transport.hpp"

namespace velmora::branch_query {

namespace {

Interaction on_row(std::string_view command, std::optional<std::string_view> flag,
                   std::string_view lane, json::Value body) {
  return {std::string(core_routes::command(command, flag)), std::string(lane), std::move(body)};
}

// Defaults give the read lane and the unflagged route, which is what every sub-command except
// `mutate` uses.
Result<Interaction> with_body(Result<json::Value> body, std::string_view command,
                              std::string_view lane = "read",
                              std::optional<std::string_view> flag = std::nullopt) {
  if (!body) return fail(std::move(body.error()));
  return on_row(command, flag, lane, std::move(*body));
}

}  // namespace

json::Value start_request(const branch_query_args::QueryStartArgs& args) {
  // "limit" is always sent; only the first object is used, which is why `start_interaction`
  // refuses longer lists before building the body.
  json::Object body{{"limit", args.max_objects}};
  if (!args.objects.empty()) body.emplace("object", args.objects.front());
  if (args.system) body.emplace("system", *args.system);
  return json::Value(std::move(body));
}

Result<Interaction> start_interaction(const branch_query_args::QueryStartArgs& args) {
  if (args.objects.size() > 1)
    return fail(CliError("query_object_limit", "Describe one object at a time", 400,
                         ExitKind::kUsage));
  // `start` has no route of its own and goes out on the `describe` route.
  return on_row("branch query describe", std::nullopt, "read", start_request(args));
}

Result<Interaction> describe_interaction(const branch_query_args::QueryDescriptionArgs& args,
                                         const input::StdinText& stdin_text) {
  return with_body(query_input::description_request(args, stdin_text), "branch query describe");
}

Result<Interaction> document_interaction(const branch_query_args::QueryDocumentArgs& args,
                                         std::string_view command,
                                         const input::StdinText& stdin_text) {
  return with_body(query_input::document(args, stdin_text), command);
}

Result<Interaction> mutate_interaction(const branch_query_args::QueryMutationArgs& args,
                                       const input::StdinText& stdin_text) {
  // The plan of a mutation is asked for on the write lane too.
  std::optional<std::string_view> flag;
  if (args.explain) flag = "--explain";
  return with_body(query_input::mutation_document(args, stdin_text), "branch query mutate",
                   "write", flag);
}

Result<Interaction> constraints_interaction(const branch_query_args::QueryConstraintsArgs& args,
                                            const input::StdinText& stdin_text) {
  return with_body(query_input::constraints_request(args, stdin_text),
                   "branch query constraints");
}

Result<Interaction> pack_interaction(const branch_query_args::QueryPackArgs& args) {
  // `pack` goes out on the same route as `constraints`.
  return with_body(query_constraints::pack_request(args), "branch query constraints");
}

Result<output::CommandOutput> send(runtime::Runtime& rt, Result<Interaction> interaction) {
  // A building error is returned before any transport call, so a bad document is reported without
  // contacting Core.
  if (!interaction) return fail(std::move(interaction.error()));
  return core_transport::execute(rt, interaction->route, interaction->lane, interaction->body);
}

Result<output::CommandOutput> save(runtime::Runtime& rt, Result<Interaction> interaction,
                                   const std::optional<std::filesystem::path>& output_file) {
  if (!interaction) return fail(std::move(interaction.error()));
  // Only the body is used here; the interaction's route and lane are not passed on.
  return query_constraints::execute_value(rt, interaction->body, output_file);
}

}  // namespace velmora::branch_query
