#pragma once

#include <string>

#include "branch_query/branch_query_args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "core/runtime.hpp"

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

// The interaction of a sub-command, after its local checks ("query_object_limit" for two or
// more objects, "query_pack_selection_required", and the document readers' errors).
Result<Interaction> interaction(const branch_query_args::QueryCommand& command,
                                const input::StdinText& stdin_text);

// Runs `branch query ...`: the help page "query" when bare, else one interaction whose answer
// is passed through (or, for a pack saved with "--output-file", the report of the file).
Result<output::CommandOutput> execute(runtime::Runtime& rt, const branch_query_args::QueryArgs& args,
                                      const input::StdinText& stdin_text);

}  // namespace velmora::branch_query
