#include "core/output.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace velmora::output {

namespace {

std::atomic<int> g_gate_depth{0};
std::atomic<bool> g_interrupt_pending{false};

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// The file an interrupt removes; written only while `g_scratch_armed` is false.
char g_scratch_path[4096];
std::atomic<bool> g_scratch_armed{false};

// Only async-signal-safe calls: it runs in the signal handler.
[[noreturn]] void exit_interrupted() {
  if (g_scratch_armed.load()) ::unlink(g_scratch_path);
  _exit(kInterruptExitCode);
}

extern "C" void on_interrupt(int) {
  if (g_gate_depth.load() == 0) exit_interrupted();
  g_interrupt_pending.store(true);
}

}  // namespace

void install_signal_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

ExitGate::ExitGate() { g_gate_depth.fetch_add(1); }

ExitGate::~ExitGate() {
  if (g_gate_depth.fetch_sub(1) == 1 && g_interrupt_pending.load()) exit_interrupted();
}

RemoveOnInterrupt::RemoveOnInterrupt(const std::string& path) {
  if (path.size() >= sizeof(g_scratch_path)) return;  // no such path can be opened anyway
  std::memcpy(g_scratch_path, path.c_str(), path.size() + 1);
  g_scratch_armed.store(true);
}

RemoveOnInterrupt::~RemoveOnInterrupt() { g_scratch_armed.store(false); }

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A descriptor we inherited may be non-blocking (a pipe shared with a parent that set
      // it so): wait until it takes bytes again rather than losing the document.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return std::unexpected(errno);
        continue;
      }
      return std::unexpected(errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, int> write_stdout(std::string_view text) {
  ExitGate gate;
  // Written with write(2) directly: there is no buffer of ours left to flush.
  return write_all(STDOUT_FILENO, text);
}

std::expected<void, int> write_stdout(const InvocationOutput& out) {
  if (!out.source) return write_stdout(out.text);
  ExitGate gate;
  return out.source->write([](std::string_view block) { return write_all(STDOUT_FILENO, block); });
}

std::string TextSource::text() const {
  std::string whole;
  (void)write([&](std::string_view block) -> std::expected<void, int> {
    whole.append(block);
    return {};
  });
  return whole;
}

InvocationOutput internal_output_error() { return InvocationOutput{"", ExitKind::kInternal, nullptr}; }

}  // namespace velmora::output
