#pragma once

#include "branch/query/branch_query_args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"

// The JSON documents of `branch query`, each one object read from the command line and passed
// to Core untouched: the client never looks inside them. A missing document names the options
// that give it; a document that is JSON but not an object is refused by its own code.
namespace velmora::query_input {

// The QueryDocument of `run`, `validate` and `explain`.
Result<json::Value> document(const branch_query_args::QueryDocumentArgs& args,
                             const input::StdinText& stdin_text);
// The MutationDocument of `mutate`.
Result<json::Value> mutation_document(const branch_query_args::QueryMutationArgs& args,
                                      const input::StdinText& stdin_text);
// The description request of `describe`.
Result<json::Value> description_request(const branch_query_args::QueryDescriptionArgs& args,
                                        const input::StdinText& stdin_text);
// The explicit constraint request of `constraints`.
Result<json::Value> constraints_request(const branch_query_args::QueryConstraintsArgs& args,
                                        const input::StdinText& stdin_text);

}  // namespace velmora::query_input
