/*
 * Tests the interrupt handling and the output writing of the process. Each interrupt test forks a
 * child that installs the signal handlers and raises SIGINT, then collects what the child wrote to
 * a pipe and its exit status. ExitGate holds the exit back until its scope ends, and
 * RemoveOnInterrupt deletes its file only while it is alive. The output tests check that write_all
 * waits on a full non-blocking pipe, and run the binary to check exit codes and single-line
 * compact output.
 */
#include "core/output.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace velmora::output::output_test {
namespace {

// The child runs body on the pipe's write end and then exits with 0, so kInterruptExitCode can
// only come from the signal handler; a child ended by a signal yields -1.
int exit_status_of_child(void (*body)(int fd), std::string* marker) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    body(fds[1]);
    // _exit skips the atexit handlers and stdio buffers inherited from the test process.
    _exit(0);
  }
  // The parent must drop its write end, or read would never return 0 once the child exits.
  close(fds[1]);
  char buf[64];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) marker->append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Interrupt, EndsTheProcessWith130AtOnceOutsideAGate) {
  std::string marker;
  int code = exit_status_of_child(
      [](int fd) {
        install_signal_handlers();
        raise(SIGINT);
        (void)!write(fd, "after", 5);
      },
      &marker);
  EXPECT_EQ(code, kInterruptExitCode);
  // Nothing was written, so the process ended inside raise, before the write.
  EXPECT_EQ(marker, "");
}

TEST(Interrupt, WaitsForTheGateToCloseBeforeExiting) {
  std::string marker;
  int code = exit_status_of_child(
      [](int fd) {
        install_signal_handlers();
        {
          ExitGate gate;
          // The exit waits for the gate's destructor: "inside" is written, the code after the
          // block is not.
          raise(SIGINT);
          (void)!write(fd, "inside", 6);  // the guarded section finishes
        }
        (void)!write(fd, "after", 5);  // never reached
      },
      &marker);
  EXPECT_EQ(code, kInterruptExitCode);
  EXPECT_EQ(marker, "inside");
}

// The partial file of the next child; set before it forks.
std::string g_partial_file;

// Creates the file empty, truncating any existing one.
void make_partial_file() { std::fclose(std::fopen(g_partial_file.c_str(), "w")); }

TEST(Interrupt, RemovesTheGuardedPartialFileAndOnlyThatOne) {
  test_support::TempDir dir;
  std::string marker;
  g_partial_file = (dir / "guarded").string();
  int code = exit_status_of_child(
      [](int) {
        install_signal_handlers();
        RemoveOnInterrupt guard(g_partial_file);
        make_partial_file();
        raise(SIGINT);
      },
      &marker);
  EXPECT_EQ(code, kInterruptExitCode);
  EXPECT_FALSE(std::filesystem::exists(g_partial_file));

  g_partial_file = (dir / "released").string();
  code = exit_status_of_child(
      [](int) {
        install_signal_handlers();
        { RemoveOnInterrupt guard(g_partial_file); }
        make_partial_file();
        raise(SIGINT);
      },
      &marker);
  EXPECT_EQ(code, kInterruptExitCode);
  EXPECT_TRUE(std::filesystem::exists(g_partial_file));
}

TEST(ProcessOutput, AFullNonBlockingPipeIsWaitedForNotAFailure) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  std::size_t filled = 0;
  char block[4096] = {};
  // The pipe is filled until write fails; filled counts the bytes already buffered before
  // write_all starts.
  for (ssize_t n; (n = write(fds[1], block, sizeof block)) > 0;) filled += static_cast<std::size_t>(n);
  ASSERT_EQ(errno, EAGAIN);

  std::size_t received = 0;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let the writer meet a full pipe
    char buf[65536];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) received += static_cast<std::size_t>(n);
  });
  const std::string document(256 * 1024, 'x');
  // write_all must keep retrying on EAGAIN while the reader drains the pipe; received equals
  // filled plus the document only if no byte was dropped or repeated.
  auto written = write_all(fds[1], document);
  // Closing the write end lets the reader's read return 0, so its loop ends and join returns.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_TRUE(written.has_value()) << std::strerror(written.error());
  EXPECT_EQ(received, filled + document.size());
}

TEST(ProcessOutput, ClosedStandardOutputExits70AndPrintsNothing) {
  testing::ChildOptions options;
  options.args = {"workspace"};
  options.close_stdout_early = true;
  auto result = testing::run_velmora(options);
  EXPECT_EQ(result.exit_code, 70);
  EXPECT_EQ(result.stderr_text, "");
}

TEST(ProcessOutput, OneCompactLineAndTheExitCodeOfTheKind) {
  testing::ChildOptions options;
  options.args = {"--request-id", "abc", "workspace", "list"};
  auto result = testing::run_velmora(options);
  // This command gives a workspace_removed error with exit code 2, written to stdout as one
  // newline-terminated line that echoes the request id.
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.stderr_text, "");
  ASSERT_FALSE(result.stdout_text.empty());
  EXPECT_EQ(result.stdout_text.back(), '\n');
  EXPECT_EQ(result.stdout_text.find('\n'), result.stdout_text.size() - 1);
  EXPECT_NE(result.stdout_text.find(R"("code":"workspace_removed")"), std::string::npos);
  EXPECT_NE(result.stdout_text.find(R"("request_id":"abc")"), std::string::npos);
}

}  // namespace
}  // namespace velmora::output::output_test
