#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "knowledge/knowledge_args.hpp"
#include "net/platform_request.hpp"
#include "net/request_context.hpp"

// `knowledge`: one platform request below "/api/platform/knowledge" per command, its answer
// passed through. The graph is platform-level state: no command resolves a CLI session, and
// every check of the input is made before the request road signs in or sends anything.
namespace velmora::knowledge {

// ----- paths (every segment escaped) -----

std::string types_path();
std::string search_path();
std::string entities_path();
std::string entity_path(std::string_view entity_key);
std::string relationships_path(std::string_view entity_key);
std::string traverse_path(std::string_view entity_key);
std::string content_path(std::string_view entity_key, std::string_view audience,
                         std::string_view content_key);
std::string source_anchor_path(std::string_view entity_key, std::string_view anchor_key);
std::string relationships_root_path();
std::string relationship_delete_path(std::string_view relationship_id);

// ----- inputs -----

// The search filters, trimmed, under "audience", "limit", "q", "tag", "type", "visibility";
// none when no filter is given. A blank filter is "knowledge_filter_invalid", a limit outside
// 1 to 100 "knowledge_limit_invalid", the first failure in the options' order winning.
Result<std::optional<json::Value>> search_query(const knowledge_args::KnowledgeSearchArgs& args);

// {"depth": depth}, unbounded.
json::Value traverse_query(std::uint32_t depth);

// The JSON object body of a write: "knowledge_body_required" without a body option,
// "knowledge_body_invalid" for JSON that is not an object.
Result<json::Value> required_body(const args::JsonBodyArgs& body, const input::StdinText& stdin_text);

// The request of a command, built whole; none for a group typed alone. A key that is a path
// segment must not be empty ("knowledge_key_invalid"): an empty segment would address another
// resource than the one named.
Result<std::optional<platform_request::PlatformRequest>> request_for(
    const knowledge_args::KnowledgeArgs& args, const input::StdinText& stdin_text);

// Runs `knowledge ...`: the help page "knowledge" for a group typed alone, else the one
// request whose answer is passed through.
Result<output::CommandOutput> execute(request_context::RequestContext& context,
                                      const knowledge_args::KnowledgeArgs& args,
                                      const input::StdinText& stdin_text);

}  // namespace velmora::knowledge
