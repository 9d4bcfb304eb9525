/*
 * Sends HTTP requests through libcurl, which is loaded at run time and never linked. A
 * ConnectionClient keeps one easy handle for the whole invocation; `transfer` resets it, sets it
 * up for one Request, and routes libcurl's header, body and upload callbacks through an Exchange
 * to a BodySink and an optional BodySource. AnswerSink collects an answer in memory under a byte
 * limit. HttpClient builds addresses from its base URL, adds the context's headers and the bearer
 * token, streams, wipes the authorization header, and turns failures into CliErrors with the
 * request URL cut out of their text. Its convenience methods all go through `text_request`,
 * `exchange`, `send` and `stream`, or call `stream` directly.
 */
#include "net/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>

#include "core/ascii.hpp"
#include "core/dynlib.hpp"
#include "core/huge_pages.hpp"
#include "core/keys.hpp"
#include "net/internal_api.hpp"
#include "net/request_context.hpp"

namespace velmora::http {

// ----- libcurl, loaded on first use -----

namespace {

// Entry points resolved by name from the loaded library; `load_curl` either fills all ten or
// reports failure, so callers never see a partly filled table.
struct Curl {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_reset)(CURL*);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// The error for any failure to load or start libcurl or to make an easy handle: status 500,
// internal kind, with the reason as a detail.
CliError client_create_failed(std::string reason) {
  return CliError("http_client_create_failed", "HTTP client could not be created", 500,
                  ExitKind::kInternal)
      .with_detail("reason", std::move(reason));
}

// The first call's outcome, success or failure, is cached in `loaded` and returned by every later
// call, so a missing library is not looked for again and curl_global_init runs at most once.
// Library names are tried in the given order.
Result<const Curl*> load_curl() {
  static std::optional<Result<const Curl*>> loaded;
  if (loaded) return *loaded;
  auto lib = dynlib::open("http", {"libcurl.so.4", "libcurl.so"});
  if (!lib) {
    loaded = fail(client_create_failed("libcurl could not be loaded"));
    return *loaded;
  }
  // Static, so the pointer cached in `loaded` stays valid for the rest of the process.
  static Curl curl;
  const dynlib::Library& l = **lib;
  curl.global_init = l.function<decltype(curl.global_init)>("curl_global_init");
  curl.easy_init = l.function<decltype(curl.easy_init)>("curl_easy_init");
  curl.easy_setopt = l.function<decltype(curl.easy_setopt)>("curl_easy_setopt");
  curl.easy_perform = l.function<decltype(curl.easy_perform)>("curl_easy_perform");
  curl.easy_getinfo = l.function<decltype(curl.easy_getinfo)>("curl_easy_getinfo");
  curl.easy_reset = l.function<decltype(curl.easy_reset)>("curl_easy_reset");
  curl.easy_cleanup = l.function<decltype(curl.easy_cleanup)>("curl_easy_cleanup");
  curl.easy_strerror = l.function<decltype(curl.easy_strerror)>("curl_easy_strerror");
  curl.slist_append = l.function<decltype(curl.slist_append)>("curl_slist_append");
  curl.slist_free_all = l.function<decltype(curl.slist_free_all)>("curl_slist_free_all");
  if (!curl.global_init || !curl.easy_init || !curl.easy_setopt || !curl.easy_perform ||
      !curl.easy_getinfo || !curl.easy_reset || !curl.easy_cleanup || !curl.easy_strerror ||
      !curl.slist_append || !curl.slist_free_all) {
    loaded = fail(client_create_failed("libcurl lacks a function this client needs"));
  } else if (CURLcode rc = curl.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    // easy_strerror is resolved here because the check above passed.
    loaded = fail(client_create_failed(curl.easy_strerror(rc)));
  } else {
    loaded = &curl;
  }
  return *loaded;
}

// Sixteen times libcurl's default, yet small enough that its pages, fresh at every
// invocation, cost little to make: a larger one moved a download no faster and made a
// passed-through answer slower.
constexpr long kReceiveBufferBytes = 256 * 1024;
// Set as CURLOPT_UPLOAD_BUFFERSIZE only when a body is streamed; it also bounds how many bytes one
// on_upload call is asked for.
constexpr long kSendBufferBytes = 256 * 1024;

// Converts a budget for libcurl's millisecond options. For example, 1'500'000 ns gives (1'500'000
// + 999'999) / 1'000'000 = 2; 1 ns gives 1; zero or negative budgets come out below 1 and become
// 1; anything beyond long is clamped to LONG_MAX.
long budget_millis(std::chrono::nanoseconds budget) {
  // Rounded up, and never 0, which would mean "no limit" to libcurl.
  auto ms = (budget.count() + 999'999) / 1'000'000;
  if (ms < 1) return 1;
  if (ms > LONG_MAX) return LONG_MAX;
  return static_cast<long>(ms);
}

// Spaces and tabs around a header field, as HTTP allows them.
std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // A view into the caller's text; nothing is copied.
  return text;
}

using ascii::to_lower;

// The state of one transfer, shared with libcurl's callbacks.
struct Exchange {
  // Receives the final head and then the body.
  BodySink* sink;
  // Null unless the request streams its body.
  BodySource* source;
  // The head being gathered; each status line resets it.
  ResponseHead head;
  // Set once the head has been handed to the sink; header lines after that are trailers.
  bool head_complete = false;
  // A callback's own error. libcurl only sees an abort, so `transfer` reports this in preference
  // to libcurl's result code.
  std::optional<CliError> local;

