#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Runs the real velmora executable as a child process, for what only a process shows: exit
// codes, signals, a closed standard output, real standard input.
namespace velmora::testing {

struct ChildResult {
  int exit_code = -1;     // -1 when killed by a signal
  int term_signal = 0;    // the signal that ended it, else 0
  std::string stdout_text;
  std::string stderr_text;
  // The child could not be confined as asked (see `read_only`, `user`) and ran nothing.
  bool confinement_refused = false;
};

struct ChildOptions {
  std::vector<std::string> args;             // without the program name
  std::optional<std::string> program;        // another copy of velmora to run
  std::map<std::string, std::string> env;    // the whole environment of the child
  std::optional<std::string> stdin_text;     // nullopt: /dev/null
  bool close_stdout_early = false;           // the reader of standard output is gone
  // Interrupts the child once this returns true: for an interrupt at a chosen point, such as
  // a request in flight or a lock awaited. Polled every few milliseconds while the child runs,
  // for at most a minute; never a fixed delay, since a busy machine may start the child late.
  std::function<bool()> interrupt_when;
  // Held in the child before it starts the program: a start as late as a loaded machine makes
  // it, for a test that must hold however late the program gets going.
  std::chrono::milliseconds start_delay{0};
  // What the interrupts above send: SIGKILL stands for a run that ends without any say.
  int interrupt_signal = SIGINT;
  // The largest file the child may write (RLIMIT_FSIZE). A write past it fails as on a full
  // disk, or, with `file_size_limit_kills`, ends the child at that write (SIGXFSZ).
  std::optional<unsigned long> file_size_limit;
  bool file_size_limit_kills = false;
  // Folders mounted read-only for the child alone (in a mount namespace of its own), and the
  // user and group it runs as (without supplementary groups), set before the program starts.
  // Where the system does not let the process do that (mounts and other users need
  // privileges), or the program cannot be run as that user, the child runs nothing and the
  // result says so.
  std::vector<std::filesystem::path> read_only;
  std::optional<std::pair<uid_t, gid_t>> user;
};

ChildResult run_velmora(const ChildOptions& options);

// Whether a process waits to take a lock on `file` that another holds (flock or fcntl), as the
// kernel's table of locks shows it: how a test knows that the child has reached the lock.
bool lock_awaited(const std::filesystem::path& file);

}  // namespace velmora::testing
