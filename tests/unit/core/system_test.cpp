#include "core/system.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

namespace velmora::system::system_test {
namespace {

TEST(ProcessInput, ANonBlockingStandardInputIsReadToItsEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
  int saved = dup(STDIN_FILENO);
  ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
  close(fds[0]);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let the reader meet no data
    (void)!write(fds[1], "{\"a\":", 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    (void)!write(fds[1], "1}", 2);
    close(fds[1]);
  });
  auto text = ProcessSystem().read_stdin();
  writer.join();
  dup2(saved, STDIN_FILENO);
  close(saved);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, "{\"a\":1}");
}

// A helper we start sees SIGPIPE at its default even though we ignore it ourselves.
TEST(ProcessSpawn, TheHelperDoesNotInheritOurIgnoredSigpipe) {
  test_support::TempDir dir;
  const std::filesystem::path out = dir / "sigign";
  auto previous = signal(SIGPIPE, SIG_IGN);
  auto started = ProcessSystem().spawn_detached(
      {"sh", "-c", "grep ^SigIgn: /proc/self/status > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"",
       out.string()});
  signal(SIGPIPE, previous);
  ASSERT_TRUE(started.has_value()) << started.error();
  // The helper is never waited for; look for its report for a while.
  for (int i = 0; i < 5000 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::ifstream in(out);
  std::string label, mask;
  in >> label >> mask;
  ASSERT_EQ(label, "SigIgn:");
  unsigned long long ignored = std::stoull(mask, nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << mask;
}

}  // namespace
}  // namespace velmora::system::system_test
