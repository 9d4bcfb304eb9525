/*
 * Drives the connection client's streaming transfer against a fake platform: a request carries an
 * optional BodySource that is read in pieces, and the answer flows into a BodySink, head first and
 * then body. PatternSource and KeepingSink are test doubles whose failure points are set before
 * the transfer starts. The Transfers fixture builds each request from the fake platform's base URL
 * with a ten-second timeout. The tests cover the announced length of uploads, head-before-body
 * order of downloads, a double's own error coming back as the transfer's local error, refusal of a
 * non-HTTP scheme, and the core admission post to an internal origin.
 */
#include "net/http.hpp"

#include <gtest/gtest.h>

#include "net/core_grant.hpp"
#include "net/request_context.hpp"
#include "support/byte_pattern.hpp"
#include "support/fake_platform.hpp"
#include "support/platform_context.hpp"

namespace velmora::http_transfer_test {
namespace {

using testing::Answer;
using testing::byte_pattern;
using testing::FakePlatform;
using testing::PlatformContext;


// Hands out a generated body piece by piece, failing at a chosen offset when asked.
class PatternSource : public http::BodySource {
 public:
  // The whole body is generated up front; only the way it is handed out is piecewise.
  explicit PatternSource(std::size_t size) : data_(byte_pattern(size)) {}
  std::uint64_t size() const override { return data_.size(); }
  Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    // Once offset_ reaches fail_at, this read fails and so does every later one.
    if (fail_at && offset_ >= *fail_at)
      return fail(CliError("file_read_failed", "The file could not be read", 500, ExitKind::kInternal));
    // Each piece is capped at 4096 bytes whatever the caller's capacity, so a 1 MiB body takes at
    // least 256 reads. At the end, data_.size() - offset_ is 0 and the read returns 0.
    std::size_t n = std::min({capacity, std::size_t{4096}, data_.size() - offset_});
    std::copy_n(data_.data() + offset_, n, buffer);
    offset_ += n;
    // Counts every successful read, including a final zero-length one, but never a failed read.
    ++reads;
    return n;
  }
  // Left unset, the source never fails.
  std::optional<std::size_t> fail_at;
  int reads = 0;

 private:
  std::string data_;
  std::size_t offset_ = 0;
};

// Keeps the head and the body as they arrive, failing after a chosen number of bytes.
class KeepingSink : public http::BodySink {
 public:
  Result<void> head(std::uint16_t s, const http::HeaderMap& h) override {
    status = s;
    headers = h;
    // True only if head arrives before any write has appended body bytes.
    head_before_body = body.empty();
    return {};
  }
  Result<void> write(std::string_view chunk) override {
    // The chunk is kept even when this write then fails, so body holds everything up to and
    // including the failing chunk.
    body.append(chunk);
    if (fail_after && body.size() >= *fail_after)
      return fail(CliError("file_write_failed", "The file could not be written", 500, ExitKind::kInternal));
    return {};
  }
  std::uint16_t status = 0;
  http::HeaderMap headers;
  std::string body;
  bool head_before_body = false;
  std::optional<std::size_t> fail_after;
};

class Transfers : public ::testing::Test {
 protected:
  FakePlatform platform;
  PlatformContext context{platform.base_url()};

  http::Request request(http::Method method, std::string_view path) {
    http::Request r;
    r.method = method;
    // The path is resolved against the context's base URL, which points at the fake platform.
    r.url = *context.client().url(path);
    r.timeout = std::chrono::seconds(10);
    return r;
  }
};

TEST_F(Transfers, UploadsStreamWithTheirLengthAnnounced) {
  platform.on("PUT", "/api/files/f1", Answer::json(200, R"({"data":{"ok":true}})"));
  PatternSource source(1 << 20);
  auto r = request(http::Method::kPut, "/api/files/f1");
  r.stream = &source;
  r.headers = {{"content-type", "application/octet-stream"}};
  KeepingSink sink;
  auto head = context.connection_client()->transfer(r, sink);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->status, 200);
  auto got = platform.only_request();
  EXPECT_EQ(got.body.size(), std::size_t{1} << 20);
  EXPECT_TRUE(got.body == byte_pattern(1 << 20));
  // A source of known size must go out with a content-length header rather than chunked, and with
  // no expect header, as the next lines check.
  EXPECT_EQ(got.header("content-length"), std::to_string(1 << 20));
  EXPECT_EQ(got.header("content-type"), "application/octet-stream");
  EXPECT_FALSE(got.header("transfer-encoding").has_value());
  EXPECT_FALSE(got.header("expect").has_value());
  // With 4096-byte pieces, a 1 MiB body needs 256 reads, so more than 200 rules out one large
  // read.
  EXPECT_GT(source.reads, 200);  // read piece by piece, never whole
}

