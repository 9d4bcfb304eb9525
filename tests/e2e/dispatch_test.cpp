/*
 * End-to-end checks of how the command line is routed. Each test runs whole invocations in a fresh
 * Home and checks the exit code. It then checks either the plain-text help page or fields of the
 * JSON envelope, read through at(). Together the tests pin down four things: which words print a
 * page with exit 0, which groups answer command_not_implemented with exit 69 and status 501, that
 * -V and cli version share their data but not their command id, and that -V still answers when the
 * state file cannot be parsed.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/invocation.hpp"

namespace velmora::dispatch_test {
namespace {

using testing::Home;

TEST(Dispatch, BareCliPrintsItsHelpPageWithoutAnEnvelope) {
  Home home;
  auto r = home.run({"cli"});
  EXPECT_EQ(r.exit_code, 0);
  // The help page is plain text, not an envelope, so only its heading is checked; the first 80
  // characters are shown on failure.
  EXPECT_TRUE(r.text.starts_with("# velmora cli\n")) << r.text.substr(0, 80);
}

TEST(Dispatch, GroupsThatAnswerNotImplemented) {
  Home home;
  auto r = home.run({"cli", "api"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_EQ(r.at({"error", "code"}), "command_not_implemented");
  EXPECT_EQ(r.at({"error", "details", "command"}), "api");
  EXPECT_EQ(r.at({"meta", "http_status"}), "501");
}

TEST(Dispatch, CliVersionPrintsTheSameDataAsTheVersionFlag) {
  Home home;
  auto flag = home.run({"-V"});
  auto command = home.run({"cli", "version"});
  EXPECT_EQ(flag.exit_code, 0);
  EXPECT_EQ(command.exit_code, 0);
  EXPECT_EQ(flag.at({"data"}), command.at({"data"}));
  // -V is answered without a parsed command, so its command id reads unknown, while the cli
  // version command reports cli.version.
  EXPECT_EQ(flag.at({"meta", "client", "command_id"}), "unknown");
  EXPECT_EQ(command.at({"meta", "client", "command_id"}), "cli.version");
}

TEST(Dispatch, VersionFlagAnswersWhereTheRuntimeCannotLoad) {
  Home home;
  std::filesystem::create_directories(home.state_dir());
  // A truncated JSON object in the state file stops the runtime from loading: -V must still exit
  // 0, while the parsed command reports state_invalid.
  std::ofstream(home.state_file()) << "{broken";
  EXPECT_EQ(home.run({"-V"}).exit_code, 0);
  EXPECT_EQ(home.run({"cli", "version"}).at({"error", "code"}), "state_invalid");
}

TEST(Dispatch, ParsedHelpCommandAfterAGlobalOption) {
  Home home;
  // A global option with its value placed before help must not stop help topics from being
  // recognised as a command.
  auto r = home.run({"--include", "refs", "help", "topics"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.text.starts_with("# Velmora CLI Help Topics")) << r.text.substr(0, 80);
}

TEST(Dispatch, OpsGroupsGivenAlonePrintTheirPage) {
  Home home;
  // Nothing here needs a credential or the platform: the base URL cannot be reached.
  struct Case {
    std::vector<std::string> words;
    std::string page;  // the help page's first line, or empty for an error
  };
  const Case cases[] = {
      {{"ops"}, "# velmora ops\n"},
      {{"--session", "nowhere", "ops"}, "# velmora ops\n"},
      {{"ops", "machine"}, "# velmora ops machine\n"},
      {{"ops", "usage"}, "# velmora ops usage\n"},
  };
  // Each case is prefixed with a base URL on loopback port 1, and the page field decides between
  // the page branch and the not-implemented branch.
  for (const auto& c : cases) {
    std::vector<std::string> words{"--base-url", "http://127.0.0.1:1"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    auto r = home.run(words);
    if (c.page.empty()) {
      EXPECT_EQ(r.at({"error", "code"}), "command_not_implemented") << r.text;
      EXPECT_EQ(r.exit_code, 69);
    } else {
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_TRUE(r.text.starts_with(c.page)) << r.text.substr(0, 80);
    }
  }
  // A machine key that names no machine is refused before any session, sign-in or request.
  auto refused = home.run({"--base-url", "http://127.0.0.1:1", "--session", "nowhere", "ops", "machine", "show", "."});
  EXPECT_EQ(refused.at({"error", "code"}), "machine_argument_invalid");
  // No notice in the fake system shows the refusal came before any step that would report one.
  EXPECT_TRUE(home.sys.notices.empty());
  // ops operation prints its page as well, even without the base-URL prefix.
  EXPECT_EQ(home.run({"ops", "operation"}).exit_code, 0);
}

TEST(Dispatch, FamiliesAlonePrintTheirPageAndBareGroupsAreNotImplemented) {
  Home home;
  // Each family word given alone prints a page headed with that family's name.
  for (const char* family : {"tenancy", "system", "knowledge"}) {
    auto page = home.run({family});
    EXPECT_EQ(page.exit_code, 0) << family;
    EXPECT_TRUE(page.text.starts_with(std::string("# velmora ") + family + "\n")) << page.text.substr(0, 60);
  }
  struct Case {
    std::vector<std::string> words;
    const char* command;
  };
  // Groups under tenancy given without a subcommand answer not implemented, with the dotted
  // command id in the error details.
  const Case cases[] = {
      {{"tenancy", "org"}, "tenancy.org"},
      {{"tenancy", "project"}, "tenancy.project"},
  };
  for (const auto& c : cases) {
    auto r = home.run(c.words);
    EXPECT_EQ(r.exit_code, 69);
    EXPECT_EQ(r.at({"error", "details", "command"}), c.command);
  }
}

}  // namespace
}  // namespace velmora::dispatch_test
