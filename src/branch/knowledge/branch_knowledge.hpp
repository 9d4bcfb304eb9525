#pragma once

#include <string_view>

#include "branch/knowledge/branch_knowledge_args.hpp"
#include "cli/args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "net/exec_request.hpp"
#include "net/runtime.hpp"

// `branch knowledge`: one Knowledge operation of the session's branch per command, sent as a
// Core Exec interaction on the route "exec" (the session is resolved inside it, after every
// local check). Core's answer is printed as it came, except that a denied or missing
// Knowledge operation gets a hint saying how to find out whether Knowledge is installed.
namespace velmora::branch_knowledge {

// The input of `browse`, also the start of `search`'s: "limit" and "offset" within the first
// 10,000 results ("knowledge_page_invalid"), then "tags", then the trimmed texts
// "category_key", "origin_kind", "audience", "locale", "cursor" ("knowledge_argument_invalid"
// for a blank one).
Result<json::Value> browse_input(const branch_knowledge_args::BranchKnowledgeBrowseArgs& args);
// The browse input, then "query" trimmed and, when given, "fields".
Result<json::Value> search_input(const branch_knowledge_args::BranchKnowledgeSearchArgs& args);

// The body of a write: "knowledge_body_required" without a body option,
// "knowledge_body_invalid" for JSON that is not an object.
Result<json::Value> required_body(const args::JsonBodyArgs& body, const input::StdinText& stdin_text);

// An operation whose input travels wrapped as {"input": X}, once the input passed its checks.
Result<exec_request::ExecRequest> wrapped(std::string_view operation_key, std::string_view lane,
                                          Result<json::Value> input);
// A write that takes its input as it stands (publication, reconciliation).
Result<exec_request::ExecRequest> unwrapped(std::string_view operation_key,
                                            Result<json::Value> input);

// Adds "error"."hint" to a Core answer whose "error"."code" says the Knowledge operation was
// denied, or does not exist under a "knowledge." key; every other output is returned as is.
output::CommandOutput not_installed_hint(output::CommandOutput output);

// Sends one operation built whole, its answer passed through the hint step.
Result<output::CommandOutput> send(runtime::Runtime& rt, Result<exec_request::ExecRequest> request);

}  // namespace velmora::branch_knowledge