  // `head_complete` is set before the sink is called, so no later callback hands the same head
  // over again. A refusal is kept in `local`, and false tells the callback to return a count
  // libcurl takes as an abort.
  bool finish_head() {
    head_complete = true;
    if (auto r = sink->head(head.status, head.headers); !r) {
      local = std::move(r.error());
      return false;
    }
    return true;
  }
};

// One line of the answer head. A status line starts a new head (after an interim 1xx answer);
// the blank line ends it.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  // The Exchange passed as CURLOPT_HEADERDATA.
  auto* ex = static_cast<Exchange*>(user);
  // Returning `n` accepts the line; any other count, 0 here, ends the transfer with an error.
  std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A status line discards the head gathered so far, so the head of an interim 100 answer never
  // reaches the sink.
  if (line.starts_with("HTTP/")) {
    ex->head = ResponseHead{};
    ex->head_complete = false;
    auto space = line.find(' ');
    // Three characters must follow the first space. For "HTTP/1.1 204 No Content" the space is at
    // 8 and "204" gives status 204; a shorter line leaves the status at 0.
    if (space != std::string_view::npos && line.size() >= space + 4) {
      unsigned status = 0;
      for (char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return 0;  // not HTTP: end the transfer
        status = status * 10 + static_cast<unsigned>(c - '0');
      }
      ex->head.status = static_cast<std::uint16_t>(status);
    }
    return n;
  }
  if (ex->head_complete) return n;  // trailers after the body
  if (line.empty()) {
    // A blank line ending a head whose status is below 200 (an interim one, or one whose status
    // was not read) is passed over; a final head goes to the sink here.
    if (ex->head.status >= 200 && !ex->finish_head()) return 0;
    return n;
  }
  // A line starting with a space or tab continues the previous header's value, joined with one
  // space.
  if ((line.front() == ' ' || line.front() == '\t') && !ex->head.headers.empty()) {
    ex->head.headers.back().second += " ";
    ex->head.headers.back().second += trim_ows(line);
    return n;
  }
  auto colon = line.find(':');
  // A line without a colon is skipped.
  if (colon == std::string_view::npos) return n;
  // Names are lowercased so that lookups ignore case; values are trimmed.
  ex->head.headers.emplace_back(to_lower(trim_ows(line.substr(0, colon))),
                                std::string(trim_ows(line.substr(colon + 1))));
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::size_t n = size * count;
  // The sink sees the head before its first write, even when the blank line did not hand it over.
  if (!ex->head_complete && !ex->finish_head()) return 0;
  // A sink refusal is kept in `local`, and 0 makes libcurl abort the transfer.
  if (auto r = ex->sink->write(std::string_view(data, n)); !r) {
    ex->local = std::move(r.error());
    return 0;
  }
  return n;
}

// The connection takes as many of the source's pieces as its buffer holds, so that a source
// handing out small pieces does not cost one network write each.
std::size_t on_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::size_t capacity = size * count;
  std::size_t filled = 0;
  // Reads until the buffer is full or the source reports its end with 0; returning 0 to libcurl
  // ends the upload.
  while (filled < capacity) {
    auto r = ex->source->read(buffer + filled, capacity - filled);
    if (!r) {
      ex->local = std::move(r.error());
      // Stops the transfer; `transfer` then reports the stored error, not libcurl's code.
      return CURL_READFUNC_ABORT;
    }
    if (*r == 0) break;
    filled += *r;
  }
  return filled;
}

}  // namespace

