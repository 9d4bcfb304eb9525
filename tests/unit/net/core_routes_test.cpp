/*
 * Tests the built-in Core route table. table() parses the embedded document once and returns the
 * same object on every call. channel() maps a route to its admission channel by exact match.
 * command() maps a CLI command and optional flag to a route and stops the program when no row
 * matches. parse_table refuses any document that strays from the expected format.
 */
#include "net/core_routes.hpp"

#include <gtest/gtest.h>

namespace velmora::core_routes_test {
namespace {

TEST(CoreRoutes, BuiltInTableHasItsRowsInOrder) {
  const auto& t = core_routes::table();
  EXPECT_EQ(t.format, "velmora.core_interaction_routes.v1");
  EXPECT_TRUE(t.description.starts_with(
      "The Core interaction routes the CLI calls, the admission channel of each, and the CLI "
      "commands that send a JSON body to one."));
  EXPECT_EQ(t.interaction_command, "branch interaction");
  // The row counts and the first, fifth and last rows are fixed here, so adding or reordering rows
  // means updating these checks.
  ASSERT_EQ(t.routes.size(), 22u);
  EXPECT_EQ(t.routes.front().route, "sql");
  EXPECT_EQ(t.routes[4].route, "query/explain");
  EXPECT_EQ(t.routes.back().route, "disclosure");
  ASSERT_EQ(t.commands.size(), 10u);
  EXPECT_EQ(t.commands.back().flag, "--explain");
  // Parsed once: the same table every time.
  EXPECT_EQ(&core_routes::table(), &t);
  EXPECT_TRUE(core_routes::document().ends_with("}\n"));
}

TEST(CoreRoutes, ChannelLookupIsExact) {
  struct Case {
    const char* route;
    std::optional<std::string_view> channel;
  };
  // Matching is exact: a different case, leading whitespace, a trailing slash or an empty route
  // gives no channel.
  const Case cases[] = {
      {"sql", "sql"},           {"batch", "sql"},
      {"exec", "exec"},         {"query/describe", "disclosure"},
      {"query/constraints", "disclosure"}, {"mutation/explain", "mutation"},
      {"subscriptions/deliveries", "ontology"}, {"ontology/model", "ontology"},
      {"Sql", std::nullopt},    {" sql", std::nullopt},
      {"sql/", std::nullopt},   {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(core_routes::channel(c.route), c.channel) << c.route;
}

TEST(CoreRoutes, CommandRowsAreMatchedWithTheirFlag) {
  EXPECT_EQ(core_routes::command("branch query mutate"), "mutation");
  // The flag selects a separate row; validate and explain both lead to query/explain.
  EXPECT_EQ(core_routes::command("branch query mutate", "--explain"), "mutation/explain");
  EXPECT_EQ(core_routes::command("branch query validate"), "query/explain");
  EXPECT_EQ(core_routes::command("branch query explain"), "query/explain");
  EXPECT_EQ(core_routes::command("branch model read"), "disclosure");
  EXPECT_EQ(core_routes::command("branch ontology aggregate"), "ontology/aggregate");
}

TEST(CoreRoutesDeathTest, CommandWithoutRowStopsTheProgram) {
  // A command with a flag that has no row aborts with a message naming the command, instead of
  // returning an empty route.
  EXPECT_DEATH(core_routes::command("branch query mutate", "--dry-run"),
               "`branch query mutate` has no route in the shared Core route table");
  EXPECT_DEATH(core_routes::command("branch query explain", "--explain"), "has no route");
}

TEST(CoreRoutes, DocumentsThatBreakTheFormatAreRefused) {
  // Returns the built-in document with the first occurrence of from replaced, so each bad document
  // differs from a valid one in one place.
  auto replaced = [](std::string_view from, std::string_view to) {
    std::string doc(core_routes::document());
    doc.replace(doc.find(from), from.size(), to);
    return doc;
  };
  ASSERT_TRUE(core_routes::parse_table(core_routes::document()).has_value());
  // Refused in turn: an unknown member in a route row, a command row without route, another format
  // version, a duplicated key, an unknown top-level member, a numeric channel, a null flag, a JSON
  // array and truncated text.
  const std::string bad[] = {
      replaced(R"({"route": "sql", "channel": "sql"})", R"({"route": "sql", "channel": "sql", "x": 1})"),
      replaced(R"({"command": "branch model read", "route": "disclosure"})", R"({"command": "branch model read"})"),
      replaced("velmora.core_interaction_routes.v1", "velmora.core_interaction_routes.v2"),
      replaced(R"("interaction_command": "branch interaction",)",
               R"("interaction_command": "branch interaction", "interaction_command": "x",)"),
      replaced(R"("interaction_command": "branch interaction",)", R"("extra": true, "interaction_command": "branch interaction",)"),
      replaced(R"({"route": "batch", "channel": "sql"})", R"({"route": "batch", "channel": 1})"),
      replaced(R"("flag": "--explain")", R"("flag": null)"),
      "[]",
      "{",
  };
  for (const auto& doc : bad) EXPECT_FALSE(core_routes::parse_table(doc).has_value()) << doc.substr(0, 80);
}

}  // namespace
}  // namespace velmora::core_routes_test
