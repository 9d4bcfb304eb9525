/*
 * Implements the injected system from plain fields: reads return what the test set, and sleeps,
 * notices, stdin reads and spawns are recorded in order for later checks.
 */
#include "support/fake_system.hpp"

namespace velmora::testing {

void FakeSystem::advance(std::chrono::nanoseconds duration) {
  // Each cast truncates toward zero to that clock's own period.
  wall_time += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
  monotonic_time += std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
}

std::optional<std::string> FakeSystem::env(std::string_view name) const {
  auto it = env_vars.find(name);
  if (it == env_vars.end()) return std::nullopt;
  return it->second;
}

std::chrono::system_clock::time_point FakeSystem::now() const { return wall_time; }

std::chrono::steady_clock::time_point FakeSystem::monotonic_now() const { return monotonic_time; }

void FakeSystem::sleep(std::chrono::nanoseconds duration) {
  // Every sleep is recorded, but only a positive duration moves the clocks.
  sleeps.push_back(duration);
  if (duration.count() > 0) advance(duration);
}

std::expected<std::string, std::string> FakeSystem::read_stdin() {
  // The read is counted even when it then fails.
  ++stdin_reads;
  if (stdin_error) return std::unexpected(*stdin_error);
  return stdin_text;
}

void FakeSystem::notice(std::string_view line) { notices.emplace_back(line); }

std::expected<void, std::string> FakeSystem::spawn_detached(const std::vector<std::string>& argv) {
  spawns.push_back(argv);
  if (spawn_error) return std::unexpected(*spawn_error);
  return {};
}

}  // namespace velmora::testing