// ----- the connection client -----

struct ConnectionClient::Handle {
  const Curl* curl = nullptr;
  CURL* easy = nullptr;
  // `curl` must be set whenever `easy` is, because the easy handle is released through it.
  ~Handle() {
    if (easy) curl->easy_cleanup(easy);
  }
};

// Only stores its arguments; libcurl is loaded by the first `transfer`. `environment` is held by
// pointer and must outlive the client.
ConnectionClient::ConnectionClient(const system::System& environment, bool proxies_off)
    : environment_(&environment), proxies_off_(proxies_off) {}

ConnectionClient::~ConnectionClient() = default;

// Runs one request. On failure it returns either a local error or transport text, with `timed_out`
// and `head_received` set for the caller to map.
std::expected<ResponseHead, TransferFailure> ConnectionClient::transfer(const Request& request,
                                                                         BodySink& sink) {
  auto local_failure = [](CliError e) {
    TransferFailure f;
    f.local = std::move(e);
    return std::unexpected(std::move(f));
  };
  // One easy handle for the whole invocation: its connection cache keeps connections (and TLS
  // sessions) open from one request to the next.
  if (!handle_) {
    // A load failure is cached by load_curl, so every later transfer fails the same way. `handle_`
    // stays null when easy_init fails, so the next call tries again.
    auto curl = load_curl();
    if (!curl) return local_failure(std::move(curl.error()));
    auto handle = std::make_unique<Handle>();
    handle->curl = *curl;
    handle->easy = (*curl)->easy_init();
    if (!handle->easy) return local_failure(client_create_failed("curl_easy_init failed"));
    handle_ = std::move(handle);
  }
  // Only http and https reach libcurl. Anything else is reported as a transport failure, so the
  // caller maps it to a request error.
  if (request.url.scheme != "http" && request.url.scheme != "https") {
    TransferFailure f;
    f.transport.text = "URL scheme is not allowed: " + request.url.scheme;
    return std::unexpected(std::move(f));
  }
  const Curl& c = *handle_->curl;
  CURL* easy = handle_->easy;
  // Clears every option of the previous request (callbacks, body, method) so none carries over
  // into this one.
  c.easy_reset(easy);

  curl_slist* header_list = nullptr;
  // Frees the header list on every return path, the early header refusal included. It lives until
  // the function ends, which keeps the list valid through easy_perform.
  struct ListGuard {
    const Curl& c;
    curl_slist*& list;
    ~ListGuard() { c.slist_free_all(list); }
  } guard{c, header_list};
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    // Refuses an empty name, a colon in a name, and control bytes in either. CR and LF are among
    // those bytes, so each header stays on one line.
    if (name.empty() || name.find(':') != std::string::npos || !is_header_text(name) ||
        !is_header_text(value)) {
      TransferFailure f;
      f.transport.text = "invalid HTTP header";
      return std::unexpected(std::move(f));
    }
    if (to_lower(name) == "content-type") has_content_type = true;
    // "name;" is how libcurl sends a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    header_list = c.slist_append(header_list, line.c_str());
    // libcurl keeps its own copy of the line in the list, so the local copy, which may hold the
    // token, can be wiped at once.
    secret::wipe(line);  // it may hold the bearer token
  }
  // No "Expect: 100-continue" round trip, and no form content type libcurl would make up.
  header_list = c.slist_append(header_list, "Expect:");
  if (!has_content_type) header_list = c.slist_append(header_list, "Content-Type:");

  // Lives on the stack and is handed to the callbacks; easy_perform runs them all before it
  // returns.
  Exchange ex{&sink, request.stream, {}, false, std::nullopt};
  // Zeroed, so an empty buffer after a failure falls back to easy_strerror's text.
  char error_text[CURL_ERROR_SIZE] = {0};
  std::string target = request.url.without_fragment();
  std::string method(method_name(request.method));

  c.easy_setopt(easy, CURLOPT_URL, target.c_str());
  c.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed; a 3xx answer comes back to the caller as it is.
  c.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty proxy string turns off proxies, including those set in the environment.
  if (proxies_off_) c.easy_setopt(easy, CURLOPT_PROXY, "");
  // libcurl decodes gzip before on_body, so sinks see the decoded bytes. AnswerSink therefore
  // ignores content-length when content-encoding is present.
  c.easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  c.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  c.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // The whole-transfer limit, from the environment's budget for this request's timeout and path,
  // rounded up by budget_millis.
  c.easy_setopt(easy, CURLOPT_TIMEOUT_MS, budget_millis(environment_->request_budget(request.timeout, request.url.path)));
  // Larger buffers than libcurl's defaults: a large transfer then costs far fewer system
  // calls and callbacks, while memory stays bounded whatever the size of the body.
  c.easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  if (request.connect_timeout)
    c.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, budget_millis(*request.connect_timeout));
  c.easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  // Headers of a proxy CONNECT answer are kept from on_header, which then sees only the server's
  // head.
  c.easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  c.easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
  c.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  c.easy_setopt(easy, CURLOPT_HEADERDATA, &ex);
  c.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  c.easy_setopt(easy, CURLOPT_WRITEDATA, &ex);

  if (request.stream) {
    // UPLOAD alone would send PUT; CUSTOMREQUEST below keeps the requested method.
    c.easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    c.easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kSendBufferBytes);
    c.easy_setopt(easy, CURLOPT_READFUNCTION, &on_upload);
    c.easy_setopt(easy, CURLOPT_READDATA, &ex);
    // Sent as content-length, so the source must hand out exactly this many bytes.
    c.easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.stream->size()));
    c.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (request.body || request.body_text || request.method != Method::kGet) {
    // An explicit (possibly empty) body keeps a "content-length" on every write.
    static const char kEmpty[] = "";
    // `body` takes precedence over `body_text`.
    const std::string* body = request.body ? &*request.body : request.body_text;
    // A DELETE without a body sends no body and no content-length. Any other method without a
    // body, GET included when it reaches here, sends an empty body with content-length 0.
    if (body || request.method != Method::kDelete) {
      c.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                    static_cast<curl_off_t>(body ? body->size() : 0));
      // libcurl does not copy POSTFIELDS, so the body must stay in place through easy_perform;
      // kEmpty is static for that reason, and the request is held by reference.
      c.easy_setopt(easy, CURLOPT_POSTFIELDS, body ? body->data() : kEmpty);
    }
    c.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    c.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }

  CURLcode rc = c.easy_perform(easy);
  // Checked before `rc`, because a callback abort also makes `rc` non-zero while the stored error
  // is the real cause.
  if (ex.local) return local_failure(std::move(*ex.local));
  if (rc != CURLE_OK) {
    TransferFailure f;
    // Tells the caller whether the failure came while the answer was being read.
    f.head_received = ex.head_complete;
    f.transport.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
    f.transport.text = error_text[0] ? std::string(error_text) : std::string(c.easy_strerror(rc));
    return std::unexpected(std::move(f));
  }
  if (!ex.head_complete) {
    // An answer without a body: its head is complete now.
    long status = 0;
    // The status comes from libcurl's own parse, and the sink still receives the head once.
    c.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    ex.head.status = static_cast<std::uint16_t>(status);
    if (!ex.finish_head()) return local_failure(std::move(*ex.local));
  }
  return std::move(ex.head);
}

