#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/correlation.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/secret.hpp"
#include "core/system.hpp"
#include "net/api_envelope.hpp"
#include "net/passthrough.hpp"
#include "net/url.hpp"

namespace velmora::request_context {
class RequestContext;
}

// The one place where a request becomes bytes on the wire and an answer comes back: the
// connection client of the invocation (shared, reused across requests, never following a
// redirect, asking for gzip, verifying TLS against the system's trust store) and the platform
// client value made from it per use (base URL and time budget).
namespace velmora::http {

enum class Method : std::uint8_t { kGet, kPost, kPut, kPatch, kDelete };
std::string_view method_name(Method method);

// True for a 2xx status: the request was received, understood and accepted.
constexpr bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// (name, value) pairs in order; names lower case.
using HeaderMap = correlation::Headers;
// True when the text may stand in a header field: no control byte but tab, and no DEL.
bool is_header_text(std::string_view text);
// The first value of a header, the name compared without regard to ASCII case.
std::optional<std::string_view> header_value(const HeaderMap& headers, std::string_view name);

// What the transport library said when a request failed.
struct TransportError {
  bool timed_out = false;
  std::string text;
};

// A request body read piece by piece (a file upload), sent with its length announced.
class BodySource {
 public:
  virtual ~BodySource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills at most `capacity` bytes; 0 only at the end. An error ends the request.
  virtual Result<std::size_t> read(char* buffer, std::size_t capacity) = 0;
};

// Where an answer goes: its head once it has arrived, then its body chunk by chunk (a
// download written to disk, or a text collected in memory). An error ends the request.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual Result<void> head(std::uint16_t status, const HeaderMap& headers) = 0;
  virtual Result<void> write(std::string_view chunk) = 0;
};

struct Request {
  Method method = Method::kGet;
  url::Url url;
  HeaderMap headers;
  std::optional<std::string> body;  // sent whole
  const std::string* body_text = nullptr;  // or sent whole from the caller's text; not owned
  BodySource* stream = nullptr;     // or streamed; not owned
  std::chrono::nanoseconds timeout{0};  // connect, send, answer head and body, all told
  std::optional<std::chrono::nanoseconds> connect_timeout;
};

struct ResponseHead {
  std::uint16_t status = 0;
  HeaderMap headers;
};

// A request that did not complete.
struct TransferFailure {
  bool head_received = false;  // it failed while the body was being read
  TransportError transport;
  std::optional<CliError> local;  // a body source or sink failed, or the client could not start
};

// The connection client of one invocation. Built cheaply while the runtime loads; the HTTP
// library is loaded when the first request is sent, so commands that never reach the network
// do not pay for it.
class ConnectionClient {
 public:
  ConnectionClient(const system::System& environment, bool proxies_off);
  ~ConnectionClient();
  ConnectionClient(const ConnectionClient&) = delete;
  ConnectionClient& operator=(const ConnectionClient&) = delete;

  // The environment the override origin is read from, request by request.
  const system::System& environment() const { return *environment_; }
  bool proxies_off() const { return proxies_off_; }

  // Sends one request and streams its answer into the sink. Nothing is retried.
  std::expected<ResponseHead, TransferFailure> transfer(const Request& request, BodySink& sink);

 private:
  struct Handle;
  const system::System* environment_;
  bool proxies_off_;
  std::unique_ptr<Handle> handle_;
};

// An answer read whole as text (invalid UTF-8 replaced by U+FFFD).
struct TextResponse {
  std::uint16_t status = 0;
  std::string body;
};

// An answer read whole as bytes, with every header as received (a release artifact).
struct BinaryResponse {
  std::uint16_t status = 0;
  HeaderMap headers;
  std::string body;
};

// (key, value) pairs in the order they go into the query.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of one query member: null adds none, true/false and numbers their JSON text, a
// string itself, an array the pairs of each element under the same key, an object its compact
// JSON text.
void push_query_value(QueryPairs& pairs, std::string_view key, const json::Value& value);

// Sets "authorization: Bearer <token>" (no token: nothing). A token that cannot be a header
// value is "bearer_token_invalid"; the token never appears in the error.
Result<void> insert_bearer(HeaderMap& headers, const secret::Secret* token);
// Wipes the "authorization" values of a request that has been sent.
void wipe_authorization(HeaderMap& headers);

// The error of a failed send, and of a failed body read ("reading_response").
CliError request_error(const TransportError& error, std::chrono::nanoseconds timeout,
                       std::string_view phase);
CliError response_error(const TransportError& error, std::chrono::nanoseconds timeout);

// Bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string decode_text(std::string_view bytes);
// decode_text for bytes the caller gives up: text that is already UTF-8 is kept as it is,
// without a second copy of a large answer.
std::string owned_text(std::string&& bytes);

// The most an answer collected in memory may hold.
inline constexpr std::uint64_t kAnswerLimit = std::uint64_t{1} << 30;

// Collects an answer in memory. With a context, the answer's status is recorded there as soon
// as its head arrives, before the body is read. An answer announced or found longer than
// `limit` is refused ("api_response_too_large") rather than held without bound. An announced
// length is taken as a hint only: the bytes that come are what is kept.
class AnswerSink : public BodySink {
 public:
  explicit AnswerSink(request_context::RequestContext* record = nullptr,
                      std::uint64_t limit = kAnswerLimit)
      : record_(record), limit_(limit) {}
  Result<void> head(std::uint16_t status, const HeaderMap& received) override;
  Result<void> write(std::string_view chunk) override;