TEST_F(Transfers, DownloadsReachTheSinkHeadFirst) {
  Answer bytes = Answer::text(200, byte_pattern(300000), "application/octet-stream");
  // The header is set in mixed case and looked up below in lower and upper case, so both the
  // sink's headers and the returned head must match names case-insensitively.
  bytes.headers = {{"X-Velmora-Sha256", "abc"}};
  platform.on("GET", "/api/files/f1/content", bytes);
  KeepingSink sink;
  auto head = context.connection_client()->transfer(request(http::Method::kGet, "/api/files/f1/content"), sink);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(sink.status, 200);
  EXPECT_TRUE(sink.head_before_body);
  EXPECT_TRUE(sink.body == byte_pattern(300000));
  EXPECT_EQ(http::header_value(sink.headers, "x-velmora-sha256"), "abc");
  EXPECT_EQ(http::header_value(head->headers, "X-VELMORA-SHA256"), "abc");
}

TEST_F(Transfers, ASinkOrSourceFailureEndsTheTransferWithItsOwnError) {
  platform.on("GET", "/api/big", Answer::text(200, byte_pattern(1 << 20), "application/octet-stream"));
  KeepingSink sink;
  // The sink fails once it holds 1000 bytes, far short of the 1 MiB body, so the transfer must
  // stop early.
  sink.fail_after = 1000;
  auto down = context.connection_client()->transfer(request(http::Method::kGet, "/api/big"), sink);
  ASSERT_FALSE(down.has_value());
  // local carries the error raised by the test double itself, as opposed to a transport or status
  // error.
  ASSERT_TRUE(down.error().local.has_value());
  EXPECT_EQ(down.error().local->code, "file_write_failed");
  EXPECT_LT(sink.body.size(), std::size_t{1} << 20);

  // The source fails before the body is whole: the server may never get to answer.
  platform.on("PUT", "/api/up", Answer::json(200, "{}"), testing::Use::kOptional);
  PatternSource source(1 << 20);
  // With 4096-byte pieces the first two reads succeed and the third, at offset 8192, fails.
  source.fail_at = 8192;
  auto r = request(http::Method::kPut, "/api/up");
  r.stream = &source;
  KeepingSink unused;
  auto up = context.connection_client()->transfer(r, unused);
  ASSERT_FALSE(up.has_value());
  ASSERT_TRUE(up.error().local.has_value());
  EXPECT_EQ(up.error().local->code, "file_read_failed");
  platform.clear_requests();  // the server may or may not have seen the cut-off request
}

TEST_F(Transfers, OnlyHttpAndHttpsAreSpoken) {
  KeepingSink sink;
  http::Request r;
  r.url = *url::parse("file:///etc/passwd");
  r.timeout = std::chrono::seconds(1);
  auto out = context.connection_client()->transfer(r, sink);
  ASSERT_FALSE(out.has_value());
  // The scheme is refused with no local error, and the sink never receives a byte.
  EXPECT_FALSE(out.error().local.has_value());
  EXPECT_TRUE(sink.body.empty());
}

// The admission URL names a published origin, but the environment variable points at a loopback
// fake; the request must reach the fake and carry the published origin in a header.
TEST(CoreAdmission, GoesToTheLoopbackOriginNamingThePublishedOne) {
  FakePlatform internal;
  internal.on("POST", "/api/core/interaction", Answer::json(200, R"({"data":{"token":"g"}})"));
  PlatformContext context("https://api.velmora.invalid");
  context.system.env_vars["VELMORA_INTERNAL_API_ORIGIN"] = internal.base_url();
  std::vector<url::Url> routes{*url::parse("https://ns.velmora.invalid/")};
  secret::Secret token("tok");
  auto envelope = core_grant::post_admission(
      context.client(), context, *url::parse("https://ns.velmora.invalid/api/core/interaction"),
      routes, token, *json::parse(R"({"lane":"read"})"));
  ASSERT_TRUE(envelope.has_value()) << envelope.error().code;
  EXPECT_EQ(json::write_compact(*std::move(*envelope).into_data()), R"({"token":"g"})");
  auto r = internal.only_request();
  EXPECT_EQ(r.header("x-velmora-internal-origin"), "https://ns.velmora.invalid");
  EXPECT_EQ(r.header("authorization"), "Bearer tok");
  EXPECT_EQ(r.body, R"({"lane":"read"})");
  // Exactly one status, 200, is recorded in the context for the admission call.
  EXPECT_EQ(context.statuses, std::vector<std::uint16_t>{200});
}

}  // namespace
}  // namespace velmora::http_transfer_test