// ----- small pieces -----

std::string_view method_name(Method method) {
  switch (method) {
    case Method::kGet: return "GET";
    case Method::kPost: return "POST";
    case Method::kPut: return "PUT";
    case Method::kPatch: return "PATCH";
    case Method::kDelete: return "DELETE";
  }
  // Reached only for a value outside the enumeration.
  return "GET";
}

// Tab is allowed; other bytes below 0x20 and DEL are refused; bytes from 0x80 up pass.
bool is_header_text(std::string_view text) {
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// A linear scan comparing lowercased names, where the first match wins. The view points into
// `headers` and is valid only while they are unchanged.
std::optional<std::string_view> header_value(const HeaderMap& headers, std::string_view name) {
  std::string wanted = to_lower(name);
  for (const auto& [n, v] : headers) {
    if (to_lower(n) == wanted) return std::string_view(v);
  }
  return std::nullopt;
}

// Null members are left out, and numbers keep their original text. Each array item repeats the
// key, and nested arrays are flattened; objects are written as compact JSON. For example,
// {"tag":["a","b"]} gives tag=a and tag=b.
void push_query_value(QueryPairs& pairs, std::string_view key, const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::kNull: return;
    case json::Kind::kBool: pairs.emplace_back(key, value.as_bool() ? "true" : "false"); return;
    case json::Kind::kNumber: pairs.emplace_back(key, value.number_text_ref()); return;
    case json::Kind::kString: pairs.emplace_back(key, value.as_string()); return;
    case json::Kind::kArray:
      for (const auto& item : value.as_array()) push_query_value(pairs, key, item);
      return;
    case json::Kind::kObject:
    case json::Kind::kRecord: pairs.emplace_back(key, json::write_compact(value)); return;
  }
}

