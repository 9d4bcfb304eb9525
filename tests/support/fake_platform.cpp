#include "support/fake_platform.hpp"

#include "core/json.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <csignal>

namespace velmora::testing {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string gzip(std::string_view data) {
  z_stream z{};
  // Window bits 15 + 16 make zlib write a gzip wrapper instead of a zlib one.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound plus some slack lets one Z_FINISH call finish the stream; the string is then cut
  // down to total_out.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Ends the server's side of the connection from `remote_port` to our `port` before anything
// is written, as a platform that crashed would: the server library lends its handlers no
// socket, so the connection is found among the process's descriptors by its two ports. The
// library's later write to it fails and is dropped (SIGPIPE is ignored for that).
void hang_up(int port, int remote_port) {
  // This is process-wide: the library's later write to the shut socket would otherwise end the
  // test run.
  signal(SIGPIPE, SIG_IGN);
  // Only descriptors below 4096 are searched; a connection above that range ends in the failure
  // below.
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    // Skips non-sockets, non-IPv4 sockets and the listening socket, which has no peer.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 || local.sin_family != AF_INET ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
      continue;
    // Both ports must match, because the local port alone matches every accepted connection.
    if (ntohs(local.sin_port) == port && ntohs(peer.sin_port) == remote_port) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
  ADD_FAILURE() << "no connection from port " << remote_port << " to hang up";
}

// A key and a certificate for 127.0.0.1 that no trust store knows.
struct SelfSigned {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;

  SelfSigned() {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    cert = X509_new();
    // Version value 2 is X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from one hour before now to one hour after.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // The issuer is the subject itself: the certificate is self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // The IP subject alternative name matches the address clients dial; if the extension cannot be
    // built, the certificate goes without it.
    if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1")) {
      X509_add_ext(cert, san, -1);
      X509_EXTENSION_free(san);
    }
    X509_sign(cert, key, EVP_sha256());
  }
  ~SelfSigned() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // handle stores header names lowercased, so the wanted name is lowercased too; the first match
  // wins.
  std::string wanted = lower(name);
  for (const auto& [n, v] : headers) {
    if (n == wanted) return v;
  }
  return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
  std::string wanted = lower(name);
  // Counts repeated headers, which header() would hide.
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == wanted; }));
}

std::string RecordedRequest::compact_body() const {
  // "-" stands for an empty body. JSON is rewritten compactly so comparisons ignore formatting.
  if (body.empty()) return "-";
  auto parsed = json::parse(body);
  return parsed ? json::write_compact(*parsed) : "not json: " + body;
}

Answer Answer::json(int status, std::string body) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

Answer Answer::text(int status, std::string body, std::string content_type) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  a.content_type = std::move(content_type);
  return a;
}

Answer Answer::empty(int status) {
  Answer a;
  a.status = status;
  // With no content type and no body, the last step of handle sets no content at all.
  a.content_type.clear();
  return a;
}

FakePlatform::FakePlatform(Transport transport) : tls_(transport == Transport::kTlsSelfSigned) {
  if (tls_) {
    SelfSigned identity;
    // A fresh key and certificate for each TLS platform.
    server_ = std::make_unique<httplib::SSLServer>(identity.cert, identity.key);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // Every method and every path reaches the one handler, which looks the answer up.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  // Matches any path, newlines included.
  const std::string any = R"([\s\S]*)";
  server_->Get(any, handler);
  server_->Post(any, handler);
  server_->Put(any, handler);
  server_->Patch(any, handler);
  server_->Delete(any, handler);
  server_->Options(any, handler);
  server_->set_keep_alive_timeout(5);
  // Head and body leave in separate writes: without this a kept-alive connection waits for
  // the client's delayed acknowledgement on every answer.
  server_->set_tcp_nodelay(true);
  // Binding to an ephemeral loopback port fixes port_, and so base_url, before any request
  // arrives.
  port_ = server_->bind_to_any_port("127.0.0.1");
  // The socket listens from here on: connections wait in its backlog until the loop runs.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the loop has started would be lost; wait for it to run.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

FakePlatform::~FakePlatform() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so a stalled handler's wait cannot miss it; stalled handlers are released
    // before the server stops.
    stopping_ = true;
  }
  stopped_cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
  // Reported after the join, when no handler can add more.
  for (const auto& u : unexpected_) ADD_FAILURE() << "unexpected request to the fake platform: " << u;
  check_all_used();
}

void FakePlatform::check_all_used() const {
  for (const auto& route : routes_) {
    if (route.use == Use::kOptional) continue;
    // A queue with answers left reports how many; a plain route reports being never used; optional
    // routes are skipped.
    if (route.sequence && !route.sequence->empty())
      ADD_FAILURE() << "the fake platform never gave " << route.sequence->size()
                    << " registered answer(s) to " << route.method << " " << route.path;
    else if (route.uses == 0)
      ADD_FAILURE() << "the fake platform never used the answer registered for " << route.method
                    << " " << route.path;
  }
}

std::string FakePlatform::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

FakePlatform& FakePlatform::on(std::string method, std::string path, Answer answer, Use use) {
  // Each request gets its own copy of the captured answer.
  return on(std::move(method), std::move(path),
            [answer](const RecordedRequest&) { return answer; }, use);
}

