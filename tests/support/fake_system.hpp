#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/system.hpp"

namespace velmora::testing {

// A machine for in-process invocations: a fixed environment, clocks that move only when the
// program sleeps (or the test says so), a given standard input and recorded helper starts.
class FakeSystem : public system::System {
 public:
  // 2025-01-02T03:04:05Z; the monotonic clock starts at its epoch.
  static constexpr std::chrono::seconds kStartTime{1735787045};

  std::map<std::string, std::string, std::less<>> env_vars;
  std::chrono::system_clock::time_point wall_time{kStartTime};
  std::chrono::steady_clock::time_point monotonic_time{};
  std::vector<std::chrono::nanoseconds> sleeps;  // every sleep asked for, in order

  std::string stdin_text;
  std::optional<std::string> stdin_error;  // when set, reading standard input fails with it
  int stdin_reads = 0;

  std::vector<std::string> notices;  // every standard-error line, in order

  std::vector<std::vector<std::string>> spawns;  // every helper start, in order
  std::optional<std::string> spawn_error;        // when set, starting a helper fails with it

  // Moves both clocks forward.
  void advance(std::chrono::nanoseconds duration);

  // The running executable as the program sees it: none by default, so that no in-process
  // test can write over the test binary itself.
  std::optional<std::filesystem::path> executable;

  std::optional<std::string> home_from_account;  // the user database's home (none by default)

  // When set, a request to this path may take no longer than this (in real time: the
  // transport waits for real). Only the request under test is cut short: one before it that a
  // busy machine slows down must not run out of time instead.
  struct BudgetCap {
    std::string path;
    std::chrono::nanoseconds budget;
  };
  std::optional<BudgetCap> request_budget_cap;
  mutable std::vector<std::chrono::nanoseconds> request_budgets;  // every budget planned, in order

  std::optional<std::string> env(std::string_view name) const override;
  std::optional<std::string> account_home() const override { return home_from_account; }
  std::optional<std::filesystem::path> executable_path() const override { return executable; }
  std::chrono::nanoseconds request_budget(std::chrono::nanoseconds planned, std::string_view path) const override {
    request_budgets.push_back(planned);
    const bool capped = request_budget_cap && path == request_budget_cap->path;
    return capped ? std::min(planned, request_budget_cap->budget) : planned;
  }
  std::chrono::system_clock::time_point now() const override;
  std::chrono::steady_clock::time_point monotonic_now() const override;
  void sleep(std::chrono::nanoseconds duration) override;
  std::expected<std::string, std::string> read_stdin() override;
  void notice(std::string_view line) override;
  std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) override;
};

}  // namespace velmora::testing
