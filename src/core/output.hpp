#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "core/json.hpp"

namespace velmora::output {

// A finished text printed exactly as it stands (a platform answer passed through, a help
// page, a text table), with its own exit kind.
struct TextForm {
  std::string text;
  ExitKind exit_kind = ExitKind::kSuccess;
};

// What a successful command yields: a JSON value for the envelope's "data" (always exit
// kind 0), or a finished text.
struct CommandOutput {
  std::variant<json::Value, TextForm> form;

  static CommandOutput json(json::Value value) { return CommandOutput{std::move(value)}; }
  static CommandOutput text(std::string text, ExitKind kind) {
    return CommandOutput{TextForm{std::move(text), kind}};
  }
  bool is_text() const { return std::holds_alternative<TextForm>(form); }
};

// The result of one invocation: the exact document and the exit kind of the process.
struct InvocationOutput {
  std::string text;
  ExitKind exit_kind = ExitKind::kSuccess;
};

// Writes all bytes and flushes; returns errno of the first failure. Runs inside the exit gate.
std::expected<void, int> write_stdout(std::string_view text);

// Writes all bytes to a descriptor, retrying short and interrupted writes and waiting while a
// non-blocking descriptor is full; returns errno of the first failure.
std::expected<void, int> write_all(int fd, std::string_view bytes);

// The outcome of an invocation whose document could not be written: exit kind 7, and nothing
// is printed anywhere for it.
InvocationOutput internal_output_error();

// ----- interrupt -----

// Installs the SIGINT handler (the process ends with 130, printing nothing) and ignores
// SIGPIPE so that a closed standard output is an error we can see, not a silent death.
void install_signal_handlers();

// While any gate is held an interrupt waits: rewrites of files we own and the write of
// standard output finish first; the process then exits with 130 when the last gate closes.
class ExitGate {
 public:
  ExitGate();
  ~ExitGate();
  ExitGate(const ExitGate&) = delete;
  ExitGate& operator=(const ExitGate&) = delete;
};

// While held, an interrupt that ends the process removes this file first: a partial file
// that must not outlive the command (a download not yet verified). One at a time.
class RemoveOnInterrupt {
 public:
  explicit RemoveOnInterrupt(const std::string& path);
  ~RemoveOnInterrupt();
  RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
  RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;
};

inline constexpr int kInterruptExitCode = 130;

}  // namespace velmora::output
