#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

// A real HTTP server on 127.0.0.1 and an ephemeral port that plays the platform in tests.
// A test registers the answers it expects to give and afterwards looks at what was asked:
//
//   testing::FakePlatform platform;
//   platform.on("GET", "/api/me", testing::Answer::json(200, R"({"data":{}})"));
//   ... run the client against platform.base_url() ...
//   EXPECT_EQ(platform.only_request().header("authorization"), "Bearer t");
//
// Paths are matched exactly as sent, still percent-encoded and without the query. A request
// that no registration expects is answered 599 and fails the test when the server goes away,
// and so does a registration that no request used (every answer of a sequence counts), unless
// it was registered as `Use::kOptional`: an answer the test offers without needing it.
namespace velmora::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // raw path and query, as on the request line
  std::string path;    // raw path, without the query
  std::string query;   // raw query without "?", empty when none
  std::vector<std::pair<std::string, std::string>> headers;  // names lower case, in order
  std::string body;    // the bytes received
  int remote_port = 0;  // tells whether two requests shared a connection

  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
  // The body rewritten compactly (keys in byte order), "-" when empty, or "not json: " and
  // the bytes.
  std::string compact_body() const;
};

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  bool gzip = false;                       // the body is sent gzip-compressed
  bool stall = false;                      // never answer, until the server goes away
  bool stall_after_head = false;           // send the head and the body so far, then stall
  bool cut_after_head = false;             // send the head and the body so far, then hang up
  bool hang_up = false;                    // close the connection without a byte of an answer

  static Answer json(int status, std::string body);
  static Answer text(int status, std::string body, std::string content_type = "text/html");
  static Answer empty(int status);
};

using Responder = std::function<Answer(const RecordedRequest&)>;

// Whether a registration must be used before the server goes away.
enum class Use : std::uint8_t { kRequired, kOptional };

class FakePlatform {
 public:
  enum class Transport { kHttp, kTlsSelfSigned };

  explicit FakePlatform(Transport transport = Transport::kHttp);
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or "https://..." for the TLS variant), no trailing slash.
  std::string base_url() const;

  // The same answer for every request of this method and path.
  FakePlatform& on(std::string method, std::string path, Answer answer, Use use = Use::kRequired);
  // The same, unless an earlier registration already answers this method and path: for a table
  // of cases whose requests share a path (the first registration answers them all).
  FakePlatform& on_once(std::string method, std::string path, Answer answer);
  // An answer made per request (polling, answers that depend on the request).
  FakePlatform& on(std::string method, std::string path, Responder responder,
                   Use use = Use::kRequired);
  // One answer per request, in order; a request after the last one is unexpected.
  FakePlatform& on_sequence(std::string method, std::string path, std::vector<Answer> answers,
                            Use use = Use::kRequired);

  std::vector<RecordedRequest> requests() const;
  // The one request received; fails the test unless there was exactly one.
  RecordedRequest only_request() const;
  std::size_t count(std::string_view method, std::string_view path) const;
  // Requests that no registration expected, as "METHOD target".
  std::vector<std::string> unexpected() const;
  // Forgets what was recorded (registrations stay).
  void clear_requests();

 private:
  struct Route {
    std::string method;
    std::string path;
    Responder responder;
    std::shared_ptr<std::deque<Answer>> sequence;
    Use use = Use::kRequired;
    std::size_t uses = 0;
  };

  // Fails the test for each required registration that was left unused.
  void check_all_used() const;

  void handle(const httplib::Request& req, httplib::Response& res);
  void wait_until_stopped();

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;

  mutable std::mutex mutex_;
  std::condition_variable stopped_cv_;
  bool stopping_ = false;
  std::vector<Route> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::string> unexpected_;
};

}  // namespace velmora::testing