// With no token, `headers` are left untouched. A token with control bytes is a 401 auth error,
// raised before any header changes. Otherwise every authorization header, in any case, is replaced
// by exactly one.
Result<void> insert_bearer(HeaderMap& headers, const secret::Secret* token) {
  if (!token) return {};
  std::string value = "Bearer ";
  value += token->expose();
  secret::Secret held(std::move(value));
  if (!is_header_text(held.expose()))
    return fail(CliError("bearer_token_invalid", "Stored CLI token is invalid", 401, ExitKind::kAuth)
                    .with_detail("reason", "failed to parse header value"));
  std::erase_if(headers, [](const auto& h) { return to_lower(h.first) == "authorization"; });
  headers.emplace_back("authorization", std::string(held.expose()));
  return {};
}

// Matches only the lowercase name that insert_bearer writes. Values are wiped in place and the
// entries remain.
void wipe_authorization(HeaderMap& headers) {
  for (auto& [name, value] : headers) {
    if (name == "authorization") secret::wipe(value);
  }
}

// A timeout becomes a request timeout in `phase`; anything else becomes a 502 transport error with
// libcurl's text.
CliError request_error(const TransportError& error, std::chrono::nanoseconds timeout,
                       std::string_view phase) {
  if (error.timed_out) return CliError::client_request_timeout(timeout, std::string(phase), error.text);
  return CliError("http_request_failed", "Velmora API request failed", 502, ExitKind::kTransport)
      .with_detail("reason", error.text);
}

CliError response_error(const TransportError& error, std::chrono::nanoseconds timeout) {
  if (error.timed_out) return CliError::client_request_timeout(timeout, "reading_response", error.text);
  return CliError("http_response_read_failed", "Velmora API response could not be read", 502,
                  ExitKind::kTransport)
      .with_detail("reason", error.text);
}

std::string decode_text(std::string_view bytes) { return json::lossy_utf8(bytes); }

// Valid UTF-8 is moved without a copy; anything else is rebuilt with replacements.
std::string owned_text(std::string&& bytes) {
  if (json::is_valid_utf8(bytes)) return std::move(bytes);
  return json::lossy_utf8(bytes);
}

// ----- answers collected in memory -----

namespace {

// How far ahead of the bytes received the pages of a large reservation are made.
constexpr std::size_t kMakeAhead = std::size_t{2} << 20;

CliError answer_too_large(std::uint64_t limit) {
  return CliError("api_response_too_large", "Velmora API response exceeded its byte limit", 502,
                  ExitKind::kRemote)
      .with_detail("limit_bytes", limit);
}

}  // namespace

