/*
 * Carries out the System seam on the running machine with direct POSIX and standard library calls.
 * ProcessSystem holds no state, so each method stands alone and the methods can be called in any
 * order.
 */
#include "core/system.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/file_read.hpp"
#include "core/output.hpp"

extern char** environ;

namespace velmora::system {

std::optional<std::string> ProcessSystem::env(std::string_view name) const {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> ProcessSystem::account_home() const {
  // sysconf returns -1 when the system sets no limit; the buffer then falls back to 16384 bytes.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r can return 0 yet leave `found` null when the user has no entry, so both are
  // checked; an empty home directory counts as none.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] == '\0')
    return std::nullopt;
  return std::string(found->pw_dir);
}

std::optional<std::filesystem::path> ProcessSystem::executable_path() const {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

std::chrono::system_clock::time_point ProcessSystem::now() const {
  return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point ProcessSystem::monotonic_now() const {
  return std::chrono::steady_clock::now();
}

void ProcessSystem::sleep(std::chrono::nanoseconds duration) {
  // A zero or negative duration returns at once without sleeping.
  if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

std::expected<std::string, std::string> ProcessSystem::read_stdin() {
  auto text = file_read::read_all(STDIN_FILENO, {.max_bytes = file_read::kMaxInputBytes});
  if (!text) return std::unexpected(text.error().reason());
  return std::move(*text);
}

void ProcessSystem::notice(std::string_view line) {
  std::string text(line);
  // The write's result is dropped, so a closed or full standard error never fails the caller.
  text.push_back('\n');
  (void)output::write_all(STDERR_FILENO, text);
}

std::expected<void, std::string> ProcessSystem::spawn_detached(
    const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected(std::string("no program to start"));
  // The helper gets /dev/null for standard input and output, so a caller that captures our
  // output never waits on a helper that keeps the pipe open.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Standard error is not redirected, so the helper still writes to ours.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // We ignore SIGPIPE for ourselves; an ignored signal would stay ignored across exec, so
  // the helper gets the default back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  // posix_spawnp takes non-const pointers; the strings stay owned by `argv`, which outlives the
  // call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The argument list must end with a null pointer.
  args.push_back(nullptr);
  pid_t pid;
  // posix_spawnp searches PATH for `args[0]` and hands the helper our environment unchanged.
  int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The spawn functions return the error number instead of setting errno, so `rc` is turned into
  // text directly.
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  return {};
}

}  // namespace velmora::system
