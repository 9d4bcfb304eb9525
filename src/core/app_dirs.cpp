#include "core/app_dirs.hpp"

#include <string>
#include <string_view>

namespace velmora::app_dirs {

namespace {

// An XDG variable counts only when it holds an absolute path; a relative one is ignored, as
// the base directory rules ask. Otherwise the home directory plus the usual fallback.
std::optional<std::filesystem::path> base_dir(const system::System& sys, std::string_view xdg_var,
                                              std::string_view home_fallback) {
  if (auto xdg = sys.env(xdg_var); xdg && !xdg->empty() && xdg->front() == '/')
    return std::filesystem::path(*xdg) / kAppFolder;
  auto home = home_dir(sys);
  if (!home) return std::nullopt;
  return *home / home_fallback / kAppFolder;
}

}  // namespace

std::optional<std::filesystem::path> home_dir(const system::System& sys) {
  if (auto home = sys.env("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  // Without HOME, the account's home directory.
  if (auto home = sys.account_home()) return std::filesystem::path(*home);
  return std::nullopt;
}

std::optional<std::filesystem::path> config_dir(const system::System& sys) {
  return base_dir(sys, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> data_dir(const system::System& sys) {
  return base_dir(sys, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> cache_dir(const system::System& sys) {
  return base_dir(sys, "XDG_CACHE_HOME", ".cache");
}

}  // namespace velmora::app_dirs