// `record_` is null for `send`, whose caller `exchange` records the status afterwards; `get_bytes`
// passes its context, so the status is recorded as soon as the head arrives.
Result<void> AnswerSink::head(std::uint16_t status, const HeaderMap& received) {
  if (record_) record_->record_http_status(status);
  headers = received;
  // An answer whose length is announced (and not compressed) is held in one allocation of
  // that size rather than grown by doubling; one announced over the limit is refused at once.
  // A compressed answer's announced length is not that of its text: it is bounded as it comes.
  if (header_value(received, "content-encoding")) return {};
  auto length = header_value(received, "content-length");
  if (!length) return {};
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
  // A content-length that does not parse fully, such as "12abc", is ignored; the answer is then
  // bounded in `write`.
  if (ec != std::errc() || end != length->data() + length->size()) return {};
  // For example, with a 1 MiB limit, an announced 2 MiB is refused before any body byte arrives.
  if (n > limit_) return fail(answer_too_large(limit_));
  // With room to print it from where it lies.
  bytes.reserve(static_cast<std::size_t>(n) + passthrough::kPrintRoom);
  if (n >= huge_pages::kWorthFrom) huge_pages::advise(bytes.data(), bytes.capacity());
  return {};
}

Result<void> AnswerSink::write(std::string_view chunk) {
  // Chunked and unannounced answers are bounded here, before each chunk is kept.
  if (chunk.size() > limit_ - bytes.size()) return fail(answer_too_large(limit_));
  // A large reservation has its pages made a little ahead of the bytes that come, never
  // further: an announced length is only a claim.
  const std::size_t end = bytes.size() + chunk.size();
  if (end > made_ && end <= bytes.capacity() && bytes.capacity() >= huge_pages::kWorthFrom) {
    // For example, with a 10 MiB reservation and made_ at 0, a first 256 KiB chunk populates from
    // 0 up to min(10 MiB, 256 KiB + 2 MiB) = 2.25 MiB. Chunks ending before that populate nothing,
    // and the next one past it populates from 2.25 MiB on.
    const std::size_t from = std::max(made_, bytes.size());
    made_ = std::min(bytes.capacity(), end + kMakeAhead);
    huge_pages::populate(bytes.data() + from, made_ - from);
  }
  bytes.append(chunk);
  return {};
}

// ----- the platform client -----

Result<std::shared_ptr<ConnectionClient>> HttpClient::build_client(const system::System& environment) {
  // Proxies are turned off whenever the internal origin variable is set, whatever its value.
  bool proxies_off = environment.env(internal_api::kOriginVariable).has_value();
  return std::make_shared<ConnectionClient>(environment, proxies_off);
}

Result<HttpClient> HttpClient::with_client(std::string_view base_url, std::chrono::nanoseconds timeout,
                                           std::shared_ptr<ConnectionClient> client) {
  auto parsed = url::parse(base_url);
  if (!parsed)
    return fail(CliError("base_url_invalid", "Velmora base URL is invalid", 400, ExitKind::kUsage)
                    .with_detail("base_url", std::string(base_url))
                    .with_detail("reason", parsed.error()));
  return HttpClient(std::move(*parsed), timeout, std::move(client));
}

Result<url::Url> HttpClient::url(std::string_view path) const { return url_with_query(path, std::nullopt); }

