#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/system.hpp"

namespace velmora::test_support {

// A system whose environment is a plain map and whose clock stands still; nothing real is
// read, slept or started.
class EnvSystem : public system::System {
 public:
  std::map<std::string, std::string, std::less<>> vars;
  std::chrono::system_clock::time_point wall_clock{std::chrono::seconds(1'700'000'000)};

  std::optional<std::string> env(std::string_view name) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  std::chrono::system_clock::time_point now() const override { return wall_clock; }
  std::chrono::steady_clock::time_point monotonic_now() const override { return {}; }
  void sleep(std::chrono::nanoseconds) override {}
  std::expected<std::string, std::string> read_stdin() override { return std::string(); }
  std::expected<void, std::string> spawn_detached(const std::vector<std::string>&) override {
    return std::unexpected(std::string("not available in tests"));
  }
};

}  // namespace velmora::test_support
