#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/fake_platform.hpp"
#include "support/invocation.hpp"

// What only a real process shows: an interrupt while a request is in flight ends the
// invocation at once with 130 and nothing printed, and leaves the state file whole.
namespace velmora::interrupt_test {
namespace {

TEST(Interrupt, ARequestInFlightEndsWith130AndPrintsNothing) {
  testing::FakePlatform platform;
  testing::Home home;
  home.store_credential("prod", platform.base_url());
  std::string state_before = home.state_text();

  testing::Answer stalled;
  stalled.stall = true;
  platform.on("GET", "/api/cli/sessions", stalled);

  testing::ChildOptions options;
  options.env = {{"VELMORA_CLI_STATE_DIR", home.state_dir().string()},
                 {"HOME", (home.dir / "home").string()},
                 {"VELMORA_CLI_NO_BROWSER", "1"}};
  options.args = {"session", "list"};
  options.interrupt_when = [&] { return !platform.requests().empty(); };
  auto result = testing::run_velmora(options);

  EXPECT_EQ(result.exit_code, 130);
  EXPECT_EQ(result.stdout_text, "");
  EXPECT_EQ(result.stderr_text, "");
  EXPECT_EQ(platform.requests().size(), 1u);
  EXPECT_EQ(home.state_text(), state_before);
}

}  // namespace
}  // namespace velmora::interrupt_test
