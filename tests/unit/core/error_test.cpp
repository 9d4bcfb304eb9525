/*
 * Exercises error handling: each ExitKind's process exit code, and how CliError details are added,
 * replaced, typed and printed. It also covers how remap carries an error's status and kind into a
 * new code and message, and the shared constructors. Errors are printed through an error envelope
 * so the details appear as users see them.
 */
#include "core/envelope.hpp"
#include "core/error.hpp"

#include <gtest/gtest.h>

namespace velmora::error_test {
namespace {

// Takes the error by value and moves it into the envelope, so callers may pass temporaries or
// copies.
std::string render_error(CliError e) {
  return envelope::render_json(envelope::Envelope::error(std::move(e), envelope::Meta::make("r")));
}

TEST(ExitKind, MapsEveryKindToItsProcessExitCode) {
  const std::pair<ExitKind, int> table[] = {
      {ExitKind::kSuccess, 0}, {ExitKind::kUsage, 2},     {ExitKind::kInput, 3},
      {ExitKind::kAuth, 4},    {ExitKind::kTransport, 5}, {ExitKind::kRemote, 6},
      {ExitKind::kNotImplemented, 69}, {ExitKind::kInternal, 70}};
  for (auto [kind, code] : table) EXPECT_EQ(error::exit_code(kind), code);
}

TEST(CliError, DetailsAreAbsentUntilAddedAndKeptInKeyOrder) {
  CliError plain("x_failed", "X failed", 400, ExitKind::kUsage);
  // With no detail added, the key is missing altogether rather than printed as an empty object.
  EXPECT_EQ(render_error(plain).find("details"), std::string::npos);

  // The second reason replaces the first. Placement follows sorted keys, not the order of the
  // with_detail calls.
  auto e = CliError("x_failed", "X failed", 400, ExitKind::kUsage)
               .with_detail("reason", "first")
               .with_detail("field", "f")
               .with_detail("path", "p")
               .with_detail("reason", "second");
  auto text = render_error(e);
  EXPECT_NE(text.find(R"("details":{"field":"f","path":"p","reason":"second"})"), std::string::npos)
      << text;
}

TEST(CliError, DetailValuesKeepTheirJsonType) {
  auto e = CliError("c", "m", 400, ExitKind::kUsage)
               .with_detail("list", std::vector<std::string>{"b", "a"})
               .with_detail("count", std::uint64_t{7})
               .with_detail("flag", true);
  // The array keeps its given order b, a while object keys are sorted. The integer and the bool
  // stay a JSON number and a boolean.
  EXPECT_EQ(json::write_compact(*e.details), R"({"count":7,"flag":true,"list":["b","a"]})");
}

TEST(CliError, RemapKeepsStatusKindAndWhyTheSourceFailed) {
  // The old error's own details stay; its code and message win over details of their name.
  auto old = CliError("old_code", "Old message", 409, ExitKind::kRemote)
                 .with_detail("path", "p")
                 .with_detail("reason", "r")
                 .with_detail("source_code", "older_code");
  // remap leaves old untouched, so it still holds older_code, while the new error's source_code is
  // overwritten with the old code.
  CliError e = old.remap("new_code", "New message");
  EXPECT_EQ(e.code, "new_code");
  EXPECT_EQ(e.message, "New message");
  EXPECT_EQ(e.status, 409);
  EXPECT_EQ(e.exit_kind, ExitKind::kRemote);
  EXPECT_EQ(json::write_compact(*e.details),
            R"({"path":"p","reason":"r","source_code":"old_code","source_message":"Old message"})");
  EXPECT_EQ(old.detail("source_code")->as_string(), "older_code");

  // An error without details gains only the two source details.
  CliError bare = CliError("bare", "Bare", 502, ExitKind::kTransport).remap("n", "N");
  EXPECT_EQ(json::write_compact(*bare.details), R"({"source_code":"bare","source_message":"Bare"})");
}

TEST(CliError, SharedConstructors) {
  CliError ni = CliError::not_implemented("tenancy.org");
  EXPECT_EQ(error::exit_code(ni.exit_kind), 69);
  EXPECT_EQ(ni.status, 501);
  EXPECT_EQ(json::write_compact(*ni.details), R"({"command":"tenancy.org"})");

  // Thirty seconds gives timeout_ms 30000. whole_millis truncates, so 999,999 nanoseconds, just
  // under one millisecond, gives 0.
  CliError t = CliError::client_request_timeout(std::chrono::seconds(30), "sending_request", "r");
  EXPECT_EQ(error::exit_code(t.exit_kind), 5);
  EXPECT_EQ(t.status, 408);
  EXPECT_EQ(json::write_compact(*t.detail("timeout_ms")), "30000");
  EXPECT_EQ(t.detail("source")->as_string(), "client");
  EXPECT_EQ(t.detail("retry_safety")->as_string(), "inspect_state_after_dispatch");
  EXPECT_EQ(error::whole_millis(std::chrono::milliseconds(1500)), 1500u);
  EXPECT_EQ(error::whole_millis(std::chrono::nanoseconds(999'999)), 0u);
}

}  // namespace
}  // namespace velmora::error_test
