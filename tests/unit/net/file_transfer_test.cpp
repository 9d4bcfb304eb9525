/*
 * Checks the local-file side of transfers and the checks on what the remote side sends back. Files
 * are written into a TempDir and then fed to file_descriptor, which gives a size and a SHA-256
 * digest, and to FileSource, which hands bytes out in pieces capped by the caller's buffer and by
 * the announced size. required_result_u64 and required_result_string pull required fields out of a
 * parsed JSON response. presigned_url decides which download URLs are accepted. Local faults come
 * back as 400 input errors, and faults in what the remote side sent come back as 502 remote
 * errors.
 */
#include "net/file_transfer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace velmora::file_transfer::file_transfer_test {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so it is closed and flushed at the end of this statement, and the
// file is complete before any later read. Binary mode keeps bytes such as '\0' exactly as given.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The reference digest is computed in memory and compared with what the code under test computes
// from disk. The optional result of sha256 is dereferenced without a check.
std::string sha256_hex(std::string_view bytes) { return crypto::to_hex(*crypto::sha256(bytes)); }

TEST(FileDescriptor, GivesTheLengthAndDigestOfTheFile) {
  test_support::TempDir dir;
  write_file(dir / "empty", "");
  auto empty = file_descriptor(dir / "empty");
  ASSERT_TRUE(empty.has_value());
  // An empty file is still described: size zero and a digest, not an error.
  EXPECT_EQ(empty->byte_size, 0u);
  EXPECT_EQ(empty->sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // Longer than one hashing read, ending in the middle of the second.
  std::string bytes((1 << 20) + 12345, '\0');
  // Bytes follow i*7 mod 256, so a skipped, repeated or reordered read changes the digest. For
  // example, i = 37 gives 259 mod 256 = 3.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 256);
  write_file(dir / "big", bytes);
  auto big = file_descriptor(dir / "big");
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->byte_size, bytes.size());
  EXPECT_EQ(big->sha256, sha256_hex(bytes));
  // byte_size is written as a JSON number, not text, and sha256 as the hex string.
  EXPECT_EQ(json::write_compact(big->to_json()),
            R"({"byte_size":)" + std::to_string(bytes.size()) + R"(,"sha256":")" + big->sha256 + "\"}");
}

TEST(FileDescriptor, RefusesWhatIsNotAReadableRegularFile) {
  test_support::TempDir dir;
  // The test cannot run unless the named pipe (mode 0600) is created, so setup failure stops it
  // here.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    const char* code;
    bool has_reason;
  };
  // Only the missing path carries an OS reason. The directory and the pipe are refused by their
  // type alone, so they have no reason detail.
  const Case cases[] = {
      {dir / "missing", "filesystem_unreadable", true},
      {dir.path(), "filesystem_not_regular", false},
      // A named pipe without a writer would block a plain open; it is refused at once.
      {dir / "pipe", "filesystem_not_regular", false},
  };
  for (const auto& c : cases) {
    auto r = file_descriptor(c.path);
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error().code, c.code) << c.path;
    EXPECT_EQ(r.error().status, 400);
    EXPECT_EQ(r.error().exit_kind, ExitKind::kInput);
    // The path detail is the path's string exactly as passed in.
    EXPECT_EQ(*r.error().detail("path"), json::Value(c.path.string()));
    EXPECT_EQ(r.error().detail("reason") != nullptr, c.has_reason) << c.path;
  }
  // The reason is the system's error text for a missing entry.
  EXPECT_EQ(*file_descriptor(dir / "missing").error().detail("reason"),
            json::Value("No such file or directory"));
}

TEST(FileSource, HandsOutTheFileInPiecesUpToItsAnnouncedSize) {
  test_support::TempDir dir;
  std::string bytes(10000, 'x');
  write_file(dir / "f", bytes + "tail written after the size was taken");
  // The file holds 10000 'x' bytes plus a 37-byte tail, but the announced size is 10000, so the
  // tail must never be handed out.
  auto source = FileSource::open(dir / "f", bytes.size());
  ASSERT_TRUE(source.has_value());
  // Never more than the connection asks for at a time.
  std::vector<char> buffer(4096);
  std::vector<std::size_t> pieces;
  while (true) {
    auto n = source->read(buffer.data(), buffer.size());
    ASSERT_TRUE(n.has_value());
    if (*n == 0) break;
    pieces.push_back(*n);
  }
  // 4096 + 4096 + 1808 = 10000. The read after the last piece returns 0, which ends the loop.
  EXPECT_EQ(pieces, (std::vector<std::size_t>{4096, 4096, 1808}));

  // A file that shrank below its announced size cannot keep the announced length.
  auto shrunk = FileSource::open(dir / "f", bytes.size() + 1000);
  ASSERT_TRUE(shrunk.has_value());
  Result<std::size_t> last = 0;
  // The loop runs until a read fails or returns 0. The assertion below requires the failure, so a
  // short file never looks like a complete one.
  do last = shrunk->read(buffer.data(), buffer.size());
  while (last && *last > 0);
  ASSERT_FALSE(last.has_value());
  EXPECT_EQ(last.error().code, "filesystem_local_io_failed");

  // A missing file gives filesystem_local_io_failed here, while file_descriptor reports
  // filesystem_unreadable for the same path.
  auto missing = FileSource::open(dir / "missing", 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, "filesystem_local_io_failed");
  EXPECT_EQ(missing.error().message, "Local file operation failed");
  EXPECT_EQ(*missing.error().detail("reason"), json::Value("No such file or directory"));
}

