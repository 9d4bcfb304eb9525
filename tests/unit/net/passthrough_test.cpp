#include "net/passthrough.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace velmora::passthrough::passthrough_test {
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

// A 64 MiB answer prints the same bytes the value tree printed: members sorted, white space
// dropped, escapes as the writer makes them, number text kept, "meta" given the status.
TEST(Passthrough, LargeAnswerPrintsTheSameBytes) {
  constexpr std::size_t kSize = 64u << 20;
  const std::string element_in =
      R"({ "name" : "branch-\/N", "id" : N, "size" : 1.50, "tags" : [ "a\u00e9", true, null ],)"
      R"( "owner" : { "org" : "o", "by" : -0 } })";
  const std::string element_out =
      R"({"id":N,"name":"branch-/N","owner":{"by":-0,"org":"o"},"size":1.50,"tags":["a)" "\xC3\xA9" R"(",true,null]})";
  auto numbered = [](std::string text, std::size_t n) {
    for (auto at = text.find('N'); at != std::string::npos; at = text.find('N', at))
      text.replace(at, 1, std::to_string(n));
    return text;
  };
  // The tree agrees with the expected form of one element.
  ASSERT_EQ(json::write_compact(*json::parse(numbered(element_in, 7))), numbered(element_out, 7));

  std::string body = "{\"meta\":{\"request_id\":\"r\"},\n\"data\":{\"branches\":[";
  std::string expected = "{\"data\":{\"branches\":[";
  body.reserve(kSize + 4096);
  expected.reserve(kSize);
  for (std::size_t i = 0; body.size() < kSize; ++i) {
    if (i > 0) {
      body += ",\n";
      expected += ',';
    }
    body += numbered(element_in, i);
    expected += numbered(element_out, i);
  }
  body += "]}}";
  expected += "]},\"meta\":{\"http_status\":200,\"request_id\":\"r\"}}\n";
  ASSERT_GE(body.size(), kSize);

  auto answer = RawApiResponse::decode(200, body);
  ASSERT_TRUE(answer);
  auto printed = raw_json_output(*answer);
  const auto* text = std::get_if<output::TextForm>(&printed.form);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->whole() == expected);
  EXPECT_TRUE(json_stdout_with_http_status(body, 200) == expected);
}

// A printed answer is written in blocks; the first failed write (a reader gone) ends it, and
// its error is the one reported.
TEST(Passthrough, StreamedAnswerStopsAtTheFirstFailedWrite) {
  std::string body = R"({"data":[)";
  for (int i = 0; i < 50000; ++i) body += std::string(i ? "," : "") + R"({"b":1,"a":2})";
  body += "]}";
  auto answer = RawApiResponse::decode(200, body);
  ASSERT_TRUE(answer);
  auto printed = raw_json_output(std::move(*answer));
  const auto& form = std::get<output::TextForm>(printed.form);
  ASSERT_NE(form.source, nullptr);
  EXPECT_TRUE(form.text.empty());

  int writes = 0;
  auto written = form.source->write([&](std::string_view) -> std::expected<void, int> {
    if (++writes == 2) return std::unexpected(EPIPE);
    return {};
  });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), EPIPE);
  EXPECT_EQ(writes, 2);
  // The whole text is still there to be made again.
  EXPECT_TRUE(form.whole().starts_with(R"({"data":[{"a":2,"b":1},)"));
  EXPECT_TRUE(form.whole().ends_with(R"(],"meta":{"http_status":200}})" "\n"));
}

// An answer only printed is held once: checked, rewritten and printed in the buffer it was
// received in (with the room a receiving buffer keeps past it), whether it is already compact
// and in order, laid over lines out of order, or no object; and it prints what the tree prints.
TEST(Passthrough, PassedThroughAnswerIsPrintedFromItsOwnBuffer) {
  std::string items;
  for (int i = 0; i < 30000; ++i)
    items += std::string(i ? ",\n  " : "") + R"({"name": "b-)" + std::to_string(i) + R"(", "id": "\u00e9\/"})";
  const std::string bodies[] = {
      R"({"data":{"a":1,"b":[1,2]},"meta":{"request_id":"r"}})",
      "{\"meta\": {\"z\": 1},\n \"data\": [\n  " + items + "\n]}",
      "[" + items + "]",
      R"({"data":")" + std::string(300000, 'x') + R"("})",
  };
  for (const std::string& text : bodies) {
    std::string body;
    body.reserve(text.size() + kPrintRoom);
    body = text;
    const char* const buffer = body.data();
    auto printed = pass_through(404, std::move(body));
    ASSERT_TRUE(printed) << text.substr(0, 40);
    const auto& form = std::get<output::TextForm>(printed->form);
    EXPECT_EQ(form.exit_kind, ExitKind::kRemote);
    ASSERT_NE(form.source, nullptr);
    const char* first = nullptr;
    std::string whole;
    ASSERT_TRUE(form.source->write([&](std::string_view block) -> std::expected<void, int> {
      if (!first) first = block.data();
      whole.append(block);
      return {};
    }));
    EXPECT_EQ(first, buffer) << text.substr(0, 40);
    EXPECT_TRUE(whole == json_stdout_with_http_status(text, 404)) << text.substr(0, 40);
    auto tree = json::parse(text);
    ASSERT_TRUE(tree);
    if (tree->is_object()) {
      json::Value* meta = tree->find("meta");
      if (!meta) {
        tree->set("meta", json::Value::object());
        meta = tree->find("meta");
      }
      meta->set("http_status", 404);
      EXPECT_TRUE(whole == json::write_compact(*tree) + "\n") << text.substr(0, 40);
    }
  }
}

