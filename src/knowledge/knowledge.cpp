/*
 * Builds the platform requests behind the knowledge commands. The path helpers join fixed words
 * and escaped keys into platform paths. The `*_request` functions first reject empty keys, then
 * attach a query or a JSON body read from the options or stdin. Each one returns a `Request` that
 * either holds a `PlatformRequest` or the error that stopped it. `send` passes that error through
 * unchanged, or runs the request through `platform_request::execute`.
 */
#include "knowledge/knowledge.hpp"

#include <utility>

#include "net/transport.hpp"

namespace velmora::knowledge {

namespace {

using http::Method;
using platform_request::PlatformRequest;

// `rest` is appended raw, so callers must escape every key they put into it themselves, as
// `content_path` and `source_anchor_path` do.
std::string entity_suffix(std::string_view entity_key, std::string_view rest) {
  return entity_path(entity_key) + std::string(rest);
}

// The error names the empty field in its details so the user can see which key was blank.
CliError empty_key(std::string_view field) {
  return CliError("knowledge_key_invalid", "Knowledge key must not be empty", 400, ExitKind::kUsage)
      .with_detail("field", std::string(field))
      .with_detail("reason", "must not be empty");
}

// The keys that name the one resource a command reads or changes, in the order they are typed.
Result<void> keys_present(std::initializer_list<std::pair<std::string_view, std::string_view>> keys) {
  // Keys are checked in the listed order and only the first empty one is reported: content keys
  // with an empty audience and an empty content key report "audience".
  for (auto [field, value] : keys)
    if (value.empty()) return fail(empty_key(field));
  return {};
}

// Reads and deletes carry no body; the query stays absent unless a caller passes one.
PlatformRequest without_body(Method method, std::string path,
                             std::optional<json::Value> query = std::nullopt) {
  return {method, std::move(path), std::move(query), std::nullopt};
}

Request with_body(Method method, std::string path, const args::JsonBodyArgs& options,
                  const input::StdinText& stdin_text) {
  // A missing or non-object body fails the request here, before any path is sent.
  auto body = required_body(options, stdin_text);
  if (!body) return fail(std::move(body.error()));
  return PlatformRequest{method, std::move(path), std::nullopt, std::move(*body)};
}

Result<void> entity_named(const knowledge_args::EntityKey& keys) {
  return keys_present({{"entity_key", keys.entity_key}});
}

Result<void> content_named(const knowledge_args::ContentKeys& keys) {
  return keys_present({{"entity_key", keys.entity_key},
                       {"audience", keys.audience},
                       {"content_key", keys.content_key}});
}

Result<void> anchor_named(const knowledge_args::SourceAnchorKeys& keys) {
  return keys_present({{"entity_key", keys.entity_key}, {"anchor_key", keys.anchor_key}});
}

std::string content_path_of(const knowledge_args::ContentKeys& keys) {
  return content_path(keys.entity_key, keys.audience, keys.content_key);
}

std::string anchor_path_of(const knowledge_args::SourceAnchorKeys& keys) {
  return source_anchor_path(keys.entity_key, keys.anchor_key);
}

}  // namespace

// The fixed collection paths are built by the same segment joiner as the keyed ones.
std::string types_path() { return transport::platform_path({"platform", "knowledge", "types"}); }
std::string search_path() { return transport::platform_path({"platform", "knowledge", "search"}); }
std::string entities_path() { return transport::platform_path({"platform", "knowledge", "entities"}); }

std::string entity_path(std::string_view entity_key) {
  return transport::platform_path({"platform", "knowledge", "entities", entity_key});
}

std::string relationships_path(std::string_view entity_key) {
  return entity_suffix(entity_key, "/relationships");
}

std::string traverse_path(std::string_view entity_key) { return entity_suffix(entity_key, "/traverse"); }

std::string content_path(std::string_view entity_key, std::string_view audience,
                         std::string_view content_key) {
  // For entity "e1", audience "public" and content key "intro", the result is e1's entity path
  // followed by "/contents/public/intro", with each key escaped as one segment.
  return entity_suffix(entity_key, "/contents/" + transport::path_segment(audience) + "/" +
                                       transport::path_segment(content_key));
}

std::string source_anchor_path(std::string_view entity_key, std::string_view anchor_key) {
  return entity_suffix(entity_key, "/source-anchors/" + transport::path_segment(anchor_key));
}

std::string relationships_root_path() {
  return transport::platform_path({"platform", "knowledge", "relationships"});
}

std::string relationship_delete_path(std::string_view relationship_id) {
  // Relationships are deleted by id under the root relationships path, not under an entity.
  return relationships_root_path() + "/" + transport::path_segment(relationship_id);
}

// Filters are checked in table order before the limit, so a bad filter is reported even when the
// limit is also out of range. The limit must lie between 1 and 100.
Result<std::optional<json::Value>> search_query(const knowledge_args::KnowledgeSearchArgs& args) {
  constexpr std::string_view kFilterCode = "knowledge_filter_invalid";
  constexpr std::string_view kFilterMessage = "Knowledge filter is invalid";
  json::Value query = json::Value::object();
  // The table holds pointers to the argument fields, so each optional is read in place rather than
  // copied.
  const std::pair<const char*, const std::optional<std::string>*> filters[] = {
      {"q", &args.query},          {"type", &args.type_key},         {"tag", &args.tag},
      {"visibility", &args.visibility}, {"audience", &args.audience},
  };
  for (const auto& [key, value] : filters)
    if (auto ok = input::push_optional_text(query, kFilterCode, kFilterMessage, key, *value); !ok)
      return fail(std::move(ok.error()));
  if (auto ok = input::push_limit(query, args.limit, 1, 100, "knowledge_limit_invalid",
                                  "Knowledge search limit is invalid", "must be between 1 and 100");
      !ok)
    return fail(std::move(ok.error()));
  // When no filter and no limit were set, the request carries no query at all rather than an empty
  // object.
  if (query.size() == 0) return std::optional<json::Value>();
  return std::optional<json::Value>(std::move(query));
}

// The depth is always sent, including zero, since it is a plain unsigned value with no absent
// state.
json::Value traverse_query(std::uint32_t depth) { return json::Value(json::Object{{"depth", depth}}); }

// The same codes serve every knowledge write: one for a missing body and one for a body that is
// not a JSON object.
Result<json::Value> required_body(const args::JsonBodyArgs& body, const input::StdinText& stdin_text) {
  return input::parse_required_object(body.source(), stdin_text, "knowledge_body_required",
                                      "Knowledge writes require a JSON object body",
                                      "knowledge_body_invalid",
                                      "Knowledge write body must be a JSON object");
}

Request types_request(const knowledge_args::NoKeys&) { return without_body(Method::kGet, types_path()); }

Request search_request(const knowledge_args::KnowledgeSearchArgs& args) {
  auto query = search_query(args);
  if (!query) return fail(std::move(query.error()));
  return without_body(Method::kGet, search_path(), std::move(*query));
}

Request show_request(const knowledge_args::EntityKey& args) {
  if (auto named = entity_named(args); !named) return fail(std::move(named.error()));
  return without_body(Method::kGet, entity_path(args.entity_key));
}

Request relationships_request(const knowledge_args::EntityKey& args) {
  if (auto named = entity_named(args); !named) return fail(std::move(named.error()));
  return without_body(Method::kGet, relationships_path(args.entity_key));
}

// The check is done inline here, because traverse arguments carry the entity key directly rather
// than an `EntityKey`.
Request traverse_request(const knowledge_args::TraverseArgs& args) {
  if (auto named = keys_present({{"entity_key", args.entity_key}}); !named)
    return fail(std::move(named.error()));
  return without_body(Method::kGet, traverse_path(args.entity_key), traverse_query(args.depth));
}

Request entity_create_request(const Write<knowledge_args::NoKeys>& args,
                              const input::StdinText& stdin_text) {
  // Creation names no existing resource, so there are no keys to check before the body is read.
  return with_body(Method::kPost, entities_path(), args.body, stdin_text);
}

Request entity_update_request(const Write<knowledge_args::EntityKey>& args,
                              const input::StdinText& stdin_text) {
  // The key check comes before the body is read, so an empty key fails without consuming stdin.
  if (auto named = entity_named(args.keys); !named) return fail(std::move(named.error()));
  return with_body(Method::kPatch, entity_path(args.keys.entity_key), args.body, stdin_text);
}

Request entity_upsert_request(const Write<knowledge_args::EntityKey>& args,
                              const input::StdinText& stdin_text) {
  if (auto named = entity_named(args.keys); !named) return fail(std::move(named.error()));
  // Upsert uses PUT on the same path where update uses PATCH; only the method differs.
  return with_body(Method::kPut, entity_path(args.keys.entity_key), args.body, stdin_text);
}

Request content_upsert_request(const Write<knowledge_args::ContentKeys>& args,
                               const input::StdinText& stdin_text) {
  if (auto named = content_named(args.keys); !named) return fail(std::move(named.error()));
  return with_body(Method::kPut, content_path_of(args.keys), args.body, stdin_text);
}

Request content_delete_request(const knowledge_args::ContentKeys& args) {
  if (auto named = content_named(args); !named) return fail(std::move(named.error()));
  return without_body(Method::kDelete, content_path_of(args));
}

Request relationship_create_request(const Write<knowledge_args::NoKeys>& args,
                                    const input::StdinText& stdin_text) {
  return with_body(Method::kPost, relationships_root_path(), args.body, stdin_text);
}

Request relationship_delete_request(const knowledge_args::RelationshipKey& args) {
  if (auto named = keys_present({{"relationship_id", args.relationship_id}}); !named)
    return fail(std::move(named.error()));
  return without_body(Method::kDelete, relationship_delete_path(args.relationship_id));
}

Request source_anchor_upsert_request(const Write<knowledge_args::SourceAnchorKeys>& args,
                                     const input::StdinText& stdin_text) {
  if (auto named = anchor_named(args.keys); !named) return fail(std::move(named.error()));
  return with_body(Method::kPut, anchor_path_of(args.keys), args.body, stdin_text);
}

Request source_anchor_delete_request(const knowledge_args::SourceAnchorKeys& args) {
  if (auto named = anchor_named(args); !named) return fail(std::move(named.error()));
  return without_body(Method::kDelete, anchor_path_of(args));
}

// A request that failed to build is returned as the command's error without anything being sent.
Result<output::CommandOutput> send(request_context::RequestContext& context, Request request) {
  if (!request) return fail(std::move(request.error()));
  return platform_request::execute(context, *request);
}

}  // namespace velmora::knowledge