TEST(RequiredResultFields, ReadIntegersAndTexts) {
  struct Case {
    const char* body;
    std::optional<std::uint64_t> expected;
  };
  // An integer in 0..18446744073709551615 (2^64-1) is accepted, and so is a digit text with an
  // optional '+' and leading zeros. Refused: one past the maximum as a number or as text,
  // negatives, 1.0 and 1e2 even though their values are whole, whitespace, a '-' or a lone '+',
  // empty text, null, a missing key, and a body that is not an object.
  const Case cases[] = {
      {R"({"byte_size":12})", 12},
      {R"({"byte_size":0})", 0},
      {R"({"byte_size":18446744073709551615})", 18446744073709551615ull},
      {R"({"byte_size":"+12"})", 12},
      {R"({"byte_size":"0012"})", 12},
      {R"({"byte_size":18446744073709551616})", std::nullopt},
      {R"({"byte_size":"18446744073709551616"})", std::nullopt},
      {R"({"byte_size":-1})", std::nullopt},
      {R"({"byte_size":1.0})", std::nullopt},
      {R"({"byte_size":1e2})", std::nullopt},
      {R"({"byte_size":"12 "})", std::nullopt},
      {R"({"byte_size":"-12"})", std::nullopt},
      {R"({"byte_size":"+"})", std::nullopt},
      {R"({"byte_size":""})", std::nullopt},
      {R"({"byte_size":null})", std::nullopt},
      {R"({"other":1})", std::nullopt},
      {R"(null)", std::nullopt},
      {R"([12])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = required_result_u64(*json::parse(c.body), "byte_size");
    if (c.expected) {
      ASSERT_TRUE(r.has_value()) << c.body;
      EXPECT_EQ(*r, *c.expected) << c.body;
    } else {
      ASSERT_FALSE(r.has_value()) << c.body;
      // Every refusal carries the same code, message, status, exit kind and field detail.
      EXPECT_EQ(r.error().code, "filesystem_response_invalid");
      EXPECT_EQ(r.error().message, "Filesystem response is missing a required integer field");
      EXPECT_EQ(r.error().status, 502);
      EXPECT_EQ(r.error().exit_kind, ExitKind::kRemote);
      EXPECT_EQ(*r.error().detail("field"), json::Value("byte_size"));
    }
  }

  EXPECT_EQ(*required_result_string(*json::parse(R"({"sha256":"ab"})"), "sha256"), "ab");
  // Only a non-empty string is accepted. Empty text, a number, a missing key or a null body is
  // refused, with a message that differs from the integer case.
  for (const char* body : {R"({"sha256":""})", R"({"sha256":1})", R"({})", "null"}) {
    auto r = required_result_string(*json::parse(body), "sha256");
    ASSERT_FALSE(r.has_value()) << body;
    EXPECT_EQ(r.error().message, "Filesystem response is missing a required field");
    EXPECT_EQ(*r.error().detail("field"), json::Value("sha256"));
  }
}

TEST(PresignedUrl, AcceptsHttpsAndLoopbackHttpOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"https://storage.example/bucket/f?X-Signature=abc", true},
      {"http://127.0.0.1:9000/bucket/f", true},
      {"http://localhost/f", true},
      {"http://[::1]:8080/f", true},
      {"HTTP://LOCALHOST/f", true},
      {"http://storage.example/f", false},
      {"http://127.0.0.2/f", false},
      {"https://user@storage.example/f", false},
      {"https://user:pw@storage.example/f", false},
      {"https://storage.example/f#part", false},
      {"https://storage.example/f#", false},
      {"ftp://storage.example/f", false},
      {"/bucket/f", false},
      {"", false},
  };
  for (const auto& [text, ok] : cases) {
    auto r = file_transfer::presigned_url(text);
    EXPECT_EQ(r.has_value(), ok) << text;
    if (!r) {
      EXPECT_EQ(r.error().code, "filesystem_download_url_invalid");
      EXPECT_EQ(r.error().status, 502);
      EXPECT_EQ(r.error().exit_kind, ExitKind::kRemote);
      // No details at all are attached, so the refused URL text does not appear in the error.
      EXPECT_FALSE(r.error().details.has_value());
    }
  }
}

}  // namespace
}  // namespace velmora::file_transfer::file_transfer_test
