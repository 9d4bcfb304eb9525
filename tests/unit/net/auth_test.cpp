/*
 * Tests for the parsers that turn server JSON answers into an authorization, a claimed credential
 * or a password-login credential. Each table-driven test feeds parsed JSON to one parser and
 * checks either the parsed value or the error code, status and "field" detail. The order of the
 * cases follows the order in which the parser checks members, because the detail names the first
 * member that fails. failing_field reads that detail for every failure assertion.
 */
#include "net/auth.hpp"

#include <gtest/gtest.h>

#include "support/json_text.hpp"

namespace velmora::auth_test {
namespace {

using testing::parse_json;

std::string failing_field(const CliError& e) {
  const json::Value* field = e.detail("field");
  return field && field->is_string() ? field->as_string() : "<none>";
}

TEST(AuthorizationAnswer, FieldsAreCheckedInOrder) {
  struct Case {
    const char* data;
    const char* field;
  };
  // Each case differs from a passing answer in one member and expects the earliest bad one. A
  // non-object cli_authorization such as "x" is reported as authorization_id, not as
  // cli_authorization. An empty authorization_id, a numeric claim_token and a missing
  // verification_url are each refused.
  const Case cases[] = {
      {R"("text")", "cli_authorization"},
      {R"({})", "cli_authorization"},
      {R"({"cli_authorization":"x"})", "authorization_id"},
      {R"({"cli_authorization":{"authorization_id":"","claim_token":"c","verification_url":"u"}})",
       "authorization_id"},
      {R"({"cli_authorization":{"authorization_id":"a","claim_token":7,"verification_url":"u"}})",
       "claim_token"},
      {R"({"cli_authorization":{"authorization_id":"a","claim_token":"c"}})", "verification_url"},
  };
  for (const auto& c : cases) {
    auto parsed = auth::parse_authorization(parse_json(c.data));
    ASSERT_FALSE(parsed.has_value()) << c.data;
    EXPECT_EQ(parsed.error().code, "auth_response_invalid");
    EXPECT_EQ(parsed.error().status, 502);
    EXPECT_EQ(failing_field(parsed.error()), c.field) << c.data;
  }
}

TEST(AuthorizationAnswer, PollIntervalAndPause) {
  struct Case {
    const char* interval;  // JSON text, or empty for none
    std::uint64_t seconds;
    std::chrono::seconds pause;
  };
  // Cases where the member is missing, a string, negative or fractional all fall back to 2
  // seconds. Whole numbers are kept as sent, even 0 and UINT64_MAX. claim_pause keeps the pause
  // between 1 and 10 seconds, so 0 gives 1 s, 7 gives 7 s and 60 gives 10 s.
  const Case cases[] = {
      {"", 2, std::chrono::seconds(2)},     {R"("5")", 2, std::chrono::seconds(2)},
      {"-1", 2, std::chrono::seconds(2)},   {"2.5", 2, std::chrono::seconds(2)},
      {"0", 0, std::chrono::seconds(1)},    {"7", 7, std::chrono::seconds(7)},
      {"60", 60, std::chrono::seconds(10)}, {"18446744073709551615", UINT64_MAX, std::chrono::seconds(10)},
  };
  for (const auto& c : cases) {
    std::string data = R"({"cli_authorization":{"authorization_id":"a","claim_token":"c","verification_url":"u")";
    // An empty interval text means the member is left out entirely, which is the "none" case
    // rather than an empty JSON value.
    if (*c.interval) data += std::string(R"(,"poll_interval_seconds":)") + c.interval;
    data += "}}";
    auto parsed = auth::parse_authorization(parse_json(data));
    ASSERT_TRUE(parsed.has_value()) << data;
    EXPECT_EQ(parsed->poll_interval_seconds, c.seconds) << c.interval;
    EXPECT_EQ(auth::claim_pause(parsed->poll_interval_seconds), c.pause) << c.interval;
    // The claim token is wrapped, so the test reads it through expose() and does not compare the
    // wrapper.
    EXPECT_EQ(parsed->claim_token.expose(), "c");
  }
}

// An empty label string is kept as "", while a non-string token_type of 5 falls back to "bearer".
TEST(ClaimAnswer, LabelAndTokenTypeDefaults) {
  auto claimed = auth::parse_claim(parse_json(
      R"({"credential":{"credential_id":"c","principal_id":"p","label":"","token_type":5,"token":"t"}})"));
  ASSERT_TRUE(claimed.has_value());
  EXPECT_EQ(claimed->label, "");
  EXPECT_EQ(claimed->token_type, "bearer");
  EXPECT_EQ(claimed->token.expose(), "t");

  // A null label yields an empty optional. An empty token_type string is kept as "" and does not
  // get the "bearer" default.
  auto unlabelled = auth::parse_claim(
      parse_json(R"({"credential":{"credential_id":"c","principal_id":"p","label":null,"token_type":"","token":"t"}})"));
  ASSERT_TRUE(unlabelled.has_value());
  EXPECT_FALSE(unlabelled->label);
  EXPECT_EQ(unlabelled->token_type, "");
  // The public form never holds the token.
  EXPECT_EQ(json::write_compact(unlabelled->public_value()),
            R"({"credential_id":"c","label":null,"principal_id":"p","token_type":""})");
}

TEST(ClaimAnswer, FieldsAreCheckedInOrder) {
  struct Case {
    const char* data;
    const char* field;
  };
  // An array answer fails on credential. A non-object credential is reported as credential_id, its
  // first inner member. Missing ids, an empty principal_id, and a missing or empty token are each
  // refused by name.
  const Case cases[] = {
      {R"([])", "credential"},
      {R"({"credential":1})", "credential_id"},
      {R"({"credential":{"principal_id":"p","token":"t"}})", "credential_id"},
      {R"({"credential":{"credential_id":"c","principal_id":"","token":"t"}})", "principal_id"},
      {R"({"credential":{"credential_id":"c","principal_id":"p"}})", "token"},
      {R"({"credential":{"credential_id":"c","principal_id":"p","token":""}})", "token"},
  };
  for (const auto& c : cases) {
    auto parsed = auth::parse_claim(parse_json(c.data));
    ASSERT_FALSE(parsed.has_value()) << c.data;
    EXPECT_EQ(failing_field(parsed.error()), c.field) << c.data;
  }
}

TEST(PasswordLoginAnswer, FieldsAreCheckedInOrder) {
  struct Case {
    const char* data;
    const char* field;  // "" when it parses
    const char* credential_id;
  };
  // An empty field marks a case that parses. "session_id|id" is reported when neither member gives
  // a usable string. A string principal is reported as "id". A non-empty session_id is preferred
  // over id, and an empty session_id falls back to id.
  const Case cases[] = {
      {R"(null)", "principal", ""},
      {R"({"session":{}})", "principal", ""},
      {R"({"principal":null})", "session", ""},
      {R"({"principal":{"id":"p"},"session":{"session_id":"","id":7,"session_token":"t"}})", "session_id|id", ""},
      {R"({"principal":"p","session":{"id":"s","session_token":"t"}})", "id", ""},
      {R"({"principal":{"id":"p"},"session":{"id":"s","session_token":""}})", "session_token", ""},
      {R"({"principal":{"id":"p"},"session":{"session_id":"","id":"s","session_token":"t"}})", "", "s"},
      {R"({"principal":{"id":"p"},"session":{"session_id":"sid","id":"s","session_token":"t"}})", "", "sid"},
  };
  for (const auto& c : cases) {
    // The second argument, "ops", is the name that ends up in parentheses in the generated label.
    auto parsed = auth::parse_password_login(parse_json(c.data), "ops");
    if (*c.field) {
      ASSERT_FALSE(parsed.has_value()) << c.data;
      EXPECT_EQ(parsed.error().code, "auth_login_response_invalid");
      EXPECT_EQ(failing_field(parsed.error()), c.field) << c.data;
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << c.data;
    EXPECT_EQ(parsed->credential_id, c.credential_id);
    EXPECT_EQ(parsed->label, "Velmora CLI password login (ops)");
    EXPECT_EQ(parsed->token_type, "bearer");
    EXPECT_EQ(parsed->token.expose(), "t");
  }
}

}  // namespace
}  // namespace velmora::auth_test