FakePlatform& FakePlatform::on_once(std::string method, std::string path, Answer answer) {
  {
    std::lock_guard lock(mutex_);
    for (const auto& route : routes_)
      if (!route.sequence && route.method == method && route.path == path) return *this;
  }
  return on(std::move(method), std::move(path), std::move(answer));
}

FakePlatform& FakePlatform::on(std::string method, std::string path, Responder responder, Use use) {
  std::lock_guard lock(mutex_);
  // Routes are appended, and handle scans them in order, so the earliest plain route for a method
  // and path wins.
  routes_.push_back(Route{std::move(method), std::move(path), std::move(responder), nullptr, use});
  return *this;
}

FakePlatform& FakePlatform::on_sequence(std::string method, std::string path,
                                        std::vector<Answer> answers, Use use) {
  std::lock_guard lock(mutex_);
  // The queue is shared, so copies of the Route pop from the same answers.
  auto queue = std::make_shared<std::deque<Answer>>(answers.begin(), answers.end());
  routes_.push_back(Route{std::move(method), std::move(path), nullptr, std::move(queue), use});
  return *this;
}

std::vector<RecordedRequest> FakePlatform::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

RecordedRequest FakePlatform::only_request() const {
  auto all = requests();
  EXPECT_EQ(all.size(), 1u) << "the fake platform expected exactly one request";
  // With no requests this returns an empty request; with several, the first.
  return all.empty() ? RecordedRequest{} : all.front();
}

std::size_t FakePlatform::count(std::string_view method, std::string_view path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(), [&](const auto& r) {
    // Compares the path without its query.
    return r.method == method && r.path == path;
  }));
}

std::vector<std::string> FakePlatform::unexpected() const {
  std::lock_guard lock(mutex_);
  return unexpected_;
}

void FakePlatform::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void FakePlatform::wait_until_stopped() {
  std::unique_lock lock(mutex_);
  // Returns only once the destructor has set stopping_.
  stopped_cv_.wait(lock, [this] { return stopping_; });
}

void FakePlatform::handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest rec;
  rec.method = req.method;
  rec.target = req.target;
  // The target splits at its first '?'.
  auto q = rec.target.find('?');
  rec.path = rec.target.substr(0, q);
  rec.query = q == std::string::npos ? "" : rec.target.substr(q + 1);
  for (const auto& [name, value] : req.headers) rec.headers.emplace_back(lower(name), value);
  rec.body = req.body;
  // Kept so hang_up can find this connection's socket.
  rec.remote_port = req.remote_port;

  std::optional<Answer> answer;
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    // Recorded before matching, so unanswered requests show up too.
    requests_.push_back(rec);
    for (auto& route : routes_) {
      // A plain route takes the request at once. An emptied queue is passed over, so a later route
      // for the same path answers after it: a queue of two, then on(...) as a fallback, sends the
      // third request to the fallback.
      if (route.method != rec.method || route.path != rec.path) continue;
      if (!route.sequence) {
        responder = route.responder;
        ++route.uses;
        break;
      }
      if (!route.sequence->empty()) {
        ++route.uses;
        answer = route.sequence->front();
        route.sequence->pop_front();
        break;
      }
    }
  }
  // The responder was copied out under the lock so it can run without holding it.
  if (responder) answer = responder(rec);  // outside the lock: it may take its time
  if (!answer) {
    std::lock_guard lock(mutex_);
    unexpected_.push_back(rec.method + " " + rec.target);
  }
  if (!answer) {
    // A status no real platform uses, so the client sees a clear failure.
    res.status = 599;
    res.set_content(R"({"error":{"code":"fake_platform_unexpected_request","message":"no answer registered"}})",
                    "application/json");
    return;
  }

  if (answer->hang_up) {
    // Nothing is written; the client sees the connection closed with no answer.
    hang_up(port_, req.remote_port);
    return;
  }
  if (answer->stall) {
    // Holds this handler thread until shutdown, so the client waits with no answer.
    wait_until_stopped();
    return;
  }
  res.status = answer->status;
  for (const auto& [name, value] : answer->headers) res.set_header(name, value);
  if (answer->stall_after_head || answer->cut_after_head) {
    // The head and the body are sent at offset 0; returning false then ends the response without
    // its closing chunk. With stall, the end waits for shutdown first.
    auto start = answer->body;
    const bool stall = answer->stall_after_head;
    res.set_chunked_content_provider(answer->content_type, [this, start, stall](
                                                               std::size_t offset,
                                                               httplib::DataSink& sink) {
      if (offset == 0) sink.write(start.data(), start.size());
      if (stall) wait_until_stopped();
      return false;  // the connection closes before the last chunk
    });
    return;
  }
  if (answer->gzip) {
    // The body is compressed here and labelled so the client has to decode it.
    res.set_header("Content-Encoding", "gzip");
    std::string packed = gzip(answer->body);
    // A content type the server would not compress a second time.
    res.set_content(packed, answer->content_type + "; charset=utf-8");
    return;
  }
  // Answers from empty() send no body.
  if (!answer->body.empty() || !answer->content_type.empty())
    res.set_content(answer->body, answer->content_type);
}

}  // namespace velmora::testing
