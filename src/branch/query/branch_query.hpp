#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "branch/query/branch_query_args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "net/runtime.hpp"

// `branch query`: one semantic document sent as one Core interaction to the branch (or space)
// that the CLI session selects, on the route and admission lane the built-in route table gives
// the command; Core's answer is printed exactly as it came. The session is resolved inside the
// interaction, after every local check, so a bad document is reported even without one.
namespace velmora::branch_query {

// What one sub-command sends: built whole before anything goes out.
struct Interaction {
  std::string route;
  std::string lane;  // "read" or "write"
  json::Value body;
};

// {"limit", "object", "system"}: the visible object index, narrowed to one system or object.
json::Value start_request(const branch_query_args::QueryStartArgs& args);

// The interaction of each sub-command, after its local checks.

// `start`: the description route; "query_object_limit" for two or more objects.
Result<Interaction> start_interaction(const branch_query_args::QueryStartArgs& args);
// `describe`: the description request read from its source.
Result<Interaction> describe_interaction(const branch_query_args::QueryDescriptionArgs& args,
                                         const input::StdinText& stdin_text);
// `run`, `validate` and `explain`: the QueryDocument on the route of `command` ("branch query
// run").
Result<Interaction> document_interaction(const branch_query_args::QueryDocumentArgs& args,
                                         std::string_view command,
                                         const input::StdinText& stdin_text);
// `mutate`: on the write lane, also when only the plan is asked for with "--explain".
Result<Interaction> mutate_interaction(const branch_query_args::QueryMutationArgs& args,
                                       const input::StdinText& stdin_text);
// `constraints`: the explicit constraint request.
Result<Interaction> constraints_interaction(const branch_query_args::QueryConstraintsArgs& args,
                                            const input::StdinText& stdin_text);
// `pack`: a constraint request built for one object, on the constraints route
// ("query_pack_selection_required" without a selection).
Result<Interaction> pack_interaction(const branch_query_args::QueryPackArgs& args);

// Sends the interaction and passes Core's answer through.
Result<output::CommandOutput> send(runtime::Runtime& rt, Result<Interaction> interaction);

// Sends a constraint request; the pack is saved to `output_file` when one is given, and the
// report of the file printed instead.
Result<output::CommandOutput> save(runtime::Runtime& rt, Result<Interaction> interaction,
                                   const std::optional<std::filesystem::path>& output_file);

}  // namespace velmora::branch_query
