/*
 * Moves file bytes between local disk and the platform. file_descriptor reads an upload source
 * once to get its size and SHA-256; FileSource later streams exactly that many bytes as the body
 * of an authenticated PUT. VerifiedDownload receives a storage download into a temporary file
 * beside the output, hashing and writing blocks on a worker thread, and commits it only when both
 * size and digest match. The result readers take integer or string members from an operation's
 * answer, or fail with a 502 filesystem_response_invalid.
 */
#include "net/file_transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>

#include "core/atomic_file.hpp"
#include "core/ids.hpp"
#include "net/answer_member.hpp"

namespace velmora::file_transfer {

namespace {

std::string system_reason(int err) { return std::strerror(err); }

// A 400 input error carrying the offending path.
CliError source_error(const char* code, const char* message, const std::filesystem::path& path) {
  return CliError(code, message, 400, ExitKind::kInput).with_detail("path", path.string());
}

CliError source_error(const char* code, const char* message, const std::filesystem::path& path,
                      int err) {
  return source_error(code, message, path).with_detail("reason", system_reason(err));
}

// Non-blocking, so that a named pipe put in place of a file fails instead of waiting for a
// writer; regular files ignore the flag.
int open_for_reading(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

// Retries only on EINTR; any other failure returns -1 with errno left for the caller to report.
ssize_t read_some(int fd, char* buffer, std::size_t size) {
  while (true) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// A failure of the download's file, told by the system's description of its cause.
CliError file_error(const atomic_file::Failure& failure) {
  return file_io_error(system_reason(failure.error));
}

// The output's directory, "." for a bare file name.
std::filesystem::path directory_of(const std::filesystem::path& output) {
  std::filesystem::path dir = output.parent_path();
  return dir.empty() ? std::filesystem::path(".") : dir;
}

// The storage service's status becomes the error's own status.
CliError download_rejected(std::uint16_t status) {
  return CliError("filesystem_download_rejected", "Storage rejected the download", status,
                  ExitKind::kRemote);
}

CliError response_invalid(const char* message, std::string_view field) {
  return CliError("filesystem_response_invalid", message, 502, ExitKind::kRemote)
      .with_detail("field", std::string(field));
}

}  // namespace

// ----- the upload source -----

json::Value SourceDescriptor::to_json() const {
  return json::Value::record({{"byte_size", byte_size}, {"sha256", sha256}});
}

Result<SourceDescriptor> file_descriptor(const std::filesystem::path& path) {
  int fd = open_for_reading(path);
  // errno is read immediately after the failed open, before anything can overwrite it.
  if (fd < 0)
    return fail(source_error("filesystem_unreadable", "Upload source file could not be opened",
                             path, errno));
  // Closes the descriptor on every return path below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return fail(source_error("filesystem_metadata_unavailable",
                             "Upload source metadata could not be read", path, errno));
  // Directories, pipes and devices are refused before any byte is read.
  if (!S_ISREG(st.st_mode))
    return fail(source_error("filesystem_not_regular", "Upload source must be a regular file", path));

