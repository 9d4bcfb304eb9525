/*
 * Checks how the config, data and cache folders come from environment variables given through a
 * fake system: an absolute XDG variable wins, else the folders under HOME apply, and with neither
 * the folder is absent.
 */
#include "core/app_dirs.hpp"

#include <gtest/gtest.h>

#include "support/fake_system.hpp"

namespace velmora::app_dirs::app_dirs_test {
namespace {

using testing::FakeSystem;

TEST(AppDirs, XdgFoldersWinWhenAbsoluteElseHomeFallbacks) {
  struct Case {
    std::map<std::string, std::string, std::less<>> vars;
    std::optional<std::string> config;
    std::optional<std::string> data;
    std::optional<std::string> cache;
  };
  const Case cases[] = {
      {{{"HOME", "/home/u"}}, "/home/u/.config/velmora", "/home/u/.local/share/velmora",
       "/home/u/.cache/velmora"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/x/cfg"}, {"XDG_DATA_HOME", "/x/data"},
        {"XDG_CACHE_HOME", "/x/cache"}},
       "/x/cfg/velmora",
       "/x/data/velmora",
       "/x/cache/velmora"},
      // Relative or empty XDG values are ignored.
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "rel/cfg"}, {"XDG_DATA_HOME", ""},
        {"XDG_CACHE_HOME", "rel/cache"}},
       "/home/u/.config/velmora",
       "/home/u/.local/share/velmora",
       "/home/u/.cache/velmora"},
      {{{"XDG_CONFIG_HOME", "/x/cfg"}}, "/x/cfg/velmora", std::nullopt, std::nullopt},
      {{}, std::nullopt, std::nullopt, std::nullopt},
      {{{"HOME", ""}}, std::nullopt, std::nullopt, std::nullopt},
  };
  // A fresh fake system per case keeps one case's variables out of the next; with only
  // XDG_CONFIG_HOME set, config resolves while data and cache have no base, and an empty HOME
  // counts as none.
  for (const auto& c : cases) {
    FakeSystem sys;
    sys.env_vars = c.vars;
    auto config = config_dir(sys);
    auto data = data_dir(sys);
    EXPECT_EQ(config ? std::optional(config->string()) : std::nullopt, c.config);
    EXPECT_EQ(data ? std::optional(data->string()) : std::nullopt, c.data);
    auto cache = cache_dir(sys);
    EXPECT_EQ(cache ? std::optional(cache->string()) : std::nullopt, c.cache);
  }
}

}  // namespace
}  // namespace velmora::app_dirs::app_dirs_test