// The path is trimmed and must start with a single "/", with no "://", "?", "#" or dot segments.
// "/v1/files" passes; "//host/x" and "/a/../b" are refused as usage errors.
Result<url::Url> HttpClient::url_with_query(std::string_view path,
                                            const std::optional<json::Value>& query) const {
  std::string_view trimmed = keys::trim(path);
  auto path_invalid = [&](const char* reason) {
    return fail(CliError("api_path_invalid", "Velmora API path is invalid", 400, ExitKind::kUsage)
                    .with_detail("path", std::string(trimmed))
                    .with_detail("reason", reason));
  };
  if (trimmed.empty() || trimmed.front() != '/' || trimmed.starts_with("//") ||
      trimmed.find("://") != std::string_view::npos ||
      trimmed.find_first_of("?#") != std::string_view::npos)
    return path_invalid("must be a relative path without query or fragment");
  if (url::has_dot_segment(trimmed)) return path_invalid("must not contain \".\" or \"..\" segments");

  // The base's path is replaced and its query dropped, so only the given query is sent.
  url::Url target = base_url_;
  target.set_path(trimmed);
  target.query.reset();
  if (query) {
    if (!query->is_object())
      return fail(CliError("query_json_invalid", "Query JSON must be an object", 400, ExitKind::kUsage));
    auto members = query->members();
    // Sorting by key makes the same query give the same URL every time.
    std::sort(members.begin(), members.end(),
              [](const auto& a, const auto& b) { return *a.first < *b.first; });
    QueryPairs pairs;
    for (const auto& [key, value] : members) push_query_value(pairs, *key, *value);
    // When every member was null, no query is set at all.
    if (!pairs.empty()) target.query = url::form_query(pairs);
  }
  return internal_api::route(target, *this);
}

namespace {

// The transport's text without the request URL, which may carry a storage signature.
std::string without_url(std::string text, const url::Url& target) {
  // Both spellings of the URL are removed. The search resumes where text was cut, so repeats that
  // sit next to each other are removed too.
  for (const std::string& form : {target.to_string(), target.without_fragment()}) {
    for (auto at = text.find(form); at != std::string::npos; at = text.find(form, at))
      text.erase(at, form.size());
  }
  return text;
}

// The error of a transfer that did not complete: a local failure (a file, a check) as it is;
// a failure after the answer's head as a failed read; anything earlier as a failed send in
// `phase`.
CliError transfer_error(TransferFailure failure, std::chrono::nanoseconds timeout,
                        std::string_view phase, const url::Url& target) {
  // A local error passes through unchanged. Only transport text is cleaned of the URL and classed
  // by whether the head had arrived.
  if (failure.local) return std::move(*failure.local);
  failure.transport.text = without_url(std::move(failure.transport.text), target);
  if (failure.head_received) return response_error(failure.transport, timeout);
  return request_error(failure.transport, timeout, phase);
}

}  // namespace

Result<Request> new_request(request_context::RequestContext& context, Method method,
                            url::Url target, const secret::Secret* token) {
  Request request;
  request.method = method;
  request.url = std::move(target);
  // The context's headers come first; the bearer token then replaces any authorization header
  // among them.
  request.headers = context.next_headers();
  if (auto r = insert_bearer(request.headers, token); !r) return fail(std::move(r.error()));
  return request;
}

// The authorization value is wiped on success and failure alike, before any error is mapped.
Result<ResponseHead> HttpClient::stream(Request& request, BodySink& sink, std::string_view phase) const {
  request.timeout = timeout_;
  auto head = client_->transfer(request, sink);
  wipe_authorization(request.headers);
  if (!head) return fail(transfer_error(std::move(head.error()), timeout_, phase, request.url));
  return std::move(*head);
}

// The sink has no context, so nothing is recorded here; the body is returned as UTF-8 text.
Result<TextResponse> HttpClient::send(Request request) const {
  AnswerSink sink;
  auto head = stream(request, sink, "sending_request");
  if (!head) return fail(std::move(head.error()));
  return TextResponse{head->status, owned_text(std::move(sink.bytes))};
}

Result<TextResponse> HttpClient::exchange(request_context::RequestContext& context, Method method,
                                          url::Url target, const secret::Secret* token,
                                          const std::optional<json::Body>& body,
                                          const HeaderMap& extra,
                                          std::optional<std::string> internal_origin) const {
  auto request = new_request(context, method, std::move(target), token);
  if (!request) return fail(std::move(request.error()));
  HeaderMap& headers = request->headers;
  // Added before the caller's headers, so those can replace it.
  if (internal_origin) headers.emplace_back(internal_api::kOriginHeader, *internal_origin);
  // Each name the caller gives replaces every value held so far under that name.
  std::erase_if(headers, [&](const auto& h) { return header_value(extra, h.first).has_value(); });
  headers.insert(headers.end(), extra.begin(), extra.end());
  if (body) {
    if (!header_value(headers, "content-type")) headers.emplace_back("content-type", "application/json");
    // A body held as text is sent from where it is: a large one is not copied.
    if (const std::string* text = body->text())
      request->body_text = text;
    else
      request->body = body->compact();
  }
  auto answer = send(std::move(*request));
  // Recorded only when an answer came back; a failed transfer records nothing.
  if (answer) context.record_http_status(answer->status);
  return answer;
}

