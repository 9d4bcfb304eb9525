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
// passed through; a group typed alone prints the help page "knowledge". The graph is
// platform-level state: no command resolves a CLI session, and every check of the input is
// made before the request road signs in or sends anything.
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

// ----- the request of each command, built whole -----
//
// A key that is a path segment must not be empty ("knowledge_key_invalid"): an empty segment
// would address another resource than the one named. A write checks its keys first, then
// reads its body.

using Request = Result<platform_request::PlatformRequest>;
template <class Keys>
using Write = knowledge_args::Write<Keys>;

Request types_request(const knowledge_args::NoKeys&);
Request search_request(const knowledge_args::KnowledgeSearchArgs& args);
Request show_request(const knowledge_args::EntityKey& args);
Request relationships_request(const knowledge_args::EntityKey& args);
Request traverse_request(const knowledge_args::TraverseArgs& args);
Request entity_create_request(const Write<knowledge_args::NoKeys>& args,
                              const input::StdinText& stdin_text);
Request entity_update_request(const Write<knowledge_args::EntityKey>& args,
                              const input::StdinText& stdin_text);
Request entity_upsert_request(const Write<knowledge_args::EntityKey>& args,
                              const input::StdinText& stdin_text);
Request content_upsert_request(const Write<knowledge_args::ContentKeys>& args,
                               const input::StdinText& stdin_text);
Request content_delete_request(const knowledge_args::ContentKeys& args);
Request relationship_create_request(const Write<knowledge_args::NoKeys>& args,
                                    const input::StdinText& stdin_text);
Request relationship_delete_request(const knowledge_args::RelationshipKey& args);
Request source_anchor_upsert_request(const Write<knowledge_args::SourceAnchorKeys>& args,
                                     const input::StdinText& stdin_text);
Request source_anchor_delete_request(const knowledge_args::SourceAnchorKeys& args);

// Sends a built request and passes its answer through, or returns the error of building it.
Result<output::CommandOutput> send(request_context::RequestContext& context, Request request);

}  // namespace velmora::knowledge
