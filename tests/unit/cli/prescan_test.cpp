/*
 * Checks the pre-scan helpers that read raw arguments before full parsing: the first command word,
 * a leading version flag or workspace command, and the request id. Every vector carries the
 * program name first, as real input does.
 */
#include "cli/prescan.hpp"

#include <gtest/gtest.h>

namespace velmora::prescan::prescan_test {
namespace {

Args argv(std::initializer_list<const char*> words) {
  Args a{"velmora"};
  for (const char* w : words) a.emplace_back(w);
  return a;
}

TEST(Prescan, FirstCommandWordStepsOverLeadingValuedGlobals) {
  struct Case {
    Args args;
    std::optional<std::string> first;
  };
  // Only --profile, --request-id, --session and --base-url are stepped over with their values,
  // spaced or joined by "="; --output and --include become the first word themselves. A trailing
  // valued option or a 0xFF word gives no word, while an empty word is returned as it stands.
  const Case cases[] = {
      {argv({}), std::nullopt},
      {argv({"auth", "status"}), "auth"},
      {argv({"--profile", "dev", "--request-id", "abc", "-V"}), "-V"},
      {argv({"--profile=dev", "--session=", "workspace"}), "workspace"},
      {argv({"--output", "json", "-V"}), "--output"},
      {argv({"--include", "refs", "workspace"}), "--include"},
      {argv({"--base-url"}), std::nullopt},
      {argv({""}), ""},
      {Args{"velmora", "\xff", "auth"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(first_command_arg(c.args), c.first);
}

// A version flag counts only as the first command word, so after --output or after auth it is not
// seen.
TEST(Prescan, VersionAndWorkspaceAreDecidedByTheFirstWord) {
  EXPECT_TRUE(global_version_requested(argv({"-V"})));
  EXPECT_TRUE(global_version_requested(argv({"--profile", "dev", "--version"})));
  EXPECT_FALSE(global_version_requested(argv({"--output", "json", "-V"})));
  EXPECT_FALSE(global_version_requested(argv({"auth", "-V"})));
  EXPECT_TRUE(obsolete_workspace_command(argv({"workspace", "list"})));
  EXPECT_TRUE(obsolete_workspace_command(argv({"--session", "s", "workspace"})));
  EXPECT_FALSE(obsolete_workspace_command(argv({"--include", "refs", "workspace"})));
}

// Only the first occurrence counts, empty or dash-led values included; a spaced 0xFF value ends
// the search with none, but one in the "=" form is passed over for the next occurrence.
TEST(Prescan, RequestIdIsTheFirstOccurrenceTakenAsItStands) {
  struct Case {
    Args args;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {argv({"--request-id", "abc", "auth"}), "abc"},
      {argv({"auth", "status", "--request-id", "abc"}), "abc"},
      {argv({"--request-id="}), ""},
      {argv({"--request-id", "-x"}), "-x"},
      {argv({"--request-id"}), std::nullopt},
      {argv({"--request-id=a", "--request-id", "b"}), "a"},
      {Args{"velmora", "--request-id", "\xff", "--request-id=b"}, std::nullopt},
      {Args{"velmora", "--request-id=\xff", "--request-id=b"}, "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(request_id_from_args(c.args), c.id);
}

}  // namespace
}  // namespace velmora::prescan::prescan_test
