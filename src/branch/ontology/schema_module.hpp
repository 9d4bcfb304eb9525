#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

// The typed schema module an application imports: a short header, `schema` holding the
// schema document as a JSON literal, and `ontology` built from it. The document can be
// rendered as module text, read back out of a module, stripped of what changes on every run,
// and compared into change lines.
namespace velmora::schema_module {

inline constexpr std::string_view kFormat = "velmora.ontology.schema.v1";
inline constexpr std::string_view kConsumer = "velmora.semantic_consumer.v2";
inline constexpr std::string_view kGenerator = "velmora-cli 0.1.0";

// "generated_invalid" (400, kind 2).
CliError invalid_module();

// The whole module text for a schema document, which `parse_module` reads back as that same
// document: the values in the comment line are escaped where they would end it or pose as the
// schema, and a document the JSON cannot carry unchanged is "generated_encode" (500, kind 7).
Result<std::string> render(const json::Value& document);

// The schema document a module carries: the JSON between "export const schema = " and the
// first " as const;" that ends a line, whose "format" is `kFormat`. Everything else of the
// text is ignored.
Result<json::Value> parse_module(std::string_view text);

// The document without its top-level "generated_at" and "generator".
json::Value comparable(const json::Value& document);

// Appends the change lines between two values at `path` ("" at the top): objects are walked
// member by member in key order ("removed {path}", then deeper lines, then "added {path}");
// any other values are compared whole ("changed {path}: {old} -> {new}", compact JSON).
void diff(std::string_view path, const json::Value& old_value, const json::Value& new_value,
          std::vector<std::string>& lines);

}  // namespace velmora::schema_module
