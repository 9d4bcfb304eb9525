#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/system.hpp"

namespace velmora::testing {

// The machine as a test sets it up: environment variables from a map, clocks that move only
// when the program sleeps, standard input from a text, and helper processes recorded instead
// of started.
class TestSystem : public system::System {
 public:
  std::map<std::string, std::string, std::less<>> environment;
  std::chrono::system_clock::time_point wall{std::chrono::seconds(1'767'225'600)};  // 2026-01-01
  std::chrono::steady_clock::time_point monotonic{};
  std::string stdin_text;
  std::vector<std::vector<std::string>> spawned;

  std::optional<std::string> env(std::string_view name) const override {
    auto it = environment.find(name);
    if (it == environment.end()) return std::nullopt;
    return it->second;
  }
  std::chrono::system_clock::time_point now() const override { return wall; }
  std::chrono::steady_clock::time_point monotonic_now() const override { return monotonic; }
  void sleep(std::chrono::nanoseconds duration) override {
    wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
    monotonic += duration;
  }
  std::expected<std::string, std::string> read_stdin() override { return stdin_text; }
  std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) override {
    spawned.push_back(argv);
    return {};
  }
};

}  // namespace velmora::testing
