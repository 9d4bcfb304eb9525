/*
 * Builds escaped platform paths and pagination queries. Every named segment goes through the URL
 * path-segment encoder, while a caller's rest part is appended as given after exactly one slash.
 */
#include "net/transport.hpp"

#include "net/url.hpp"

namespace velmora::transport {

namespace {

std::string_view without_leading_slashes(std::string_view rest) {
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return rest;
}

}  // namespace

std::string path_segment(std::string_view text) { return url::encode_path_segment(text); }

std::string platform_path(std::initializer_list<std::string_view> segments) {
  std::string out = "/api";
  for (auto s : segments) {
    out.push_back('/');
    out += path_segment(s);
  }
  return out;
}

std::string instance_path(std::string_view org, std::string_view project, std::string_view instance,
                          std::optional<std::string_view> branch, std::string_view rest) {
  std::string out = "/api/orgs/" + path_segment(org) + "/projects/" + path_segment(project) +
                    "/instances/" + path_segment(instance);
  if (branch) out += "/branches/" + path_segment(*branch);
  out.push_back('/');
  // Leading slashes of rest are dropped, so "//items" and "items" both end in
  // "/instances/i/items". An empty rest leaves a trailing slash.
  out += without_leading_slashes(rest);
  return out;
}

std::string space_path(std::string_view space_id, std::string_view rest) {
  std::string out = "/api/v2/spaces/" + path_segment(space_id) + "/";
  out += without_leading_slashes(rest);
  return out;
}

std::optional<json::Value> pagination_query(std::optional<std::uint32_t> limit,
                                            std::optional<std::string> cursor) {
  // When neither limit nor cursor is given, the result is no query at all rather than an empty
  // object; a limit of 0 is still sent.
  if (!limit && !cursor) return std::nullopt;
  json::Object query;
  if (limit) query["limit"] = *limit;
  if (cursor) query["cursor"] = std::move(*cursor);
  return json::Value(std::move(query));
}

Result<secret::Secret> cli_bearer(request_context::RequestContext& context) {
  return context.cli_bearer();
}

}  // namespace velmora::transport
