#include "help/help_reference.hpp"

#include "core/build_info.hpp"

namespace velmora::help {

json::Value cli_build() {
  json::Object stamp;
  stamp.emplace("source_dirty", false);
  stamp.emplace("source_revision", build_info::kSourceRevision);
  stamp.emplace("version", build_info::kVersion);
  return json::Value(std::move(stamp));
}

std::optional<MatchedCommand> walk_command(std::span<const std::string>) { return std::nullopt; }

std::vector<std::string> help_switch_path(std::span<const std::string> candidate) {
  return {candidate.begin(), candidate.end()};
}

const HelpPage* fallback_conceptual_page(std::span<const std::string> words) {
  if (words.empty() || words[0] != "system") return nullptr;
  if (words.size() == 1) return find_page("system");
  if (words[1] == "release") return find_page("command.system.release");
  if (words[1] == "bundle") return find_page("system-bundle");
  if (words[1] == "native") return find_page("command.system.native");
  if (words[1] == "draft") return find_page("command.system.draft");
  return find_page("system");
}

RenderedHelp render_reference(std::span<const std::string>, const MatchedCommand&,
                              const HelpPage*, bool) {
  return {};
}

}  // namespace velmora::help