  HeaderMap headers;
  std::string bytes;

 private:
  request_context::RequestContext* record_;
  std::uint64_t limit_;
  std::size_t made_ = 0;  // how far the pages of a large reservation were made ahead
};

// A platform request with the next correlation headers and, given a token, the bearer header
// ("bearer_token_invalid" when the token cannot be a header value).
Result<Request> new_request(request_context::RequestContext& context, Method method,
                            url::Url target, const secret::Secret* token);

// The platform client value: the profile's base URL, a time budget per request and the shared
// connection client. Cheap to copy.
class HttpClient {
 public:
  // The connection client of the invocation; proxies are off while
  // "VELMORA_INTERNAL_API_ORIGIN" is present in the environment, whatever its value.
  static Result<std::shared_ptr<ConnectionClient>> build_client(const system::System& environment);
  // Parses the base URL text ("base_url_invalid").
  static Result<HttpClient> with_client(std::string_view base_url, std::chrono::nanoseconds timeout,
                                        std::shared_ptr<ConnectionClient> client);

  const url::Url& base_url() const { return base_url_; }
  std::chrono::nanoseconds timeout() const { return timeout_; }
  ConnectionClient& connection() const { return *client_; }

  // The request URL of an API path: the base URL's origin with this path, then the query, then
  // the internal origin override. The path is refused ("api_path_invalid") unless it is
  // relative to the base URL without query or fragment, and when it holds a "." or ".."
  // segment, which would address another resource once resolved.
  Result<url::Url> url(std::string_view path) const;
  Result<url::Url> url_with_query(std::string_view path, const std::optional<json::Value>& query) const;

  // Sends with this client's time budget and reads the whole body as text.
  Result<TextResponse> send(Request request) const;
  // Sends with this client's time budget, the answer streamed into the sink; the bearer is
  // wiped from the request afterwards. A failed send is mapped with `phase`, a failed read as
  // "reading_response", and the request URL is kept out of the error.
  Result<ResponseHead> stream(Request& request, BodySink& sink, std::string_view phase) const;

  // One platform request to an API path, its answer read whole as text. The caller's headers
  // replace those of the same name; "content-type: application/json" goes with a body unless
  // the caller set a content type.
  Result<TextResponse> text_request(request_context::RequestContext& context, Method method,
                                    std::string_view path, const std::optional<json::Value>& query,
                                    const secret::Secret* token,
                                    const std::optional<json::Body>& body,
                                    const HeaderMap& extra_headers) const;
  // The same request, its answer kept for pass-through (passthrough::RawApiResponse::decode).
  Result<passthrough::RawApiResponse> raw_json_request(request_context::RequestContext& context,
                                                       Method method, std::string_view path,
                                                       const std::optional<json::Value>& query,
                                                       const secret::Secret* token,
                                                       const std::optional<json::Body>& body,
                                                       const HeaderMap& extra_headers) const;
  // One platform request whose answer is decoded as the platform's envelope.
  Result<api_envelope::ApiEnvelope> request(request_context::RequestContext& context, Method method,
                                            std::string_view path, const secret::Secret* token,
                                            const std::optional<json::Value>& body) const;
  Result<api_envelope::ApiEnvelope> get(request_context::RequestContext& context,
                                        std::string_view path, const secret::Secret* token) const;
  Result<api_envelope::ApiEnvelope> get_with_query(request_context::RequestContext& context,
                                                   std::string_view path,
                                                   const std::optional<json::Value>& query,
                                                   const secret::Secret* token) const;
  Result<api_envelope::ApiEnvelope> post_json(request_context::RequestContext& context,
                                              std::string_view path, const secret::Secret* token,
                                              const json::Value& body) const;
  // An authenticated GET whose answer is kept whole as bytes with its headers; a status of
  // 400 or more is the error the body explains.
  Result<BinaryResponse> get_bytes(request_context::RequestContext& context, std::string_view path,
                                   const std::optional<json::Value>& query,
                                   const secret::Secret& token) const;

  // One request to an absolute URL: correlation and bearer headers of the next request, the
  // internal origin header when given, the caller's headers (each replacing those of its name),
  // then the body ("content-type: application/json" unless the caller set one) and the
  // sending; the status is recorded once the whole body has been read.
  Result<TextResponse> exchange(request_context::RequestContext& context, Method method,
                                url::Url target, const secret::Secret* token,
                                const std::optional<json::Body>& body, const HeaderMap& extra,
                                std::optional<std::string> internal_origin) const;

 private:
  HttpClient(url::Url base, std::chrono::nanoseconds timeout, std::shared_ptr<ConnectionClient> c)
      : base_url_(std::move(base)), timeout_(timeout), client_(std::move(c)) {}

  Result<api_envelope::ApiEnvelope> envelope_request(request_context::RequestContext& context,
                                                     Method method, std::string_view path,
                                                     const std::optional<json::Value>& query,
                                                     const secret::Secret* token,
                                                     const std::optional<json::Value>& body) const;

  url::Url base_url_;
  std::chrono::nanoseconds timeout_;
  std::shared_ptr<ConnectionClient> client_;
};

}  // namespace velmora::http