  auto hasher = crypto::Sha256::start();
  if (!hasher) return fail(std::move(hasher.error()));
  auto buffer = std::make_unique<char[]>(kHashReadBytes);
  std::uint64_t hashed = 0;
  while (true) {
    ssize_t n = read_some(fd, buffer.get(), kHashReadBytes);
    // A zero read is end of file; the loop ends with hashed holding every byte seen.
    if (n == 0) break;
    if (n < 0)
      return fail(source_error("filesystem_read_failed", "Upload source file could not be hashed",
                               path, errno));
    hashed += static_cast<std::uint64_t>(n);
    auto r = hasher->update(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    if (!r) return fail(std::move(r.error()));
  }
  // The size and the digest must describe the same bytes, or the platform would reserve an
  // upload that no transfer can satisfy: a file that changed while it was read (or one whose
  // reported size means nothing, as in /proc) is refused before anything is sent.
  if (hashed != static_cast<std::uint64_t>(st.st_size))
    return fail(source_error("filesystem_read_failed", "Upload source file could not be hashed",
                             path)
                    .with_detail("reason", "the file changed while it was read: " +
                                               std::to_string(hashed) + " bytes read, " +
                                               std::to_string(st.st_size) + " reported"));
  // Finished only after the size check, so a digest is never given for bytes whose count disagrees
  // with the file's size.
  auto digest = hasher->finish();
  if (!digest) return fail(std::move(digest.error()));
  return SourceDescriptor{hashed, crypto::to_hex(*digest)};
}

// The size comes from the caller, normally the descriptor's byte_size; the file is not stat'ed
// again here.
Result<FileSource> FileSource::open(const std::filesystem::path& path, std::uint64_t size) {
  int fd = open_for_reading(path);
  if (fd < 0) return fail(file_io_error(system_reason(errno)));
  return FileSource(fd, size);
}

// The moved-from object gets -1, so its destructor closes nothing.
FileSource::FileSource(FileSource&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), offset_(other.offset_) {}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

// Caps each read at the capacity, the chunk size and what is left: with size 100 and 90 bytes
// sent, at most 10 are read. Returns 0 once the announced size is reached, so bytes past it are
// never sent.
Result<std::size_t> FileSource::read(char* buffer, std::size_t capacity) {
  std::uint64_t left = size_ - offset_;
  std::size_t want = static_cast<std::size_t>(
      std::min<std::uint64_t>({capacity, kUploadChunkBytes, left}));
  if (want == 0) return std::size_t{0};
  ssize_t n = read_some(fd_, buffer, want);
  if (n < 0) return fail(file_io_error(system_reason(errno)));
  // The announced length is already on the wire; a file that shrank cannot honour it.
  if (n == 0) return fail(file_io_error("Upload source file ended before its announced size"));
  offset_ += static_cast<std::uint64_t>(n);
  return static_cast<std::size_t>(n);
}

// ----- the verified download -----

VerifiedDownload::VerifiedDownload(std::filesystem::path output, std::uint64_t expected_size,
                                   std::string expected_sha256)
    : output_(std::move(output)),
      expected_size_(expected_size),
      expected_sha256_(std::move(expected_sha256)) {}

VerifiedDownload::~VerifiedDownload() { discard(); }

// The hasher goes first because its thread writes through a raw pointer to file_; destroying the
// file while that thread still runs would leave it writing to a freed stream.
void VerifiedDownload::discard() {
  hasher_.reset();  // its thread, which writes the file, is joined first
  file_.reset();
}

// A non-success status fails before any temporary file is created.
Result<void> VerifiedDownload::head(std::uint16_t status, const http::HeaderMap&) {
  if (!http::is_success(status)) return fail(download_rejected(status));
  if (file_) return {};  // one file per download
  const std::filesystem::path dir = directory_of(output_);
  // Removes only unlocked leftovers carrying the download prefix, so another download still in
  // progress in the same directory keeps its file.
  atomic_file::sweep_leftovers(dir, kDownloadPrefix, "", atomic_file::Leftovers::kUnlockedOnly);
  // A file replaced keeps its permission bits, and the bytes meant for it are never readable
  // more widely while they arrive; a new file gets what a plain create would give it.
  mode_t create_mode = 0666;
  std::optional<mode_t> final_mode;
  struct stat st {};
  // lstat does not follow links, so a symlink at the output is not S_ISREG and gets the
  // plain-create mode 0666 with no final mode.
  if (::lstat(output_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    create_mode = 0600;
    final_mode = st.st_mode & 0777;
  }
  auto file = atomic_file::Stream::create(
      output_, dir / (std::string(kDownloadPrefix) + ids::new_uuid()), create_mode, final_mode);
  if (!file) return fail(file_error(file.error()));
  file_ = std::move(*file);
  // Blocks are hashed and then written, in order, beside the receiving: a write error surfaces
  // at the next piece or at the commit.
  auto hasher = hash_thread::HashThread::start([file = file_.get()](std::string_view block) -> Result<void> {
    if (auto w = file->write(block); !w) return fail(file_error(w.error()));
    return {};
  });
  if (!hasher) return fail(std::move(hasher.error()));
  hasher_ = std::move(*hasher);
  return {};
}

// Saturating add: with received_ at UINT64_MAX - 5, a 10-byte chunk gives UINT64_MAX rather than
// wrapping, which is refused. An overshoot fails before the chunk is hashed or written.
Result<void> VerifiedDownload::write(std::string_view chunk) {
  std::uint64_t n = chunk.size();
  received_ = n > UINT64_MAX - received_ ? UINT64_MAX : received_ + n;
  if (received_ > expected_size_) return fail(content_mismatch());
  // Relies on head having succeeded first, which sets hasher_.
  return hasher_->add(chunk);
}

Result<void> VerifiedDownload::commit() {
  auto finish = [&]() -> Result<void> {
    // Both are unset when head never ran, which means no body stream started.
    if (!file_ || !hasher_)
      return fail(file_io_error("no download body was received"));
    auto digest = hasher_->finish();
    if (!digest) return fail(std::move(digest.error()));
    // The size and the digest must both match; the digest is compared as exact text with the
    // expected value.
    if (received_ != expected_size_ || *digest != expected_sha256_)
      return fail(content_mismatch());
    if (auto done = file_->commit(); !done) return fail(file_error(done.error()));
    return {};
  };
  auto done = finish();
  // On any failure the temporary file is dropped, so the output is left as it was.
  if (!done) discard();
  return done;
}

// ----- errors -----

CliError file_io_error(std::string reason) {
  // Local disk trouble reports exit kind kInput and status 400, with the system's reason.
  return CliError("filesystem_local_io_failed", "Local file operation failed", 400, ExitKind::kInput)
      .with_detail("reason", std::move(reason));
}

CliError content_mismatch() {
  return CliError("filesystem_content_mismatch", "Downloaded content differs from its verified identity",
                  502, ExitKind::kRemote);
}

// Unlike validate_base_url, any path and query are allowed, since the address carries its own
// authorisation; only the scheme, userinfo and fragment are restricted.
Result<url::Url> presigned_url(std::string_view text) {
  auto parsed = url::parse(text);
  bool loopback_http = parsed && parsed->scheme == "http" && url::is_loopback_host(parsed->host);
  if (!parsed || !(parsed->scheme == "https" || loopback_http) || !parsed->username.empty() ||
      !parsed->password.empty() || parsed->fragment)
    return fail(CliError("filesystem_download_url_invalid",
                         "Storage URLs require HTTPS or loopback HTTP without userinfo or fragments",
                         502, ExitKind::kRemote));
  return std::move(*parsed);
}

// ----- the transfers -----

Result<passthrough::RawApiResponse> put_authenticated_file(
    const http::HttpClient& client, request_context::RequestContext& context, std::string_view path,
    const secret::Secret& token, const std::filesystem::path& file, std::uint64_t byte_size) {
  auto target = client.url(path);
  if (!target) return fail(std::move(target.error()));
  auto request = http::new_request(context, http::Method::kPut, std::move(*target), &token);
  if (!request) return fail(std::move(request.error()));
  request->headers.emplace_back("content-type", "application/octet-stream");
  auto source = FileSource::open(file, byte_size);
  if (!source) {
    // The request is never sent, so the bearer is wiped here before returning.
    http::wipe_authorization(request->headers);
    return fail(std::move(source.error()));
  }
  // The request points at the FileSource on this stack, which lives until the stream call returns.
  request->stream = &*source;
  http::AnswerSink sink(&context);
  auto head = client.stream(*request, sink, "uploading_file");
  if (!head) return fail(std::move(head.error()));
  // Any status becomes a response here; a rejected upload is returned as an answer, not as an
  // error.
  return passthrough::RawApiResponse::decode(head->status, http::owned_text(std::move(sink.bytes)));
}

Result<void> download_verified_file(const http::HttpClient& client, std::string_view storage_url,
                                    const std::filesystem::path& output, std::uint64_t byte_size,
                                    std::string_view sha256) {
  auto target = presigned_url(storage_url);
  if (!target) return fail(std::move(target.error()));
  // No header of ours: the address carries its own authorisation, and neither our bearer
  // nor our correlation headers belong at the storage service.
  http::Request request;
  request.url = std::move(*target);
  // Declared before the transfer so that any early return destroys it and drops its temporary
  // file.
  VerifiedDownload sink(output, byte_size, std::string(sha256));
  auto head = client.stream(request, sink, "downloading_file");
  if (!head) return fail(std::move(head.error()));
  // Committed only after the whole stream succeeded.
  return sink.commit();
}

// ----- operation results -----

Result<std::uint64_t> required_result_u64(const json::Value& value, std::string_view field) {
  auto invalid = [&] {
    return fail(response_invalid("Filesystem response is missing a required integer field", field));
  };
  const json::Value* member = value.is_object() ? value.find(field) : nullptr;
  if (!member) return invalid();
  // A number that as_u64 cannot give back is refused.
  if (member->is_number()) {
    auto n = member->as_u64();
    if (!n) return invalid();
    return *n;
  }
  if (!member->is_string()) return invalid();
  std::string_view text = member->as_string();
  // One leading '+' is allowed before the digits, so "+42" gives 42, while "-1", " 42", "4.2", ""
  // and "+" are refused.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return invalid();
  std::uint64_t n = 0;
  // from_chars still rejects overflow: "18446744073709551616" is all digits but out of range, so
  // it is refused.
  auto res = std::from_chars(text.data(), text.data() + text.size(), n);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return invalid();
  return n;
}

Result<std::string> required_result_string(const json::Value& value, std::string_view field) {
  // A value that is not an object gives a null member, which required_text answers with the
  // response_invalid error.
  return answer_member::required_text(value.is_object() ? value.find(field) : nullptr, [&] {
    return response_invalid("Filesystem response is missing a required field", field);
  });
}

}  // namespace velmora::file_transfer
