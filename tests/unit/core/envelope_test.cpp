/*
 * Checks that an envelope renders as one line of JSON with sorted object keys and a trailing
 * newline. Envelope::success and Envelope::error wrap a body with a Meta holding request_id,
 * http_status and a client block, and render_json prints them; json::write_compact prints a Meta
 * alone.
 */
#include "core/envelope.hpp"

#include <gtest/gtest.h>

namespace velmora::envelope::envelope_test {
namespace {

// This is the client block that Meta::make gives when no identity is supplied. Its fields keep a
// fixed order rather than a sorted one, and no profile appears. The tests append the closing
// braces of meta and of the envelope.
const char* const kDefaultClient =
    R"("client":{"kind":"cli","name":"velmora","version":"0.1.0","invocation_id":"unknown",)"
    R"("request_sequence":0,"command_id":"unknown","operator_mode":"agent"})";

TEST(Envelope, SuccessBeforeAnyRequest) {
  // Keys given as b then a come out as a then b. With no platform answer recorded, a success
  // reports 200.
  auto text = render_json(Envelope::success(json::Object{{"b", 1}, {"a", 2}}, Meta::make("r1")));
  EXPECT_EQ(text, std::string(R"({"data":{"a":2,"b":1},"meta":{"request_id":"r1","http_status":200,)") +
                      kDefaultClient + "}}\n");
}

TEST(Envelope, ErrorBeforeTheRuntimeShowsTheErrorStatus) {
  CliError e("cli_usage_invalid", "CLI arguments are invalid", 400, ExitKind::kUsage);
  e.with_detail("reason", "r").with_detail("kind", "k");
  // The error's 400 becomes meta's http_status because no answer was recorded, and its details
  // print with kind before reason.
  auto text = render_json(Envelope::error(e, Meta::make("r1")));
  EXPECT_EQ(text,
            std::string(R"({"error":{"code":"cli_usage_invalid","message":"CLI arguments are invalid",)"
                        R"("status":400,"details":{"kind":"k","reason":"r"}},"meta":{"request_id":"r1",)"
                        R"("http_status":400,)") +
                kDefaultClient + "}}\n");
}

TEST(Envelope, HttpStatusRule) {
  struct Case {
    std::optional<std::uint16_t> recorded;  // status of the last platform answer
    std::uint16_t error_status;
    std::uint16_t expected_meta;
  };
  const Case cases[] = {
      {std::nullopt, 502, 502},  // no platform answer: the error's status
      {404, 502, 404},           // an answer of 400 or more is kept
      {200, 400, 400},           // a successful answer gives way to the local error
      {400, 500, 400},
  };
  for (const auto& c : cases) {
    Meta meta = Meta::make("r");
    // Meta::make starts at 200, yet the first case still yields 502. Only a status marked explicit
    // counts as a recorded answer, so both fields are set together.
    if (c.recorded) {
      meta.http_status = *c.recorded;
      meta.http_status_explicit = true;
    }
    auto env = Envelope::error(CliError("x", "y", c.error_status, ExitKind::kRemote), meta);
    EXPECT_EQ(env.meta.http_status, c.expected_meta);
    // The body keeps the error's own status, whatever meta reports.
    EXPECT_EQ(env.body.find("status")->as_u64(), c.error_status);
  }
}

TEST(Envelope, ClientBlockWritesProfileAndSessionOnlyWhenSet) {
  correlation::ClientIdentity id;
  id.invocation_id = "inv";
  id.command_id = "auth.status";
  id.profile = "dev";
  id.request_sequence = 3;
  // Only profile is set, so it is the one optional field written, placed between version and
  // invocation_id.
  auto text = json::write_compact(Meta::from_identity("r", id).to_json());
  EXPECT_EQ(text, R"({"request_id":"r","http_status":200,"client":{"kind":"cli","name":"velmora",)"
                  R"("version":"0.1.0","profile":"dev","invocation_id":"inv","request_sequence":3,)"
                  R"("command_id":"auth.status","operator_mode":"agent"}})");
}

TEST(Envelope, MessagesKeepUtf8AndEscapeControls) {
  CliError e("x", "caf\xC3\xA9", 400, ExitKind::kUsage);
  e.with_detail("reason", "a\tb\x01");
  auto text = render_json(Envelope::error(e, Meta::make("r")));
  EXPECT_NE(text.find("\"message\":\"caf\xC3\xA9\""), std::string::npos);
  EXPECT_NE(text.find(R"("reason":"a\tb\u0001")"), std::string::npos);
  // The tab and the control byte are escaped, never written raw, so the final newline is the only
  // one in the output.
  EXPECT_EQ(text.find('\n'), text.size() - 1);
}

}  // namespace
}  // namespace velmora::envelope::envelope_test
