/*
 * Tests the Core transport helpers. validate_base_url enforces the endpoint rule.
 * refresh_admission decides whether a 409 answer is a stale admission that may be renewed once.
 * is_lean_answer checks that a short answer is a committed result for the admitted identity.
 * interaction_output and unfinished_output turn an answer into printed text and an exit kind.
 * uncertain builds errors that say the outcome is unknown.
 */
#include "net/core_transport.hpp"

#include <gtest/gtest.h>

namespace velmora::core_transport_test {
namespace {

TEST(CoreTransport, EndpointRule) {
  // Every rule break shares this message; only text that does not parse as a URL gets the separate
  // "invalid" message.
  const std::string must = "Core endpoint must use HTTPS or loopback HTTP without credentials";
  struct Case {
    const char* url;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {"https://core.example.com", ""},
      {"https://core.example.com:8443/", ""},
      {"http://127.0.0.1:9000/", ""},
      {"http://localhost/", ""},
      {"http://[::1]:1/", ""},
      {"https://core.example.com/v1", must},
      {"http://core.example.com/", must},
      {"http://127.0.0.2/", must},
      {"https://user@core.example.com/", must},
      {"https://user:pw@core.example.com/", must},
      {"https://core.example.com/?", must},
      {"https://core.example.com/#", must},
      {"ftp://127.0.0.1/", must},
      {"not a url", "Core endpoint is invalid"},
      {"", "Core endpoint is invalid"},
  };
  for (const auto& c : cases) {
    auto r = core_transport::validate_base_url(c.url);
    if (c.message.empty()) {
      EXPECT_TRUE(r.has_value()) << c.url;
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.url;
    // Every refusal carries the same code, HTTP 502 and the remote exit kind, whichever part of
    // the URL failed.
    EXPECT_EQ(r.error().code, "core_grant_invalid");
    EXPECT_EQ(r.error().message, c.message) << c.url;
    EXPECT_EQ(r.error().status, 502);
    EXPECT_EQ(r.error().exit_kind, ExitKind::kRemote);
  }
}

// Builds a stale-admission error body. An empty member leaves details untouched; an empty value
// removes the member instead of setting it to "".
std::string stale_body(std::string_view member, std::string_view value) {
  json::Object details{{"recovery_protocol", "velmora.interaction-recovery.v1"},
                       {"outcome", "not_started"},
                       {"failure_stage", "pre_execution"},
                       {"retry_disposition", "renew_admission_once"},
                       {"attempt_id", "66666666-6666-4666-8666-666666666666"},
                       {"reason", "admission_expired"}};
  if (!member.empty()) {
    if (value.empty()) details.erase(std::string(member));
    else details[std::string(member)] = value;
  }
  return json::write_compact(json::Value(json::Object{
      {"error", json::Value(json::Object{{"code", "interaction_admission_stale"},
                                         {"details", json::Value(std::move(details))}})}}));
}

TEST(CoreTransport, StaleAdmissionTest) {
  using Answer = core_transport::CoreAnswer;
  // The default body and three other reasons are accepted, as is an attempt id without hyphens.
  EXPECT_TRUE(core_transport::refresh_admission(Answer{409, stale_body("", ""), {}}));
  for (const char* reason : {"endpoint_changed", "admission_policy_changed", "admission_projection_changed"})
    EXPECT_TRUE(core_transport::refresh_admission(Answer{409, stale_body("reason", reason), {}}));
  EXPECT_TRUE(core_transport::refresh_admission(
      Answer{409, stale_body("attempt_id", "66666666666646668666666666666666"), {}}));

  // Only status 409 with a JSON body qualifies.
  EXPECT_FALSE(core_transport::refresh_admission(Answer{400, stale_body("", ""), {}}));
  EXPECT_FALSE(core_transport::refresh_admission(Answer{409, "not json", {}}));
  const std::pair<const char*, const char*> broken[] = {
      {"retry_disposition", "never_automatic"}, {"reason", "other"},
      {"outcome", "unknown"},                   {"failure_stage", "execution"},
      {"recovery_protocol", "v2"},              {"attempt_id", "nope"},
      {"attempt_id", ""},                       {"reason", ""},
  };
  // Changing any single member refuses renewal. The entries with empty values remove attempt_id or
  // reason, so missing members are covered too.
  for (auto [member, value] : broken)
    EXPECT_FALSE(core_transport::refresh_admission(Answer{409, stale_body(member, value), {}})) << member;
  // A stale code with no details is refused.
  EXPECT_FALSE(core_transport::refresh_admission(
      Answer{409, R"({"error":{"code":"interaction_admission_stale"}})", {}}));
}

TEST(CoreTransport, LeanAnswerMustBeACommittedResultOfTheAdmittedIncarnation) {
  // Identity holds the same four ids as the target, but with the second and third swapped, so the
  // check must map fields by name and not by position.
  const namespace_connection::Identity identity{
      "11111111-1111-4111-8111-111111111111", "22222222-2222-4222-8222-222222222222",
      "33333333-3333-4333-8333-333333333333", "4444abcd-4444-4444-8444-44444444abcd"};
  // The target is in the order instance, lineage, branch, incarnation.
  const std::string target =
      R"(["11111111-1111-4111-8111-111111111111","33333333-3333-4333-8333-333333333333",)"
      R"("22222222-2222-4222-8222-222222222222","4444abcd-4444-4444-8444-44444444abcd"])";
  const std::string attempt = R"("attempt":"66666666-6666-4666-8666-666666666666")";
  // Wraps a control object and the rest of the answer, which by default is a value with empty
  // rows.
  auto answer = [&](std::string control, std::string rest = R"(,"value":{"rows":[]})") {
    return R"({"control":)" + control + rest + "}";
  };
  struct Case {
    std::string body;
    bool lean;
  };
  // Lean only when the outcome is committed, the attempt is a UUID, the target matches the
  // identity and a value member is present; a null value still counts. Missing value, rolled_back,
  // a bad or missing attempt, an empty or missing target, and non-object controls or bodies are
  // not lean.
  const Case cases[] = {
      {answer(R"({"target":)" + target + R"(,"outcome":"committed",)" + attempt + "}"), true},
      {answer(R"({"target":)" + target + R"(,"outcome":"committed",)" + attempt + "}", R"(,"value":null)"), true},
      {answer(R"({"target":)" + target + R"(,"outcome":"committed",)" + attempt + "}", ""), false},
      {answer(R"({"target":)" + target + R"(,"outcome":"rolled_back",)" + attempt + "}"), false},
      {answer(R"({"target":)" + target + R"(,"outcome":"committed","attempt":"nope"})"), false},
      {answer(R"({"target":)" + target + R"(,"outcome":"committed"})"), false},
      {answer(R"({"target":[],"outcome":"committed",)" + attempt + "}"), false},
      {answer(R"({"outcome":"committed",)" + attempt + "}"), false},
      {answer("null"), false},
      {answer("[]"), false},
      {"[]", false},
      {"\"text\"", false},
      {"{}", false},
  };
  for (const auto& c : cases) {
    auto doc = json::parse(c.body);
    ASSERT_TRUE(doc.has_value()) << c.body;
    EXPECT_EQ(core_transport::is_lean_answer(*doc, identity), c.lean) << c.body;
  }
}

TEST(CoreTransport, OutputKeepsJsonAsSentAndHidesEverythingElse) {
  using Answer = core_transport::CoreAnswer;
  struct Case {
    Answer answer;
    std::string text;
    ExitKind kind;
    // The exit kind when the answer ended a command short of its own result.
    ExitKind unfinished;
  };
  // The expected error for a body that is not JSON. It gives the byte count and status but not the
  // body, so submitted values are never printed.
  auto not_json = [](int status, int bytes) {
    const std::string s = std::to_string(status);
    return R"({"error":{"code":"core_response_not_json","details":{"body_bytes":)" +
           std::to_string(bytes) + R"(,"http_status":)" + s +
           R"(},"message":"Core answered HTTP )" + s +
           R"( with a body that isn't JSON; it isn't shown because it can repeat submitted values","status":)" +
           s + "}}\n";
  };
  // A JSON body is printed as sent, with a newline added only when it lacks one. 401 and 403 map
  // to auth, 404 to remote, and 2xx or 302 to success. For unfinished output, a success status
  // becomes remote while auth stays auth.
  const Case cases[] = {
      {{200, "{ \"b\":1, \"a\":2 }", {}}, "{ \"b\":1, \"a\":2 }\n", ExitKind::kSuccess,
       ExitKind::kRemote},
      {{201, "null\n", {}}, "null\n", ExitKind::kSuccess, ExitKind::kRemote},
      {{302, "{}", {}}, "{}\n", ExitKind::kSuccess, ExitKind::kRemote},
      {{401, "{}", {}}, "{}\n", ExitKind::kAuth, ExitKind::kAuth},
      {{403, "{}", {}}, "{}\n", ExitKind::kAuth, ExitKind::kAuth},
      {{404, "{}", {}}, "{}\n", ExitKind::kRemote, ExitKind::kRemote},
      {{503, "", {}}, not_json(503, 0), ExitKind::kRemote, ExitKind::kRemote},
      // An error printed in place of the answer is never a success, whatever the status.
      {{302, "moved", {}}, not_json(302, 5), ExitKind::kRemote, ExitKind::kRemote},
      {{401, "", {}}, not_json(401, 0), ExitKind::kAuth, ExitKind::kAuth},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.answer.status) + " " + c.answer.body);
    auto out = core_transport::interaction_output(c.answer);
    const auto& form = std::get<output::TextForm>(out.form);
    EXPECT_EQ(form.text, c.text);
    EXPECT_EQ(form.exit_kind, c.kind);
    auto unfinished = core_transport::unfinished_output(c.answer);
    const auto& unfinished_form = std::get<output::TextForm>(unfinished.form);
    EXPECT_EQ(unfinished_form.text, c.text);
    EXPECT_EQ(unfinished_form.exit_kind, c.unfinished);
  }
}

TEST(CoreTransport, UncertainErrorsSayTheOutcomeIsUnknown) {
  // The status and message pass through unchanged, and the details always mark the outcome unknown
  // and forbid automatic retry.
  auto e = core_transport::uncertain("core_outcome_unknown", "m", 503);
  EXPECT_EQ(e.exit_kind, ExitKind::kRemote);
  EXPECT_EQ(e.status, 503);
  EXPECT_EQ(json::write_compact(json::Value(*e.details)),
            R"({"outcome":"unknown","retry_disposition":"never_automatic"})");
}

}  // namespace
}  // namespace velmora::core_transport_test
