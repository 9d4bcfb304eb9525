#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

// The seam between the program and the machine it runs on: environment variables, the
// clocks, sleeping, standard input, human notices on standard error and starting a helper
// process. The real process uses
// `ProcessSystem`; tests inject their own so that whole invocations run in process and never
// wait for real time.
namespace velmora::system {

class System {
 public:
  virtual ~System() = default;

  virtual std::optional<std::string> env(std::string_view name) const = 0;
  // The account's home directory from the user database (used when HOME is unset).
  virtual std::optional<std::string> account_home() const = 0;
  // Wall-clock time (timestamps, expiry checks).
  virtual std::chrono::system_clock::time_point now() const = 0;
  // Monotonic time (time budgets and polling).
  virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
  virtual void sleep(std::chrono::nanoseconds duration) = 0;
  // Reads standard input to its end, refusing more than 1 GiB; the error text describes the
  // failure.
  virtual std::expected<std::string, std::string> read_stdin() = 0;
  // Writes one line of human notice (a line feed is added) to standard error. Standard
  // output carries only the invocation's document, so notices go nowhere else; a failed
  // write is ignored.
  virtual void notice(std::string_view line) = 0;
  // Starts a program without a shell and without waiting for it; the error text is the
  // start error's message.
  virtual std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) = 0;
  // The path of the running executable as the system reports it (not made canonical); none
  // when it cannot tell. Self-update writes over this file, so tests hand in one of their own.
  virtual std::optional<std::filesystem::path> executable_path() const = 0;
  // The time one request to the URL path `path` may take, given the budget the program planned
  // for it. The real machine grants it whole; tests cut one request's short to see its budget
  // run out without waiting for it, while the requests before it keep theirs.
  virtual std::chrono::nanoseconds request_budget(std::chrono::nanoseconds planned, std::string_view path) const {
    (void)path;
    return planned;
  }
};

// The real machine.
class ProcessSystem : public System {
 public:
  std::optional<std::string> env(std::string_view name) const override;
  std::optional<std::string> account_home() const override;
  std::chrono::system_clock::time_point now() const override;
  std::chrono::steady_clock::time_point monotonic_now() const override;
  void sleep(std::chrono::nanoseconds duration) override;
  std::expected<std::string, std::string> read_stdin() override;
  void notice(std::string_view line) override;
  std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) override;
  std::optional<std::filesystem::path> executable_path() const override;
};

}  // namespace velmora::system