// The road that only prints refuses what decoding refuses, with the same error: empty and
// gateway answers, and a body that is not JSON with the reader's fault, line and column.
TEST(Passthrough, PassedThroughAnswerIsRefusedAsADecodedOneIs) {
  const std::pair<std::uint16_t, std::string> cases[] = {
      {200, ""}, {204, "  \n"}, {502, ""}, {500, "<html>"}, {504, "<html>"},
      {200, "{\"b\": 1,\n \"a\": [1,, 2]}"}, {200, "{\"a\":\"caf\xC3"}, {200, "[1,\n 2"},
      {200, "{\"meta\": {\"a\": 1},\n\n \"z\": tru}"}, {404, "{\"a\":1} {"},
  };
  for (const auto& [status, body] : cases) {
    auto printed = pass_through(status, body);
    auto decoded = RawApiResponse::decode(status, body);
    ASSERT_FALSE(printed) << body;
    ASSERT_FALSE(decoded) << body;
    EXPECT_EQ(printed.error().code, decoded.error().code) << body;
    EXPECT_EQ(printed.error().status, decoded.error().status) << body;
    const json::Value* reason = printed.error().detail("reason");
    const json::Value* decoded_reason = decoded.error().detail("reason");
    ASSERT_EQ(reason == nullptr, decoded_reason == nullptr) << body;
    if (reason) {
      EXPECT_EQ(*reason, *decoded_reason) << body;
      EXPECT_EQ(reason->as_string(), json::parse(body).error().to_string()) << body;
    }
  }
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
  EXPECT_EQ(std::get<output::TextForm>(out.form).whole(), "[1]\n");
}

// A refused answer, checked as it is rewritten, gets the reader's own account of the fault,
// with its line and column, whether or not the body is an object.
TEST(Passthrough, RefusedAnswerTellsTheReadersFaultWithLineAndColumn) {
  const std::string bodies[] = {
      "{\"b\": 1,\n \"a\": [1,, 2]}", "{\"z\": {\"y\": 1,\n\n   \"x\": \"\\q\"}}", "{\"a\":1} {",
      "[1,\n 2", "{\"meta\": {\"a\": tru}}", "{\"a\":\"\xC3(\"}",
  };
  for (const auto& body : bodies) {
    auto reader = json::parse(body);
    ASSERT_FALSE(reader) << body;
    auto answer = RawApiResponse::decode(200, body);
    ASSERT_FALSE(answer) << body;
    EXPECT_EQ(answer.error().code, "api_response_invalid") << body;
    const json::Value* reason = answer.error().detail("reason");
    ASSERT_NE(reason, nullptr) << body;
    EXPECT_EQ(reason->as_string(), reader.error().to_string()) << body;
  }
}

// A printed answer goes out in large pieces that put together make the same bytes as the text
// made at once, for an object rewritten and for any other body kept as it came.
TEST(Passthrough, PrintedAnswerPiecesMakeTheSameBytes) {
  std::string object = R"({"data":[)";
  std::string array = "[";
  for (int i = 0; i < 60000; ++i) {
    object += std::string(i ? ", " : "") + R"({"b":1,"a":"x\/y"})";
    array += std::string(i ? ", " : "") + R"({"b":1})";
  }
  object += "]}";
  array += "]";
  for (const std::string& body : {object, array}) {
    auto answer = RawApiResponse::decode(200, body);
    ASSERT_TRUE(answer);
    const std::string whole = answer_stdout(*answer);
    EXPECT_EQ(whole, json_stdout_with_http_status(body, 200));
    auto printed = raw_json_output(std::move(*answer));
    const auto& form = std::get<output::TextForm>(printed.form);
    ASSERT_NE(form.source, nullptr);
    std::string pieces;
    std::size_t count = 0;
    ASSERT_TRUE(form.source->write([&](std::string_view piece) -> std::expected<void, int> {
      pieces.append(piece);
      ++count;
      return {};
    }));
    EXPECT_GT(count, 2u);
    EXPECT_TRUE(pieces == whole);
  }
}

}  // namespace
}  // namespace velmora::passthrough::passthrough_test
