/*
 * Tests the request pieces the operation commands build: path helpers that percent-escape each id
 * into one segment, a list query that carries only the options that were set and may add the
 * session scope, and the enqueue and cancel bodies. Each check compares compact JSON text, so the
 * expected strings also fix key order, which comes out alphabetical here.
 */
#include "ops/operation.hpp"

#include <gtest/gtest.h>

#include "cli/args.hpp"

// The requests of `ops operation`: paths, the list query with the session's scope, bodies.
namespace velmora::operation::operation_test {
namespace {

using operation_args::OperationListArgs;

// An absent query prints as "none", so a test can tell "no query" apart from an empty object.
std::string query_text(const std::optional<json::Value>& q) { return q ? json::write_compact(*q) : "none"; }

TEST(OperationPaths, EveryIdIsOneEscapedSegment) {
  EXPECT_EQ(operations_path(), "/api/operations");
  EXPECT_EQ(kinds_path(), "/api/operations/kinds");
  EXPECT_EQ(operation_path("a/b"), "/api/operations/a%2Fb");
  EXPECT_EQ(operation_action_path("op 1", "cancel"), "/api/operations/op%201/cancel");
}

TEST(OperationList, QueryKeysFlagsAndNumbers) {
  OperationListArgs a;
  // Default args set nothing, so no query object is built at all, not even {}.
  EXPECT_EQ(query_text(operation_list_query(a, std::nullopt)), "none");

  // A limit of 0 and an empty state still count as set and are sent, so it is whether a value is
  // present that decides, not whether it looks true.
  a.non_terminal = true;
  a.limit = 0;
  a.state = "";
  EXPECT_EQ(query_text(operation_list_query(a, std::nullopt)), R"({"limit":0,"non_terminal":true,"state":""})");

  OperationListArgs all;
  all.orphaned = all.long_running = true;
  // The largest 32-bit offset is written in full, and the spaces around liveness are kept rather
  // than trimmed.
  all.offset = 4294967295u;
  all.liveness = " stale ";
  EXPECT_EQ(query_text(operation_list_query(all, std::nullopt)),
            R"({"liveness":" stale ","long_running":true,"offset":4294967295,"orphaned":true})");
}

TEST(OperationList, TheSessionNarrowsOnlyWithoutScopeFilters) {
  const SessionScope scope{"org-1", "inst-1", "br-1"};
  struct Case {
    OperationListArgs args;
    const char* expected;
  };
  OperationListArgs plain;
  OperationListArgs by_draft;
  by_draft.draft_id = "d1";
  OperationListArgs by_request;
  by_request.request_id = "r1";
  OperationListArgs by_org;
  by_org.org_id = "o2";
  OperationListArgs by_endpoint;
  by_endpoint.endpoint_id = "e1";
  // With no scope filter the session adds its instance. A draft or request filter gets the
  // session's org added beside it. An explicit org or endpoint filter stops the session from
  // adding anything.
  const Case cases[] = {
      {plain, R"({"instance_id":"inst-1"})"},
      {by_draft, R"({"draft_id":"d1","org_id":"org-1"})"},
      {by_request, R"({"org_id":"org-1","request_id":"r1"})"},
      {by_org, R"({"org_id":"o2"})"},
      {by_endpoint, R"({"endpoint_id":"e1"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(query_text(operation_list_query(c.args, scope)), c.expected);
  // list_uses_session_scope agrees with the table: it is true where the session added a field and
  // false where the endpoint filter stands alone.
  EXPECT_TRUE(list_uses_session_scope(by_draft));
  EXPECT_FALSE(list_uses_session_scope(by_endpoint));
}

TEST(OperationBodies, EnqueueTakesAnObjectAndCancelKeepsTheReasonAsTyped) {
  args::JsonBodyArgs none;
  // With no body given, the enqueue body is an empty object rather than absent.
  EXPECT_EQ(optional_body(none, std::nullopt)->compact(), "{}");
  args::JsonBodyArgs inline_body{R"({"kind":"x","n":1.0})", std::nullopt, false};
  EXPECT_EQ(optional_body(inline_body, std::nullopt)->compact(), R"({"kind":"x","n":1.0})");
  args::JsonBodyArgs from_stdin{std::nullopt, std::nullopt, true};
  // With the stdin flag set, the second argument supplies the body text. Inline text passes
  // through as written, and 1.0 keeps its decimal form.
  EXPECT_EQ(optional_body(from_stdin, std::string(R"({"a":true})"))->compact(), R"({"a":true})");

  // JSON that parses but is not an object is refused as a usage error. Text that does not parse
  // fails earlier with the generic JSON input code checked below.
  for (const char* text : {"[1]", "null", "\"x\""}) {
    auto body = optional_body({text, std::nullopt, false}, std::nullopt);
    ASSERT_FALSE(body.has_value()) << text;
    EXPECT_EQ(body.error().code, "operation_body_invalid");
    EXPECT_EQ(body.error().message, "Operation body JSON must be an object");
    EXPECT_EQ(body.error().exit_kind, ExitKind::kUsage);
  }
  auto broken = optional_body({"{", std::nullopt, false}, std::nullopt);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().code, "json_input_invalid");

  // Cancel copies the reason untouched: no reason gives {}, and whitespace or an empty string is
  // sent as typed.
  EXPECT_EQ(json::write_compact(cancel_body({"op", std::nullopt})), "{}");
  EXPECT_EQ(json::write_compact(cancel_body({"op", "  why  "})), R"({"reason":"  why  "})");
  EXPECT_EQ(json::write_compact(cancel_body({"op", ""})), R"({"reason":""})");
}

}  // namespace
}  // namespace velmora::operation::operation_test
