#include "core/system.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace velmora::system {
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

}  // namespace
}  // namespace velmora::system
