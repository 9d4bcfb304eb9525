/*
 * Answers `help template NAME` requests from text compiled into the program. "auth-website" is
 * printed exactly as embedded. "service-host" bundles its starter files into one JSON object keyed
 * by file name, tagged with a format string. Any other name gets a JSON error that lists both
 * names and exits with a usage error.
 */
#include "help/help_templates.hpp"

#include <string_view>
#include <utility>

#include "core/json.hpp"
#include "help/embedded_files.hpp"
#include "help/help_corpus.hpp"

namespace velmora::help_templates {

namespace {

struct StarterFile {
  std::string_view name;
  // A pointer keeps the table constexpr: the address of an embedded text is a constant even where
  // its contents are not.
  const std::string_view* text;
};

constexpr StarterFile kServiceHostFiles[] = {
    {"README.md", &files::service_host_README_md},
    {"calculator.mjs", &files::service_host_calculator_mjs},
    {"host.mjs", &files::service_host_host_mjs},
    {"package.json", &files::service_host_package_json},
    {"server.mjs", &files::service_host_server_mjs},
    {"worker.mjs", &files::service_host_worker_mjs},
};

output::TextForm service_host() {
  json::Object starter_files;
  for (const StarterFile& file : kServiceHostFiles) starter_files.emplace(file.name, *file.text);
  json::Object document;
  document.emplace("files", json::Value(std::move(starter_files)));
  document.emplace("format", "velmora.service.starter.v1");
  return {help::json_line(json::Value(std::move(document))), ExitKind::kSuccess};
}

output::TextForm not_found() {
  json::Object error;
  error.emplace("available", json::Value(json::Array{"auth-website", "service-host"}));
  error.emplace("code", "help_template_not_found");
  error.emplace("message", "Choose an embedded template using velmora help templates");
  json::Object document;
  document.emplace("error", json::Value(std::move(error)));
  return {help::json_line(json::Value(std::move(document))), ExitKind::kUsage};
}

}  // namespace

std::optional<output::TextForm> render(std::span<const std::string> words) {
  // A bare "template" with no name is not treated as a template request, so it falls through to
  // the other help handling.
  if (words.size() < 2 || words[0] != "template") return std::nullopt;
  if (words.size() == 2 && words[1] == "auth-website")
    return output::TextForm{std::string(files::auth_website_json), ExitKind::kSuccess};
  if (words.size() == 2 && words[1] == "service-host") return service_host();
  // Extra words after a known name, such as "template service-host x", also land here.
  return not_found();
}

}  // namespace velmora::help_templates
