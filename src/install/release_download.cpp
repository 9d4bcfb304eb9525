/*
 * Downloads one release artifact and keeps it only if every check against its manifest entry
 * passes. download_verified_artifact builds the query URL and streams the answer into an
 * ArtifactSink. The sink records the status, checks the integrity headers through
 * verify_artifact_headers and caps the body. After streaming, verify_artifact compares size and
 * SHA-256, and release_trust checks the signature. Only then are the bytes returned in a
 * VerifiedDownload.
 */
#include "install/release_download.hpp"

#include <charconv>

#include "install/install_health.hpp"
#include "net/api_envelope.hpp"
#include "net/request_context.hpp"

namespace velmora::release_download {

namespace {

// Error answers are read this far and no further: enough for any platform error document.
constexpr std::size_t kErrorBodyLimit = 1 << 20;

// Every server-side failure here shares status 502 and the remote exit kind; only the code and
// message vary.
CliError remote(const char* code, const char* message) {
  return CliError(code, message, 502, ExitKind::kRemote);
}

CliError size_mismatch(std::uint64_t expected, std::uint64_t actual) {
  return remote("update_artifact_byte_size_mismatch",
                "Downloaded CLI artifact byte size does not match manifest")
      .with_detail("expected", expected)
      .with_detail("actual", actual);
}

// Receives the artifact answer: records its status as soon as the head arrives, checks the
// integrity headers of a successful answer before any byte of the body is kept, and stops the
// transfer as soon as the body grows past what the manifest announced, so a server can make
// the client neither read nor hold more than that.
class ArtifactSink : public http::BodySink {
 public:
  ArtifactSink(request_context::RequestContext& context,
               const release_channel::ReleaseArtifact& artifact)
      : context_(context), artifact_(artifact) {}

  // A status under 400 must pass the header checks here, so a mismatching header stops the
  // transfer before any body byte is kept; error statuses skip them because their headers describe
  // no artifact.
  Result<void> head(std::uint16_t status, const http::HeaderMap& headers) override {
    context_.record_http_status(status);
    status_ = status;
    if (status < 400) return verify_artifact_headers(headers, artifact_);
    return {};
  }

  Result<void> write(std::string_view chunk) override {
    // The cap depends on the status recorded by head: an error body may reach kErrorBodyLimit, an
    // artifact body only its manifest size.
    std::uint64_t limit = status_ >= 400 ? kErrorBodyLimit : artifact_.byte_size;
    // Subtracting from the limit instead of adding to bytes.size() cannot overflow, and
    // bytes.size() never exceeds limit because only chunks that fit are kept. Example: byte_size
    // 100, 90 held, chunk of 20: 20 > 10, so the transfer stops with actual 110.
    if (chunk.size() > limit - bytes.size()) {
      if (status_ >= 400) {
        // An error answer this large is no platform error document.
        return fail(CliError("api_download_failed", "Velmora API download request failed",
                             status_, ExitKind::kRemote));
      }
      return fail(size_mismatch(artifact_.byte_size, bytes.size() + chunk.size()));
    }
    bytes.append(chunk);
    return {};
  }

  // Public so download_verified_artifact can move the body out; for statuses 400 and up it holds
  // the error body instead.
  std::string bytes;

