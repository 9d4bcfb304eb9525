/*
 * Checks the correlation headers and identity record sent with requests: the order of the headers,
 * which optional ones appear, how values that are not safe are dropped, how the identity is filled
 * from a parsed command line, and how the request sequence stops at its maximum.
 */
#include "app/command_table.hpp"
#include "core/correlation.hpp"

#include "cli/args.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace velmora::correlation::correlation_test {
namespace {

std::vector<std::string> names(const Headers& h) {
  std::vector<std::string> out;
  for (const auto& [n, v] : h) out.push_back(n);
  return out;
}

// Returns the first value of that header, or null when it is absent, so the tests can tell a
// left-out header from an empty one.
const std::string* value(const Headers& h, std::string_view name) {
  for (const auto& [n, v] : h)
    if (n == name) return &v;
  return nullptr;
}

TEST(Correlation, HeadersInOrderWithOptionalProfileAndSession) {
  ClientIdentity id{"inv-1", "auth.login", "prod", "s1", 3};
  Headers h = headers(id, "req-1");
  EXPECT_EQ(names(h), (std::vector<std::string>{
                          "x-request-id", "x-velmora-client-kind", "x-velmora-client-name",
                          "x-velmora-client-version", "x-velmora-client-invocation-id",
                          "x-velmora-client-request-id", "x-velmora-client-request-sequence",
                          "x-velmora-client-command-id", "x-velmora-client-operator-mode",
                          "x-velmora-client-profile", "x-velmora-client-session"}));
  EXPECT_EQ(*value(h, "x-velmora-client-request-sequence"), "3");
  EXPECT_EQ(*value(h, "x-velmora-client-kind"), "cli");
  EXPECT_EQ(*value(h, "x-velmora-client-operator-mode"), "agent");

  ClientIdentity bare{"inv-1", "root", std::nullopt, std::nullopt, 0};
  Headers hb = headers(bare, "req-1");
  // Without a profile and a session, 11 headers shrink to 9, and the JSON form has 7 fields with
  // no profile key.
  EXPECT_EQ(hb.size(), 9u);
  EXPECT_EQ(value(hb, "x-velmora-client-session"), nullptr);
  EXPECT_EQ(bare.to_json().size(), 7u);
  EXPECT_EQ(bare.to_json().find("profile"), nullptr);
}

TEST(Correlation, UnsafeValuesAreLeftOutAndOthersKept) {
  ClientIdentity id{"inv", "root", "prod", std::nullopt, 0};
  Headers lf = headers(id, "a\nb");
  EXPECT_EQ(value(lf, "x-request-id"), nullptr);
  EXPECT_EQ(value(lf, "x-velmora-client-request-id"), nullptr);
  // A line feed in the request id drops both headers that carry it, leaving 8 of the 10 an
  // identity with a profile and no session has.
  EXPECT_EQ(lf.size(), 8u);

  Headers tab = headers(id, "a\tb\xC3\xA9");
  EXPECT_EQ(*value(tab, "x-request-id"), "a\tb\xC3\xA9");
  EXPECT_EQ(*value(tab, "x-velmora-client-request-id"), "a\tb\xC3\xA9");

  // insert replaces the value of a name already present, even with an empty value, and refuses a
  // value holding the DEL byte, so a single header with "" remains.
  Headers h;
  insert(h, "x-a", "1");
  insert(h, "x-a", "");
  insert(h, "x-b", "\x7F");
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].second, "");
}

TEST(Correlation, FromTheCommandLineAloneThereIsNoDefaultProfile) {
  // The profile keeps its leading space exactly as typed, and no session appears when none was
  // given.
  auto cli = command_table::parse_cli({"velmora", "--profile", " dev", "auth", "status"});
  ASSERT_TRUE(cli.has_value());
  ClientIdentity id = ClientIdentity::from_cli(*cli, "parse-error", 0);
  EXPECT_EQ(id.command_id, "auth.status");
  EXPECT_EQ(id.profile, " dev");
  EXPECT_FALSE(id.session.has_value());

  auto bare = command_table::parse_cli({"velmora", "--session", "s1"});
  ASSERT_TRUE(bare.has_value());
  ClientIdentity b = ClientIdentity::from_cli(*bare, "inv", 4);
  EXPECT_EQ(b.command_id, "root");
  EXPECT_EQ(b.to_json().find("profile"), nullptr);
  EXPECT_EQ(*b.to_json().find("session"), json::Value("s1"));
  // The third argument of from_cli becomes the request sequence.
  EXPECT_EQ(*b.to_json().find("request_sequence"), json::Value(4));
}

TEST(Correlation, SequenceSaturates) {
  ClientIdentity id;
  id.advance();
  id.advance();
  EXPECT_EQ(id.request_sequence, 2u);
  id.request_sequence = std::numeric_limits<std::uint32_t>::max();
  id.advance();
  EXPECT_EQ(id.request_sequence, std::numeric_limits<std::uint32_t>::max());
  // The capped value is written in decimal in its header.
  EXPECT_EQ(*value(headers(id, "r"), "x-velmora-client-request-sequence"), "4294967295");
}

}  // namespace
}  // namespace velmora::correlation::correlation_test
