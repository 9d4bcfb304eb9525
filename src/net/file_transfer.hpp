#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/atomic_file.hpp"
#include "core/crypto.hpp"
#include "core/error.hpp"
#include "core/hash_thread.hpp"
#include "core/json.hpp"
#include "core/secret.hpp"
#include "net/http.hpp"
#include "net/passthrough.hpp"
#include "net/url.hpp"

// The local side of file transfers: describing a file before it is uploaded, reading it on
// demand while the connection sends it, and receiving a download into a temporary file that
// only takes the destination's place once its size and digest are proven; the upload and the
// download themselves, sent on the HTTP client; their errors; and the readers of the fields a
// filesystem operation result must carry for a transfer.
namespace velmora::file_transfer {

// The upload body is read from the file as the connection takes it, in reads of at most this
// size (and never more than the connection asks for): small enough to keep memory flat, large
// enough that a gigabyte costs thousands of reads rather than hundreds of thousands.
inline constexpr std::size_t kUploadChunkBytes = 256 * 1024;
// The file is hashed in reads of at most this size before the upload.
inline constexpr std::size_t kHashReadBytes = 1 << 20;
// Temporary download files are named with this prefix and a new UUID, beside the output.
inline constexpr std::string_view kDownloadPrefix = ".velmora-download-";

// What the platform is told about a file before its bytes are sent.
struct SourceDescriptor {
  std::uint64_t byte_size = 0;  // as the file system reported it when the file was opened
  std::string sha256;           // lower-case hexadecimal

  // {"byte_size", "sha256"}
  json::Value to_json() const;
};

// Opens the file, checks that it is a regular file and hashes it from start to end.
// "filesystem_unreadable", "filesystem_metadata_unavailable", "filesystem_not_regular",
// "filesystem_read_failed" (400, kind 2).
Result<SourceDescriptor> file_descriptor(const std::filesystem::path& path);

// "filesystem_local_io_failed" (400, kind 2): a local file of a transfer could not be opened,
// created, written, synced or renamed.
CliError file_io_error(std::string reason);
// "filesystem_content_mismatch" (502, kind 5): a download differs from its announced size or
// digest.
CliError content_mismatch();
// A storage address handed out by the platform: https, or http on a loopback host, without
// user information or fragment (a query, which carries the signature, is allowed).
// "filesystem_download_url_invalid" otherwise; the address is never echoed.
Result<url::Url> presigned_url(std::string_view text);

// Streams a local file of `byte_size` bytes as the body of an authenticated PUT to an API
// path ("content-type: application/octet-stream", the exact "content-length"), read from
// disk as the connection takes it; the client's budget covers the whole upload. The status
// is recorded once the answer's head arrives; the answer is decoded for pass-through.
Result<passthrough::RawApiResponse> put_authenticated_file(
    const http::HttpClient& client, request_context::RequestContext& context, std::string_view path,
    const secret::Secret& token, const std::filesystem::path& file, std::uint64_t byte_size);
// Fetches a storage address without any header of ours into a temporary file beside
// `output`, checking length and SHA-256 (lower-case hexadecimal) on the way, and renames it
// onto `output` only once both match. On any failure the output is as it was and no
// temporary file remains. Nothing is recorded as the invocation's status.
Result<void> download_verified_file(const http::HttpClient& client, std::string_view storage_url,
                                    const std::filesystem::path& output, std::uint64_t byte_size,
                                    std::string_view sha256);

// The member `field` of an operation result as an unsigned 64-bit integer: a JSON integer, or
// a text of decimal digits with an optional leading "+". "filesystem_response_invalid"
// otherwise (also when `value` is not an object).
Result<std::uint64_t> required_result_u64(const json::Value& value, std::string_view field);
// The member `field` as a non-empty text, else "filesystem_response_invalid".
Result<std::string> required_result_string(const json::Value& value, std::string_view field);

// A local file sent as a request body of an announced size: read piece by piece, never more
// than the announced size; a file that ends early is a local file error.
class FileSource : public http::BodySource {
 public:
  // "filesystem_local_io_failed" when the file cannot be opened.
  static Result<FileSource> open(const std::filesystem::path& path, std::uint64_t size);
  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&&) = delete;
  ~FileSource() override;

  std::uint64_t size() const override { return size_; }
  Result<std::size_t> read(char* buffer, std::size_t capacity) override;

 private:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t offset_ = 0;
};

// The receiving end of a storage download. The answer must be 2xx
// ("filesystem_download_rejected" with the storage status otherwise, and no file is made);
// then the body goes into a new temporary file beside the output while its length and
// SHA-256 are followed. `commit` checks both, syncs and renames the file onto the output.
// Until then the output is untouched, and whatever ends without a commit removes the
// temporary file (an interrupt included): the file is one of core/atomic_file's streams.
class VerifiedDownload : public http::BodySink {
 public:
  VerifiedDownload(std::filesystem::path output, std::uint64_t expected_size,
                   std::string expected_sha256);
  ~VerifiedDownload() override;
  VerifiedDownload(const VerifiedDownload&) = delete;
  VerifiedDownload& operator=(const VerifiedDownload&) = delete;

  Result<void> head(std::uint16_t status, const http::HeaderMap& headers) override;
  Result<void> write(std::string_view chunk) override;
  // After the whole body: "filesystem_content_mismatch" unless the length and the digest are
  // the expected ones; local file errors while syncing or renaming.
  Result<void> commit();

 private:
  void discard();

  std::filesystem::path output_;
  std::uint64_t expected_size_;
  std::string expected_sha256_;
  std::unique_ptr<atomic_file::Stream> file_;
  std::uint64_t received_ = 0;
  // Hashing runs beside receiving and writing: a download then costs about the larger of the
  // two rather than their sum.
  std::unique_ptr<hash_thread::HashThread> hasher_;
};

}  // namespace velmora::file_transfer
