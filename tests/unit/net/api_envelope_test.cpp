/*
 * Tests how ApiEnvelope::decode and into_data turn an HTTP status and body into the data member or
 * a CliError, and how binary_error reads a failed download. A usable error object wins over data
 * and gives the code, message, status and exit kind. An error object that is malformed or repeats
 * code, message or status counts as absent. Data under a failure status becomes
 * api_response_missing_data (399 passes, 400 does not). Malformed JSON, trailing text and nesting
 * past 128 levels give api_response_invalid. Empty or non-JSON bodies under the gateway statuses
 * tested give upstream_gateway_failure.
 */
#include "net/api_envelope.hpp"

#include <gtest/gtest.h>

namespace velmora::api_envelope::api_envelope_test {
namespace {

// Decodes the body and then unwraps its data, passing any decode error on unchanged, so each check
// sees one Result.
Result<json::Value> data_of(std::uint16_t status, std::string_view body) {
  auto envelope = ApiEnvelope::decode(status, body);
  if (!envelope) return fail(envelope.error());
  return std::move(*envelope).into_data();
}

TEST(ApiEnvelope, DataAndErrors) {
  EXPECT_EQ(*data_of(200, R"({"data":null})"), json::Value());
  EXPECT_EQ(json::write_compact(*data_of(201, R"({"data":{"a":[1]}})")), R"({"a":[1]})");

  // With both data and an error, the error wins and keeps the HTTP status 200 with a remote exit
  // kind.
  auto both = data_of(200, R"({"data":1,"error":{"code":"c","message":"m"}})");
  EXPECT_EQ(both.error().code, "c");
  EXPECT_EQ(both.error().message, "m");
  EXPECT_EQ(both.error().status, 200);
  EXPECT_EQ(both.error().exit_kind, ExitKind::kRemote);

  // A 403 maps to the auth exit kind, remote details are wrapped under remote_details, and null
  // details leave none.
  auto details = data_of(403, R"({"error":{"code":"c","message":"m","details":{"x":1}}})");
  EXPECT_EQ(details.error().exit_kind, ExitKind::kAuth);
  EXPECT_EQ(json::write_compact(*details.error().details), R"({"remote_details":{"x":1}})");
  EXPECT_FALSE(data_of(403, R"({"error":{"code":"c","message":"m","details":null}})").error().details);

  // A status inside the error object replaces the HTTP status and decides the exit kind: 401
  // inside a 500 gives auth, and 500 inside a 401 gives remote.
  auto remote_status = data_of(500, R"({"error":{"code":"c","message":"m","status":401}})");
  EXPECT_EQ(remote_status.error().status, 401);
  EXPECT_EQ(remote_status.error().exit_kind, ExitKind::kAuth);
  auto inner_500 = data_of(401, R"({"error":{"code":"c","message":"m","status":500}})");
  EXPECT_EQ(inner_500.error().status, 500);
  EXPECT_EQ(inner_500.error().exit_kind, ExitKind::kRemote);

  // Data under a failure status is no result: without a usable error it is missing data.
  EXPECT_EQ(json::write_compact(*data_of(399, R"({"data":1})")), "1");
  for (std::uint16_t status : {400, 401, 500}) {
    auto failed = data_of(status, R"({"data":{"ok":true}})");
    ASSERT_FALSE(failed.has_value()) << status;
    EXPECT_EQ(failed.error().code, "api_response_missing_data");
    EXPECT_EQ(failed.error().status, status);
    EXPECT_EQ(failed.error().exit_kind, ExitKind::kRemote);
  }
}

TEST(ApiEnvelope, UnusableErrorObjectsCountAsAbsent) {
  // Refused in turn: a status that is text, too large for the 16-bit status, negative or
  // fractional; a missing or non-text code or message; a repeated code; a status written once
  // through a JSON escape and once plainly; and an error that is not an object.
  for (std::string body : {
           R"({"error":{"code":"c","message":"m","status":"404"}})",
           R"({"error":{"code":"c","message":"m","status":70000}})",
           R"({"error":{"code":"c","message":"m","status":-1}})",
           R"({"error":{"code":"c","message":"m","status":404.5}})",
           R"({"error":{"code":"c"}})",
           R"({"error":{"code":1,"message":"m"}})",
           R"({"error":{"code":"c","message":null}})",
           R"({"error":{"code":"a","message":"m","code":"b"}})",
           R"({"error":{"code":"a","message":"m","\u0073tatus":1,"status":2}})",
           R"({"error":"text"})",
       }) {
    // Each falls back to missing data, carrying the HTTP status 404.
    auto r = data_of(404, body);
    ASSERT_FALSE(r.has_value()) << body;
    EXPECT_EQ(r.error().code, "api_response_missing_data") << body;
    EXPECT_EQ(r.error().status, 404);
  }
  // Other members may repeat; so may members elsewhere in the body.
  EXPECT_EQ(data_of(404, R"({"error":{"code":"c","message":"m","x":1,"x":2},"data":{"code":1,"code":2}})")
                .error()
                .code,
            "c");
  // The code comes from the second error member, even though the first repeats its own code.
  EXPECT_EQ(data_of(404, R"({"error":{"code":"a","code":"b","message":"m"},"error":{"code":"c","message":"m"}})")
                .error()
                .code,
            "c");
}

TEST(ApiEnvelope, BodiesWithoutAnEnvelope) {
  // Whitespace, an array or a string is missing data; text after the object is invalid with a
  // reason detail; and an HTML page under 500 is a remote failure.
  EXPECT_EQ(data_of(200, "   ").error().code, "api_response_missing_data");
  EXPECT_EQ(data_of(200, "[1]").error().code, "api_response_missing_data");
  EXPECT_EQ(data_of(200, "\"x\"").error().code, "api_response_missing_data");
  auto trailing = data_of(200, "{}x");
  EXPECT_EQ(trailing.error().code, "api_response_invalid");
  EXPECT_NE(trailing.error().detail("reason"), nullptr);
  EXPECT_EQ(data_of(500, "<html></html>").error().exit_kind, ExitKind::kRemote);
}

// An answer is read as a tree at most 128 arrays or objects deep; a deeper one is an unusable
// answer, however deep, and never exhausts the stack.
TEST(ApiEnvelope, NestingDeeperThanTheReaderAllowsIsAnUnusableAnswer) {
  // Wraps depth-1 nested empty arrays in the data object, so 128 gives 127 arrays plus the object,
  // which is 128 levels.
  auto nested = [](std::size_t depth) {
    return R"({"data":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  EXPECT_TRUE(data_of(200, nested(128)).has_value());
  for (std::size_t depth : {129u, 100000u}) {
    auto deep = data_of(200, nested(depth));
    ASSERT_FALSE(deep.has_value()) << depth;
    EXPECT_EQ(deep.error().code, "api_response_invalid");
    EXPECT_EQ(deep.error().exit_kind, ExitKind::kRemote);
  }
  // A million opening brackets that never close must also be refused as invalid.
  auto unclosed = data_of(200, std::string(1000000, '['));
  ASSERT_FALSE(unclosed.has_value());
  EXPECT_EQ(unclosed.error().code, "api_response_invalid");
}

TEST(ApiEnvelope, GatewayFailures) {
  // An empty body under 502 is a transport failure whose details describe the response and how a
  // retry may proceed.
  auto empty = data_of(502, " ");
  EXPECT_EQ(empty.error().code, "upstream_gateway_failure");
  EXPECT_EQ(empty.error().exit_kind, ExitKind::kTransport);
  EXPECT_EQ(json::write_compact(*empty.error().details),
            R"({"http_status":502,"response_body_included":false,"response_bytes":0,)"
            R"("response_kind":"empty_response","retry_safety":"inspect_state_after_dispatch",)"
            R"("safe_next_action":"Retry read-only requests; before retrying a mutation, inspect its )"
            R"(server-side state or reuse its documented idempotency key","source":"upstream_gateway"})");
  // 1234 non-JSON bytes under 524 keep that status and record the response kind and byte count.
  auto page = data_of(524, std::string(1234, 'x'));
  EXPECT_EQ(page.error().status, 524);
  EXPECT_EQ(*page.error().detail("response_kind"), json::Value("non_json_response"));
  EXPECT_EQ(*page.error().detail("response_bytes"), json::Value(1234));
  // A gateway status with a JSON body is an ordinary answer.
  EXPECT_EQ(data_of(503, R"({"error":{"code":"busy","message":"m"}})").error().code, "busy");
}

TEST(ApiEnvelope, FailedDownloads) {
  // Non-JSON bytes or a data envelope give a download failure, and a JSON error passes its own
  // code through. An empty body is missing data except under 502, where it is a gateway failure,
  // and plain text under 500 is invalid.
  EXPECT_EQ(binary_error(404, "\xFF\xFE").code, "api_download_failed");
  EXPECT_EQ(binary_error(404, R"({"error":{"code":"gone","message":"m"}})").code, "gone");
  EXPECT_EQ(binary_error(404, R"({"data":{}})").code, "api_download_failed");
  EXPECT_EQ(binary_error(404, "").code, "api_response_missing_data");
  EXPECT_EQ(binary_error(502, "").code, "upstream_gateway_failure");
  EXPECT_EQ(binary_error(500, "oops").code, "api_response_invalid");
}

}  // namespace
}  // namespace velmora::api_envelope::api_envelope_test
