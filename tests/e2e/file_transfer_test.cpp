/*
 * Exercises three transfer paths against a FakePlatform that records each request and replays
 * configured Answers: the authenticated upload, the verified download to a file, and the byte
 * download. Uploads stream a local file of a given length through put_authenticated_file. They
 * must keep the cause of each failure, record the answer's status in context.statuses and apply
 * one time budget to the whole transfer. Verified downloads fetch a signed storage address and
 * check both length and SHA-256 digest before replacing the destination. They must leave no
 * temporary file and never expose the signature. get_bytes keeps raw bodies and headers, or turns
 * failures into error codes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/crypto.hpp"
#include "net/file_transfer.hpp"
#include "net/http.hpp"
#include "support/byte_pattern.hpp"
#include "support/fake_platform.hpp"
#include "support/platform_context.hpp"
#include "support/temp_dir.hpp"

namespace velmora::file_transfer_test {
namespace {

namespace fs = std::filesystem;
using file_transfer::download_verified_file;
using file_transfer::put_authenticated_file;
using testing::Answer;
using testing::byte_pattern;
using testing::FakePlatform;
using testing::PlatformContext;


// Hex digest in the form download_verified_file accepts; an upper-cased copy of it is refused in
// the download cases below.
std::string sha256_hex(std::string_view bytes) { return crypto::to_hex(*crypto::sha256(bytes)); }

void write_file(const fs::path& path, std::string_view bytes) {
  // Binary mode keeps the bytes unchanged, and the temporary stream is closed, so the data is
  // written, at the end of the statement.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // Copies the whole file through its stream buffer; binary mode means no newline translation.
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Sorted so the listing can be compared with an expected vector whatever order the directory
  // yields; used to prove no temporary file is left behind.
  std::sort(names.begin(), names.end());
  return names;
}

// ----- upload -----

class Upload : public ::testing::Test {
 protected:
  // Each test gets a fresh fake platform, temporary directory and bearer token, so registered
  // answers and recorded requests start empty.
  FakePlatform platform;
  test_support::TempDir dir;
  secret::Secret token{"upload-token"};
};

TEST_F(Upload, StreamsTheFileWithItsExactLengthThroughTheInternalOrigin) {
  platform.on("PUT", "/api/filesystems/fs1/uploads/u1/content",
              Answer::json(200, R"({"data":{"upload_id":"u1","state":"received"}})"));
  // The profile names the public service; the override sends the request to loopback.
  PlatformContext context("https://api.velmora.invalid");
  context.system.env_vars["VELMORA_INTERNAL_API_ORIGIN"] = platform.base_url();
  // 1048576 + 4097 = 1052673 bytes, not a round size, so the check proves the exact length was
  // streamed.
  std::string bytes = byte_pattern((1 << 20) + 4097);
  write_file(dir / "source.bin", bytes);

  auto answer = put_authenticated_file(
      context.client(), context, "/api/filesystems/fs1/uploads/u1/content", token,
      dir / "source.bin", bytes.size());
  ASSERT_TRUE(answer.has_value()) << answer.error().code;
  EXPECT_EQ(answer->status, 200);
  // Keys come back sorted in compact form, so the answer was parsed and rewritten rather than
  // passed through as text.
  EXPECT_EQ(json::write_compact(answer->value()), R"({"data":{"state":"received","upload_id":"u1"}})");

  auto got = platform.only_request();
  EXPECT_EQ(got.method, "PUT");
  // Compared with == inside EXPECT_TRUE so a failure does not print the whole megabyte body.
  EXPECT_TRUE(got.body == bytes);
  EXPECT_EQ(got.header("content-length"), std::to_string(bytes.size()));
  EXPECT_EQ(got.header("content-type"), "application/octet-stream");
  // A fixed content-length and no transfer-encoding mean the body goes out with a known length
  // rather than chunked.
  EXPECT_FALSE(got.header("transfer-encoding").has_value());
  EXPECT_EQ(got.header("authorization"), "Bearer upload-token");
  // The first request made through this context carries sequence number 1.
  EXPECT_EQ(got.header("x-velmora-client-request-sequence"), "1");
  // The override changes where the request goes but must not add an internal-origin header.
  EXPECT_FALSE(got.header("x-velmora-internal-origin").has_value());
  // context.statuses collects the status of each platform answer, here a single 200.
  EXPECT_EQ(context.statuses, std::vector<std::uint16_t>{200});
}

TEST_F(Upload, AnnouncesOnlyTheSizeItWasGiven) {
  // The file grew after it was described: exactly the described bytes go out.
  platform.on("PUT", "/api/up", Answer::json(200, R"({"data":{}})"));
  PlatformContext context(platform.base_url());
  write_file(dir / "f", "0123456789");
  ASSERT_TRUE(put_authenticated_file(context.client(), context, "/api/up", token, dir / "f", 4));
  // The file holds 10 bytes but the call was given 4, so the body is 0123 and the announced length
  // matches it.
  EXPECT_EQ(platform.only_request().body, "0123");
  EXPECT_EQ(platform.only_request().header("content-length"), "4");
}

TEST_F(Upload, FailuresKeepTheirCauseAndTheAnswersStatus) {
  PlatformContext context(platform.base_url());
  write_file(dir / "f", "abc");

  // The file is gone by the time it is sent: a local error, nothing sent.
  auto missing = put_authenticated_file(context.client(), context, "/api/up", token, dir / "nope", 3);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, "filesystem_local_io_failed");
  // No answer is registered yet and none is needed: the missing file fails the call before a
  // request is made.
  EXPECT_TRUE(platform.requests().empty());

  // An answer that is not JSON is an error of the answer, its status recorded.
  platform.on("PUT", "/api/up", Answer::text(500, "<html>boom</html>"));
  auto html = put_authenticated_file(context.client(), context, "/api/up", token, dir / "f", 3);
  ASSERT_FALSE(html.has_value());
  EXPECT_EQ(html.error().code, "api_response_invalid");
  // The 500 is recorded even though its body could not be read as JSON.
  EXPECT_EQ(context.statuses, std::vector<std::uint16_t>{500});

  // A platform error answer is passed on for printing with its status.
  platform.on("PUT", "/api/denied", Answer::json(403, R"({"error":{"code":"forbidden","message":"no"}})"));
  auto denied = put_authenticated_file(context.client(), context, "/api/denied", token, dir / "f", 3);
  // An HTTP error status alone does not fail the call: the answer comes back with its 403.
  ASSERT_TRUE(denied.has_value());
  EXPECT_EQ(denied->status, 403);
}

TEST_F(Upload, TheTimeBudgetCoversTheWholeUpload) {
  // A stalled answer never replies, so only the client's own budget can end the call.
  Answer stalled;
  stalled.stall = true;
  platform.on("PUT", "/api/slow", stalled);
  PlatformContext context(platform.base_url());
  // With 300 ms against a stalled server, the timeout must fire while the body is still being
  // sent, so the error names the uploading_file phase.
  context.timeout = std::chrono::milliseconds(300);
  write_file(dir / "f", byte_pattern(200000));
  auto r = put_authenticated_file(context.client(), context, "/api/slow", token, dir / "f", 200000);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, "client_request_timeout");
  EXPECT_EQ(*r.error().detail("phase"), json::Value("uploading_file"));
  EXPECT_EQ(*r.error().detail("timeout_ms"), json::Value(300));
  // No status is recorded because no answer arrived.
  EXPECT_TRUE(context.statuses.empty());
}

// ----- verified download -----

class Download : public ::testing::Test {
 protected:
  // The fake platform plays the storage service; storage_url adds a signature query so the tests
  // can check it never leaks.
  FakePlatform storage;
  test_support::TempDir dir;
  // The profile names a public host that no test contacts; requests go only to the storage address
  // given to the download.
  PlatformContext context{"https://api.velmora.invalid"};
  // 700001 bytes of patterned content; the length and digest cases below are derived from it.
  std::string content = byte_pattern(700001);

  std::string storage_url(std::string_view path) {
    return storage.base_url() + std::string(path) + "?X-Signature=secret-signature";
  }
  // Downloads the given storage path into out.bin in the temporary directory, with the announced
  // size and digest.
  Result<void> download(std::string_view path, std::uint64_t size, std::string digest) {
    return download_verified_file(context.client(), storage_url(path), dir / "out.bin", size, digest);
  }
};

TEST_F(Download, ReplacesTheDestinationOnlyWithVerifiedBytesAndSendsNoHeaderOfOurs) {
  storage.on("GET", "/bucket/object", Answer::text(200, content, "application/octet-stream"));
  write_file(dir / "out.bin", "old content");
  // Even with the override set, a storage address is fetched as given.
  context.system.env_vars["VELMORA_INTERNAL_API_ORIGIN"] = "http://127.0.0.1:1";

  // An existing out.bin with old content must be replaced only after the body matches both its
  // size and its digest.
  auto r = download("/bucket/object", content.size(), sha256_hex(content));
  ASSERT_TRUE(r.has_value()) << r.error().code;
  EXPECT_TRUE(read_file(dir / "out.bin") == content);
  // Only out.bin remains, so no temporary file is left next to it.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.bin"});

  auto got = storage.only_request();
  // The signed query is sent unchanged.
  EXPECT_EQ(got.query, "X-Signature=secret-signature");
  // The storage request must carry none of the client's own headers: no x- headers, no
  // authorization, no user-agent.
  for (const auto& [name, value] : got.headers) {
    EXPECT_FALSE(name.starts_with("x-")) << name;
    EXPECT_NE(name, "authorization");
    EXPECT_NE(name, "user-agent");
  }
  // Storage answers are not added to context.statuses, unlike answers from the platform API.
  EXPECT_TRUE(context.statuses.empty());
}

TEST_F(Download, ABadTransferLeavesTheDestinationAsItWasAndNoTemporaryFile) {
  storage.on("GET", "/denied", Answer::json(403, R"({"error":"AccessDenied"})"));
  storage.on("GET", "/object", Answer::text(200, content, "application/octet-stream"));
  // The cut answer announces the full length, sends only 100000 bytes and then stalls, so the
  // reader waits for bytes that never come.
  Answer cut = Answer::text(200, content.substr(0, 100000), "application/octet-stream");
  cut.headers = {{"Content-Length", std::to_string(content.size())}};
  cut.stall_after_head = true;
  storage.on("GET", "/cut", cut);

  // Upper-casing the right digest gives a value the case table expects to be refused, so the
  // digest comparison is case-sensitive.
  std::string upper = sha256_hex(content);
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  struct Case {
    const char* name;
    const char* path;
    std::uint64_t size;
    std::string digest;
    const char* code;
    std::uint16_t status;
  };
  // A size off by one either way, a wrong digest or an upper-case digest gives
  // filesystem_content_mismatch with 502. A storage refusal gives filesystem_download_rejected
  // with its 403, and a stalled body gives client_request_timeout with 408.
  const Case cases[] = {
      {"refused by storage", "/denied", content.size(), sha256_hex(content),
       "filesystem_download_rejected", 403},
      {"one byte longer than announced", "/object", content.size() - 1, sha256_hex(content),
       "filesystem_content_mismatch", 502},
      {"one byte shorter than announced", "/object", content.size() + 1, sha256_hex(content),
       "filesystem_content_mismatch", 502},
      {"another digest", "/object", content.size(), sha256_hex("other"),
       "filesystem_content_mismatch", 502},
      {"digest in upper case", "/object", content.size(), upper, "filesystem_content_mismatch", 502},
      {"connection stalls mid-body", "/cut", content.size(), sha256_hex(content),
       "client_request_timeout", 408},
  };
  // Each case runs twice: an existing destination must stay as it was, and without one nothing may
  // be created.
  for (bool existing : {true, false}) {
    for (const auto& c : cases) {
      // Resetting the destination before each case keeps one case's outcome from affecting the
      // next.
      fs::remove(dir / "out.bin");
      if (existing) write_file(dir / "out.bin", "old content");
      // A short budget only where the body stalls: the whole bodies must arrive in time even
      // on a loaded machine.
      context.timeout = std::string_view(c.path) == "/cut" ? std::chrono::milliseconds(300)
                                                           : std::chrono::milliseconds(30000);
      auto r = download(c.path, c.size, c.digest);
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().code, c.code) << c.name;
      EXPECT_EQ(r.error().status, c.status) << c.name;
      if (existing) {
        EXPECT_EQ(read_file(dir / "out.bin"), "old content") << c.name;
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.bin"}) << c.name;
      } else {
        EXPECT_TRUE(entries(dir.path()).empty()) << c.name;
      }
      // The signed address never shows in the error.
      EXPECT_EQ(json::write_compact(json::Value(r.error().details.value_or(json::Object{})))
                    .find("secret-signature"),
                std::string::npos)
          << c.name;
    }
  }
  EXPECT_TRUE(context.statuses.empty());
}

TEST_F(Download, RefusesAStorageAddressBeforeSendingAnything) {
  // This address is refused with filesystem_download_url_invalid before any request, and no output
  // file appears.
  auto r = download_verified_file(context.client(), "http://storage.example/f?sig=1", dir / "out.bin",
                                                   1, sha256_hex("x"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, "filesystem_download_url_invalid");
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(Download, AnOutputWithoutDirectoryIsWrittenInTheCurrentDirectory) {
  storage.on("GET", "/object", Answer::text(200, "hello", "application/octet-stream"));
  // The working directory is changed only around the call and restored before any assertion, so a
  // failed assertion cannot leave the process inside the temporary directory.
  auto previous = fs::current_path();
  fs::current_path(dir.path());
  auto r = download_verified_file(context.client(), storage_url("/object"), "plain.txt", 5,
                                                   sha256_hex("hello"));
  fs::current_path(previous);
  ASSERT_TRUE(r.has_value()) << r.error().code;
  EXPECT_EQ(read_file(dir / "plain.txt"), "hello");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"plain.txt"});
}

TEST_F(Download, AnEmptyFileIsVerifiedToo) {
  storage.on("GET", "/empty", Answer::text(200, "", "application/octet-stream"));
  // Zero length with the digest of empty input still passes verification and creates an empty
  // file.
  auto r = download("/empty", 0, sha256_hex(""));
  ASSERT_TRUE(r.has_value()) << r.error().code;
  EXPECT_EQ(fs::file_size(dir / "out.bin"), 0u);
}

// ----- byte download -----

TEST(GetBytes, KeepsTheBodyAndHeadersOrExplainsTheFailure) {
  FakePlatform platform;
  // The body holds a zero byte and 0xff, so it must survive as raw bytes rather than text.
  Answer artifact = Answer::text(200, std::string("\x00\xff\x01", 3), "application/octet-stream");
  artifact.headers = {{"X-Artifact-Sha256", "abc"}};
  platform.on("GET", "/api/releases/1/artifact", artifact);
  platform.on("GET", "/api/missing", Answer::json(404, R"({"error":{"code":"not_found","message":"gone"}})"));
  // A 404 whose body is not JSON cannot be read as a platform error, so it becomes
  // api_download_failed instead.
  platform.on("GET", "/api/binary", Answer::text(404, "\xff\xfe", "application/octet-stream"));
  Answer moved = Answer::text(302, "", "text/plain");
  moved.headers = {{"Location", "https://elsewhere.example/"}};
  platform.on("GET", "/api/moved", moved);
  PlatformContext context(platform.base_url());
  secret::Secret token("t");

  // The JSON object passed as query parameters becomes platform=x86_64 on the request.
  auto ok = context.client().get_bytes(context, "/api/releases/1/artifact",
                                       *json::parse(R"({"platform":"x86_64"})"), token);
  ASSERT_TRUE(ok.has_value()) << ok.error().code;
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, std::string("\x00\xff\x01", 3));
  EXPECT_EQ(http::header_value(ok->headers, "x-artifact-sha256"), "abc");
  EXPECT_EQ(platform.requests().back().query, "platform=x86_64");
  EXPECT_EQ(platform.requests().back().header("authorization"), "Bearer t");

  auto missing = context.client().get_bytes(context, "/api/missing", std::nullopt, token);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, "not_found");

  auto binary = context.client().get_bytes(context, "/api/binary", std::nullopt, token);
  ASSERT_FALSE(binary.has_value());
  EXPECT_EQ(binary.error().code, "api_download_failed");

  // A 302 is returned as an answer, not followed, and every answer, including both 404s, has its
  // status recorded in call order.
  auto redirect = context.client().get_bytes(context, "/api/moved", std::nullopt, token);
  ASSERT_TRUE(redirect.has_value());
  EXPECT_EQ(redirect->status, 302);
  EXPECT_EQ(context.statuses, (std::vector<std::uint16_t>{200, 404, 404, 302}));
}

}  // namespace
}  // namespace velmora::file_transfer_test
