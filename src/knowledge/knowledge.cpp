#include "knowledge/knowledge.hpp"

#include <utility>

#include "help/help.hpp"
#include "net/transport.hpp"

namespace velmora::knowledge {

namespace {

using http::Method;
using knowledge_args::KnowledgeArgs;
using knowledge_args::KnowledgeCommand;
using platform_request::PlatformRequest;

std::string entity_suffix(std::string_view entity_key, std::string_view rest) {
  return entity_path(entity_key) + std::string(rest);
}

CliError empty_key(std::string_view field) {
  return CliError("knowledge_key_invalid", "Knowledge key must not be empty", 400, ExitKind::kUsage)
      .with_detail("field", std::string(field))
      .with_detail("reason", "must not be empty");
}

// The keys that name the one resource a command reads or changes, in the order they are typed.
Result<void> keys_present(std::initializer_list<std::pair<std::string_view, std::string_view>> keys) {
  for (auto [field, value] : keys)
    if (value.empty()) return fail(empty_key(field));
  return {};
}

PlatformRequest without_body(Method method, std::string path,
                             std::optional<json::Value> query = std::nullopt) {
  return {method, std::move(path), std::move(query), std::nullopt};
}

Result<std::optional<PlatformRequest>> with_body(Method method, std::string path,
                                                 const KnowledgeArgs& args,
                                                 const input::StdinText& stdin_text) {
  auto body = required_body(args.body, stdin_text);
  if (!body) return fail(std::move(body.error()));
  return PlatformRequest{method, std::move(path), std::nullopt, std::move(*body)};
}

}  // namespace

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
  return relationships_root_path() + "/" + transport::path_segment(relationship_id);
}

Result<std::optional<json::Value>> search_query(const knowledge_args::KnowledgeSearchArgs& args) {
  constexpr std::string_view kFilterCode = "knowledge_filter_invalid";
  constexpr std::string_view kFilterMessage = "Knowledge filter is invalid";
  json::Value query = json::Value::object();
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
  if (query.size() == 0) return std::optional<json::Value>();
  return std::optional<json::Value>(std::move(query));
}

json::Value traverse_query(std::uint32_t depth) { return json::Value(json::Object{{"depth", depth}}); }

Result<json::Value> required_body(const args::JsonBodyArgs& body, const input::StdinText& stdin_text) {
  return input::parse_required_object(body.source(), stdin_text, "knowledge_body_required",
                                      "Knowledge writes require a JSON object body",
                                      "knowledge_body_invalid",
                                      "Knowledge write body must be a JSON object");
}

Result<std::optional<PlatformRequest>> request_for(const KnowledgeArgs& args,
                                                   const input::StdinText& stdin_text) {
  const std::string& entity = args.entity_key;
  switch (args.command) {
    case KnowledgeCommand::kTypes:
      return without_body(Method::kGet, types_path());
    case KnowledgeCommand::kSearch: {
      auto query = search_query(args.search);
      if (!query) return fail(std::move(query.error()));
      return without_body(Method::kGet, search_path(), std::move(*query));
    }
    case KnowledgeCommand::kShow:
    case KnowledgeCommand::kRelationships:
    case KnowledgeCommand::kTraverse:
      if (auto named = keys_present({{"entity_key", entity}}); !named) return fail(std::move(named.error()));
      if (args.command == KnowledgeCommand::kShow) return without_body(Method::kGet, entity_path(entity));
      if (args.command == KnowledgeCommand::kRelationships)
        return without_body(Method::kGet, relationships_path(entity));
      return without_body(Method::kGet, traverse_path(entity), traverse_query(args.depth));
    case KnowledgeCommand::kEntityCreate:
      return with_body(Method::kPost, entities_path(), args, stdin_text);
    case KnowledgeCommand::kRelationshipCreate:
      return with_body(Method::kPost, relationships_root_path(), args, stdin_text);
    default:
      break;
  }

  // The writes and deletes of one named resource: its keys first, then the body.
  Result<void> keys;
  switch (args.command) {
    case KnowledgeCommand::kEntityUpdate:
    case KnowledgeCommand::kEntityUpsert:
      keys = keys_present({{"entity_key", entity}});
      break;
    case KnowledgeCommand::kContentUpsert:
    case KnowledgeCommand::kContentDelete:
      keys = keys_present({{"entity_key", entity},
                           {"audience", args.audience},
                           {"content_key", args.content_key}});
      break;
    case KnowledgeCommand::kSourceAnchorUpsert:
    case KnowledgeCommand::kSourceAnchorDelete:
      keys = keys_present({{"entity_key", entity}, {"anchor_key", args.anchor_key}});
      break;
    case KnowledgeCommand::kRelationshipDelete:
      keys = keys_present({{"relationship_id", args.relationship_id}});
      break;
    default:
      return std::optional<PlatformRequest>();  // a group typed alone
  }
  if (!keys) return fail(std::move(keys.error()));

  switch (args.command) {
    case KnowledgeCommand::kEntityUpdate:
      return with_body(Method::kPatch, entity_path(entity), args, stdin_text);
    case KnowledgeCommand::kEntityUpsert:
      return with_body(Method::kPut, entity_path(entity), args, stdin_text);
    case KnowledgeCommand::kContentUpsert:
      return with_body(Method::kPut, content_path(entity, args.audience, args.content_key), args,
                       stdin_text);
    case KnowledgeCommand::kContentDelete:
      return without_body(Method::kDelete, content_path(entity, args.audience, args.content_key));
    case KnowledgeCommand::kSourceAnchorUpsert:
      return with_body(Method::kPut, source_anchor_path(entity, args.anchor_key), args, stdin_text);
    case KnowledgeCommand::kSourceAnchorDelete:
      return without_body(Method::kDelete, source_anchor_path(entity, args.anchor_key));
    default:
      return without_body(Method::kDelete, relationship_delete_path(args.relationship_id));
  }
}

Result<output::CommandOutput> execute(request_context::RequestContext& context, const KnowledgeArgs& args,
                                      const input::StdinText& stdin_text) {
  auto request = request_for(args, stdin_text);
  if (!request) return fail(std::move(request.error()));
  if (!*request) return help::render_topic({"knowledge"});
  return platform_request::execute(context, **request);
}

}  // namespace velmora::knowledge
