/*
 * Turns the namespace options of one invocation into a runtime selection, or none when no
 * namespace option is given. Each text goes through the shared checks in namespace_connection, and
 * every value is stored in canonical form, sorted and without duplicates.
 */
#include "net/namespace_selection.hpp"

#include <set>

#include "net/namespace_connection.hpp"

namespace velmora::namespace_selection {

namespace {

constexpr std::size_t kMaxOrigins = 128;
constexpr std::size_t kMaxRoutes = 256;

}  // namespace

Result<std::optional<runtime::NamespaceSelection>> from_cli(
    const std::optional<std::string>& namespace_id, const std::vector<std::string>& origin_texts,
    const std::vector<std::string>& route_texts, const std::optional<std::string>& session) {
  using Out = std::optional<runtime::NamespaceSelection>;
  auto invalid = [] { return fail(namespace_connection::selection_invalid()); };
  if (!namespace_id) {
    if (origin_texts.empty() && route_texts.empty()) return Out();
    return invalid();
  }
  if (!session || origin_texts.empty() || origin_texts.size() > kMaxOrigins ||
      route_texts.size() > kMaxRoutes)
    return invalid();
  auto ns = namespace_connection::identifier(*namespace_id);
  if (!ns) return invalid();
  // Sets: ascending byte order, and a name given twice shows as a smaller set.
  std::set<std::string> origins, routes;
  for (const auto& text : origin_texts) {
    auto parsed = namespace_connection::origin(text);
    // Passes on the error that origin() gives rather than building a new one.
    if (!parsed) return fail(std::move(parsed.error()));
    // Keys on the serialised origin, so two texts that parse to the same origin count as
    // duplicates.
    origins.insert(parsed->origin());
  }
  for (const auto& text : route_texts) {
    auto id = namespace_connection::identifier(text);
    if (!id) return invalid();
    routes.insert(std::move(*id));
  }
  // A repeated name makes the set smaller than its input: three route texts, two of which become
  // the same canonical UUID, give 2 ≠ 3 and fail.
  if (origins.size() != origin_texts.size() || routes.size() != route_texts.size()) return invalid();
  runtime::NamespaceSelection selection;
  selection.namespace_id = std::move(*ns);
  // The vectors take the sets' ascending byte order.
  selection.origins.assign(origins.begin(), origins.end());
  selection.routes.assign(routes.begin(), routes.end());
  return Out(std::move(selection));
}

}  // namespace velmora::namespace_selection