 private:
  request_context::RequestContext& context_;
  const release_channel::ReleaseArtifact& artifact_;
  std::uint16_t status_ = 0;
};

// Tab plus printable ASCII from space to tilde; control bytes and any byte of 0x80 or above are
// refused.
bool is_header_byte(char c) { return c == '\t' || (c >= ' ' && c <= '~'); }

}  // namespace

// The digest is computed again from the bytes. "verified" is a constant true because
// download_verified_artifact builds this value only after size, digest and signature have passed.
Result<json::Value> VerifiedDownload::summary() const {
  auto digest = install_health::sha256_hex(bytes);
  if (!digest) return fail(std::move(digest.error()));
  json::Object signature_json;
  signature_json["algorithm"] = signature.algorithm;
  signature_json["key_id"] = signature.key_id;
  signature_json["verified"] = true;
  json::Object o;
  o["byte_size"] = static_cast<std::uint64_t>(bytes.size());
  o["http_status"] = http_status;
  o["sha256_hex"] = std::move(*digest);
  o["signature"] = std::move(signature_json);
  o["verified"] = true;
  return o;
}

Result<std::optional<std::string>> header_string(const http::HeaderMap& headers,
                                                 std::string_view name) {
  auto value = http::header_value(headers, name);
  if (!value) return std::optional<std::string>{};
  for (char c : *value)
    if (!is_header_byte(c))
      return fail(remote("update_artifact_header_invalid", "Downloaded CLI artifact header is invalid")
                      .with_detail("header", std::string(name))
                      .with_detail("reason", "failed to convert header to a str"));
  return std::optional<std::string>(std::string(*value));
}

Result<void> verify_artifact_headers(const http::HeaderMap& headers,
                                     const release_channel::ReleaseArtifact& artifact) {
  auto sha = header_string(headers, "x-velmora-sha256");
  if (!sha) return fail(std::move(sha.error()));
  // An absent header is accepted; only a present one that differs from the manifest fails.
  if (*sha && **sha != artifact.sha256_hex)
    return fail(remote("update_artifact_header_sha256_mismatch",
                       "Downloaded CLI artifact sha256 header does not match manifest")
                    .with_detail("expected", artifact.sha256_hex)
                    .with_detail("actual", **sha));

  auto size = header_string(headers, "x-velmora-byte-size");
  if (!size) return fail(std::move(size.error()));
  if (*size) {
    std::string_view digits = **size;
    // std::from_chars rejects a leading plus, so one is stripped to accept "+123". A lone "+"
    // leaves nothing and is an invalid digit, while an empty header gets the empty-string reason.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t n = 0;
    const char* reason = nullptr;
    if (digits.empty()) {
      reason = (**size).empty() ? "cannot parse integer from empty string"
                                : "invalid digit found in string";
    } else {
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      // from_chars succeeds on a digit prefix, so "12a" would parse as 12. The whole-string digit
      // test and the end check turn such values, and signs such as "-5", into an invalid digit.
      // "18446744073709551616" is all digits but one past the largest uint64, hence out of range.
      bool all_digits = digits.find_first_not_of("0123456789") == std::string_view::npos;
      if (!all_digits || (ec != std::errc() && ec != std::errc::result_out_of_range) ||
          end != digits.data() + digits.size())
        reason = "invalid digit found in string";
      else if (ec == std::errc::result_out_of_range)
        reason = "number too large to fit in target type";
    }
    if (reason)
      return fail(remote("update_artifact_header_byte_size_invalid",
                         "Downloaded CLI artifact byte size header is invalid")
                      .with_detail("header", "x-velmora-byte-size")
                      .with_detail("value", **size)
                      .with_detail("reason", reason));
    if (n != artifact.byte_size)
      return fail(remote("update_artifact_header_byte_size_mismatch",
                         "Downloaded CLI artifact byte size header does not match manifest")
                      .with_detail("expected", artifact.byte_size)
                      .with_detail("actual", n));
  }

  auto path = header_string(headers, "x-velmora-cli-artifact-path");
  if (!path) return fail(std::move(path.error()));
  if (*path && **path != artifact.artifact_path)
    return fail(remote("update_artifact_header_path_mismatch",
                       "Downloaded CLI artifact path header does not match manifest")
                    .with_detail("expected", artifact.artifact_path)
                    .with_detail("actual", **path));
  return {};
}

Result<void> verify_artifact(std::string_view bytes, const release_channel::ReleaseArtifact& artifact) {
  if (bytes.size() != artifact.byte_size) return fail(size_mismatch(artifact.byte_size, bytes.size()));
  auto digest = install_health::sha256_hex(bytes);
  if (!digest) return fail(std::move(digest.error()));
  if (*digest != artifact.sha256_hex)
    return fail(remote("update_artifact_sha256_mismatch",
                       "Downloaded CLI artifact sha256 does not match manifest")
                    .with_detail("expected", artifact.sha256_hex)
                    .with_detail("actual", *digest));
  return {};
}

Result<VerifiedDownload> download_verified_artifact(
    request_context::RequestContext& context, const release_channel::ReleaseArtifact& artifact,
    std::chrono::nanoseconds timeout, std::string_view trust_root) {
  auto client = request_context::http_client_with_timeout(context, timeout);
  if (!client) return fail(std::move(client.error()));
  json::Object query;
  query["path"] = artifact.artifact_path;
  auto target = client->url_with_query("/api/cli/releases/artifacts", json::Value(std::move(query)));
  if (!target) return fail(std::move(target.error()));

  // Artifacts are public: the correlation headers go with the request, no credential does.
  http::Request request;
  request.url = std::move(*target);
  request.headers = context.next_headers();
  ArtifactSink sink(context, artifact);
  auto head = client->stream(request, sink, "sending_request");
  if (!head) return fail(std::move(head.error()));
  // sink.bytes then holds the error body, at most kErrorBodyLimit bytes, for api_envelope to turn
  // into an error.
  if (head->status >= 400) return fail(api_envelope::binary_error(head->status, sink.bytes));

  // The sink only stopped bodies longer than the manifest size; a shorter one reaches here, so
  // size and digest are checked on the complete bytes before the signature.
  if (auto ok = verify_artifact(sink.bytes, artifact); !ok) return fail(std::move(ok.error()));
  auto signature = release_trust::verify_artifact_signature(sink.bytes, &artifact.signature, trust_root);
  if (!signature) return fail(std::move(signature.error()));
  return VerifiedDownload{std::move(sink.bytes), head->status, std::move(*signature)};
}

}  // namespace velmora::release_download
