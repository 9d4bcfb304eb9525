#include "net/namespace_connection.hpp"

#include "net/namespace_selection.hpp"

// Until the descriptor reader is built, a selected namespace cannot be followed: every
// operation that needs a published connection says so, and nothing is sent around it.
namespace velmora::namespace_connection {

namespace {

CliError routing_not_implemented() { return CliError::not_implemented("namespace connection"); }

}  // namespace

std::optional<Identity> Identity::decode(const json::Value& value) {
  const json::Value* members[4] = {nullptr, nullptr, nullptr, nullptr};
  if (value.is_array()) {
    if (value.as_array().size() != 4) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) members[i] = &value.as_array()[i];
  } else if (value.is_object()) {
    std::size_t i = 0;
    for (std::string_view key : {"instance_id", "branch_id", "lineage_id", "incarnation_id"})
      members[i++] = value.find(key);
  } else {
    return std::nullopt;
  }
  std::string texts[4];
  for (std::size_t i = 0; i < 4; ++i) {
    if (!members[i] || !members[i]->is_string()) return std::nullopt;
    const std::string& text = members[i]->as_string();
    auto canonical = namespace_selection::identifier(text);
    if (!canonical || *canonical != text) return std::nullopt;
    texts[i] = text;
  }
  return Identity{texts[0], texts[1], texts[2], texts[3]};
}

json::Value Identity::to_json() const {
  return json::Value::record({{"instance_id", instance_id},
                              {"branch_id", branch_id},
                              {"lineage_id", lineage_id},
                              {"incarnation_id", incarnation_id}});
}

Result<Connection> Connection::parse(const json::Value&, const runtime::NamespaceSelection&,
                                     std::string_view, std::string_view, std::string_view,
                                     std::string_view) {
  return fail(routing_not_implemented());
}

Result<void> Connection::validate_identity(const std::optional<Identity>& candidate) const {
  if (candidate && *candidate == identity) return {};
  return fail(CliError("namespace_target_mismatch",
                       "Published connection and Core credential must name the same instance, "
                       "branch, lineage and incarnation",
                       502, ExitKind::kRemote));
}

Result<url::Url> Connection::admission_destination(std::string_view) const {
  return fail(routing_not_implemented());
}

Result<url::Url> Connection::destination(const std::optional<Identity>&, std::string_view,
                                         const url::Url&, const json::Value&) const {
  return fail(routing_not_implemented());
}

std::vector<url::Url> Connection::route_urls() const {
  std::vector<url::Url> urls;
  urls.reserve(routes.size());
  for (const Route& r : routes) urls.push_back(r.url);
  return urls;
}

Result<void> prepare(runtime::Runtime& rt) {
  if (!rt.namespace_selection || rt.namespace_connection) return {};
  return fail(routing_not_implemented());
}

CliError invalid_descriptor() {
  return CliError("namespace_descriptor_invalid",
                  "Published connection descriptor is missing, invalid or inconsistent with the "
                  "selected session",
                  502, ExitKind::kRemote);
}

}  // namespace velmora::namespace_connection