Result<TextResponse> HttpClient::text_request(request_context::RequestContext& context,
                                              Method method, std::string_view path,
                                              const std::optional<json::Value>& query,
                                              const secret::Secret* token,
                                              const std::optional<json::Body>& body,
                                              const HeaderMap& extra_headers) const {
  auto target = url_with_query(path, query);
  if (!target) return fail(std::move(target.error()));
  return exchange(context, method, std::move(*target), token, body, extra_headers, std::nullopt);
}

Result<passthrough::RawApiResponse> HttpClient::raw_json_request(
    request_context::RequestContext& context, Method method, std::string_view path,
    const std::optional<json::Value>& query, const secret::Secret* token,
    const std::optional<json::Body>& body, const HeaderMap& extra_headers) const {
  auto answer = text_request(context, method, path, query, token, body, extra_headers);
  if (!answer) return fail(std::move(answer.error()));
  // Decoded for pass-through whatever the status.
  return passthrough::RawApiResponse::decode(answer->status, std::move(answer->body));
}

Result<api_envelope::ApiEnvelope> HttpClient::envelope_request(
    request_context::RequestContext& context, Method method, std::string_view path,
    const std::optional<json::Value>& query, const secret::Secret* token,
    const std::optional<json::Value>& body) const {
  // Sent without extra headers; the answer is decoded as an envelope.
  auto answer = text_request(context, method, path, query, token, body, {});
  if (!answer) return fail(std::move(answer.error()));
  return api_envelope::ApiEnvelope::decode(answer->status, answer->body);
}

Result<api_envelope::ApiEnvelope> HttpClient::request(request_context::RequestContext& context,
                                                      Method method, std::string_view path,
                                                      const secret::Secret* token,
                                                      const std::optional<json::Value>& body) const {
  return envelope_request(context, method, path, std::nullopt, token, body);
}

Result<api_envelope::ApiEnvelope> HttpClient::get(request_context::RequestContext& context,
                                                  std::string_view path,
                                                  const secret::Secret* token) const {
  return envelope_request(context, Method::kGet, path, std::nullopt, token, std::nullopt);
}

Result<api_envelope::ApiEnvelope> HttpClient::get_with_query(request_context::RequestContext& context,
                                                             std::string_view path,
                                                             const std::optional<json::Value>& query,
                                                             const secret::Secret* token) const {
  return envelope_request(context, Method::kGet, path, query, token, std::nullopt);
}

Result<api_envelope::ApiEnvelope> HttpClient::post_json(request_context::RequestContext& context,
                                                        std::string_view path,
                                                        const secret::Secret* token,
                                                        const json::Value& body) const {
  return request(context, Method::kPost, path, token, body);
}

// The answer's bytes are kept as they came, without UTF-8 conversion. A status of 400 or more is
// decoded from the collected body into an error.
Result<BinaryResponse> HttpClient::get_bytes(request_context::RequestContext& context,
                                             std::string_view path,
                                             const std::optional<json::Value>& query,
                                             const secret::Secret& token) const {
  auto target = url_with_query(path, query);
  if (!target) return fail(std::move(target.error()));
  auto request = new_request(context, Method::kGet, std::move(*target), &token);
  if (!request) return fail(std::move(request.error()));
  AnswerSink sink(&context);
  auto head = stream(*request, sink, "sending_request");
  if (!head) return fail(std::move(head.error()));
  if (head->status >= 400) return fail(api_envelope::binary_error(head->status, sink.bytes));
  return BinaryResponse{head->status, std::move(sink.headers), std::move(sink.bytes)};
}

}  // namespace velmora::http
