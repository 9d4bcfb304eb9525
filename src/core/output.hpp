#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace velmora::output {

// Writes a block of a document; errno of a failure.
using BlockWriter = std::function<std::expected<void, int>(std::string_view)>;

// A finished text too large to be worth holding twice (a platform answer rewritten on its way
// out): made block by block as it is written.
class TextSource {
 public:
  virtual ~TextSource() = default;
  // Hands the whole text to `write` in blocks, stopping at its first failure.
  virtual std::expected<void, int> write(const BlockWriter& write) const = 0;
  // The whole text at once.
  std::string text() const;
};

// A finished text printed exactly as it stands (a platform answer passed through, a help
// page, a text table), with its own exit kind. With a source, the text is the source's and
// `text` is left empty.
struct TextForm {
  std::string text;
  ExitKind exit_kind = ExitKind::kSuccess;
  std::shared_ptr<const TextSource> source;

  // The text, made whole if it has a source.
  std::string whole() const { return source ? source->text() : text; }
};

// The help answer for a command path, which a command group typed alone gives: the top of the
// program renders it from the command tree, which the families do not hold.
struct HelpTopic {
  std::vector<std::string> words;
};

// What a successful command yields: a JSON value for the envelope's "data" (always exit
// kind 0), a finished text, or a help answer still to be rendered.
struct CommandOutput {
  std::variant<json::Value, TextForm, HelpTopic> form;

  static CommandOutput json(json::Value value) { return CommandOutput{std::move(value)}; }
  static CommandOutput text(std::string text, ExitKind kind) {
    return CommandOutput{TextForm{std::move(text), kind, nullptr}};
  }
  static CommandOutput text(std::shared_ptr<const TextSource> source, ExitKind kind) {
    return CommandOutput{TextForm{std::string(), kind, std::move(source)}};
  }
  static CommandOutput help_topic(std::vector<std::string> words) {
    return CommandOutput{HelpTopic{std::move(words)}};
  }
  bool is_text() const { return std::holds_alternative<TextForm>(form); }
};

// The result of one invocation: the exact document (its text, or the source that makes it)
// and the exit kind of the process.
struct InvocationOutput {
  std::string text;
  ExitKind exit_kind = ExitKind::kSuccess;
  std::shared_ptr<const TextSource> source;

  std::string whole() const { return source ? source->text() : text; }
};

// Writes all bytes and flushes; returns errno of the first failure. Runs inside the exit gate.
std::expected<void, int> write_stdout(std::string_view text);
// The document of an invocation, written the same way: a source is made and written inside
// the gate, so an interrupt never cuts it short.
std::expected<void, int> write_stdout(const InvocationOutput& out);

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
