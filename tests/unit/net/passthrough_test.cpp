#include "net/passthrough.hpp"

#include <gtest/gtest.h>

namespace velmora::passthrough {
namespace {

TEST(Passthrough, ObjectsGetTheirStatusInMeta) {
  struct Case {
    std::string body;
    std::uint16_t status;
    std::string printed;
  };
  const Case cases[] = {
      {"{\"b\": 1,\n \"a\": {\"d\": 2, \"c\": 3}}", 200, R"({"a":{"c":3,"d":2},"b":1,"meta":{"http_status":200}})"},
      {R"({"meta":{"request_id":"r"},"error":{}})", 404, R"({"error":{},"meta":{"http_status":404,"request_id":"r"}})"},
      {R"({"meta":"text"})", 200, R"({"meta":{"http_status":200}})"},
      {R"({"meta":{"http_status":1}})", 409, R"({"meta":{"http_status":409}})"},
      {R"({"a":1,"a":2})", 200, R"({"a":2,"meta":{"http_status":200}})"},
      {R"({"n":1.50,"big":123456789012345678901234567890})", 200, R"({"big":123456789012345678901234567890,"meta":{"http_status":200},"n":1.50})"},
      {"{\"t\":\"caf\xC3\xA9\"}", 200, "{\"meta\":{\"http_status\":200},\"t\":\"caf\xC3\xA9\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_stdout_with_http_status(c.body, c.status), c.printed + "\n") << c.body;
  }
}

TEST(Passthrough, AnythingElseIsPrintedByteForByte) {
  EXPECT_EQ(json_stdout_with_http_status("[1, 2]", 200), "[1, 2]\n");
  EXPECT_EQ(json_stdout_with_http_status(" \"x\" ", 200), " \"x\" \n");
  EXPECT_EQ(json_stdout_with_http_status("not json", 500), "not json\n");
  EXPECT_EQ(json_stdout_with_http_status("[]\n", 200), "[]\n");
  EXPECT_EQ(json_stdout_with_http_status("", 200), "\n");
  EXPECT_EQ(json_stdout("{}\n"), "{}\n");
}

TEST(Passthrough, ExitKindFollowsTheStatusAlone) {
  const std::pair<std::uint16_t, ExitKind> cases[] = {
      {200, ExitKind::kSuccess}, {302, ExitKind::kSuccess}, {399, ExitKind::kSuccess},
      {401, ExitKind::kAuth},    {403, ExitKind::kAuth},    {400, ExitKind::kRemote},
      {404, ExitKind::kRemote},  {409, ExitKind::kRemote},  {422, ExitKind::kRemote},
      {500, ExitKind::kRemote},  {502, ExitKind::kRemote}};
  for (auto [status, kind] : cases) EXPECT_EQ(exit_kind_for_status(status), kind) << status;
}

TEST(Passthrough, RawDecodingRefusesEmptyAndNonJsonBodies) {
  EXPECT_EQ(RawApiResponse::decode(200, "  \n").error().code, "api_response_empty");
  EXPECT_EQ(RawApiResponse::decode(204, "").error().status, 204);
  EXPECT_EQ(RawApiResponse::decode(502, "").error().code, "upstream_gateway_failure");
  EXPECT_EQ(RawApiResponse::decode(500, "<html>").error().code, "api_response_invalid");
  EXPECT_EQ(RawApiResponse::decode(504, "<html>").error().code, "upstream_gateway_failure");
  auto ok = RawApiResponse::decode(200, "[1]");
  ASSERT_TRUE(ok.has_value());
  auto out = raw_json_output(*ok);
  EXPECT_EQ(std::get<output::TextForm>(out.form).text, "[1]\n");
}

}  // namespace
}  // namespace velmora::passthrough
