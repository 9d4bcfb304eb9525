/*
 * Drives `filesystem put` and `filesystem get` through the fake platform, which answers the
 * filesystem's command endpoint by operation name and also serves the storage object a download
 * points to. FilesystemTransfer routes each command post to a per-test responder map and turns the
 * recorded requests into a list of steps. Put and Get add a source or destination file, plus a
 * content or storage answer that is read at request time, so a test changes it by assigning the
 * field. Put tests check reserve, status, an optional content PUT and an optional commit as the
 * reported state decides. Get tests check that the destination changes only after size and digest
 * match, that it keeps its permission bits, and that the next download removes a killed run's
 * partial file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/atomic_file.hpp"
#include "core/crypto.hpp"
#include "core/json.hpp"
#include "net/file_transfer.hpp"
#include "support/byte_pattern.hpp"
#include "support/child_process.hpp"
#include "support/filesystem_home.hpp"
#include "support/leftover_files.hpp"
#include "support/words.hpp"

// Whole `filesystem put` and `filesystem get` invocations against the fake platform, which
// also plays the storage service of downloads: the steps of an upload as the reported state
// decides them, what the content transfer carries, and a destination that changes only for
// verified bytes.
namespace velmora::filesystem_transfer_test {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::RecordedRequest;
using testing::Words;

// The command endpoint and the upload content path below are both built on this acme/apps/dev
// collection.
constexpr const char* kBase = "/api/orgs/acme/projects/apps/instances/dev/filesystems";
constexpr const char* kF = "0192f3a4-5b6c-7d8e-9fa0-b1c2d3e4f5a6";
constexpr const char* kU = "abcdef01-2222-4333-8444-555555555555";
// The upload id in upper case, as the reserve answer gives it; later requests are expected to
// carry the lower-case kU.
constexpr const char* kUUpper = "ABCDEF01-2222-4333-8444-555555555555";
constexpr const char* kK = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
// A braced, upper-case key; the reserve body is expected to carry it as the plain lower-case kK.
constexpr const char* kKBraced = "{AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE}";
constexpr const char* kCommit = R"({"data":{"entry":{"path":"/a","revision":8}}})";

std::string commands() { return std::string(kBase) + "/" + kF + "/commands"; }
std::string content_path() { return std::string(kBase) + "/" + kF + "/uploads/" + kU + "/content"; }
std::string sha256_hex(std::string_view bytes) { return crypto::to_hex(*crypto::sha256(bytes)); }

void write_file(const fs::path& path, std::string_view bytes) {
  // Truncates, so rewriting a source with fewer bytes really shrinks it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sorted so comparisons with an expected listing do not depend on directory iteration order.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type, so the result
  // compares directly with modes such as 0600.
  return st.st_mode & 07777;
}

std::string operation_of(const RecordedRequest& r) {
  auto parsed = json::parse(r.body);
  // A body that is not a JSON object with an operation maps to "?", which no responder is
  // registered under.
  if (!parsed || !parsed->is_object() || !parsed->find("operation")) return "?";
  return parsed->find("operation")->as_string();
}

class FilesystemTransfer : public testing::FilesystemHome {
 protected:
  // Scratch directory inside the test home that holds sources, destinations and any temporary
  // files the listings check for.
  fs::path work = home.dir / "work";
  // The answer of each operation posted to the filesystem's command endpoint.
  std::map<std::string, testing::Responder> operations;

  void SetUp() override {
    FilesystemHome::SetUp();
    fs::create_directories(work);
    // Offered to every test; those refused before any request leave it unused.
    platform.on("POST", commands(), [this](const RecordedRequest& r) {
      // An operation with no responder in the map gets status 599 with an empty object.
      auto found = operations.find(operation_of(r));
      return found == operations.end() ? Answer::json(599, "{}") : found->second(r);
    }, testing::Use::kOptional);
  }

  void answer(const std::string& operation, Answer a) {
    // The answer is copied into the lambda, so every request for this operation gets the same
    // reply until answer() is called again for it.
    operations[operation] = [a](const RecordedRequest&) { return a; };
  }

  // What reached the platform, as "operation" for command posts and "METHOD path" otherwise.
  std::vector<std::string> steps() const {
    std::vector<std::string> out;
    for (const auto& r : platform.requests())
      out.push_back(r.path == commands() ? operation_of(r) : r.method + " " + r.path);
    return out;
  }
};

// ----- put -----

class Put : public FilesystemTransfer {
 protected:
  // (1 << 20) + 4097 gives 1,052,673 bytes of patterned content.
  std::string bytes = testing::byte_pattern((1 << 20) + 4097);
  fs::path source = work / "source.bin";
  // What the content endpoint answers (registered once; a test changes it here).
  Answer content_answer = Answer::json(200, R"({"data":{"received":true}})");

  void SetUp() override {
    FilesystemTransfer::SetUp();
    write_file(source, bytes);
    // The reserve answer gives the upload id in upper case.
    answer("upload.reserve", Answer::json(200, std::string(R"({"data":{"upload":{"id":")") + kUUpper + R"("}}})"));
    answer("upload.commit", Answer::json(200, kCommit));
    // Offered to every test; uploads that need no transfer leave it unused.
    platform.on("PUT", content_path(), [this](const RecordedRequest&) { return content_answer; },
                testing::Use::kOptional);
  }

  void state(const std::string& text, const std::string& extra = "") {
    // The extra text is spliced inside the upload object after the state, e.g. state("committed",
    // R"(,"result":{"revision":9})") answers
    // {"data":{"upload":{"state":"committed","result":{"revision":9}}}}.
    answer("upload.status", Answer::json(200, R"({"data":{"upload":{"state":")" + text + "\"" + extra + "}}}"));
  }

  testing::Run put(Words extra = {}) {
    // The remote path contains a space and the expected revision is 7; both appear verbatim in the
    // reserve body.
    Words words = {"put", kF, "/docs/a b.bin", "--file", source.string(), "--expected-revision", "7"};
    words.insert(words.end(), extra.begin(), extra.end());
    return fs(words);
  }
};

TEST_F(Put, AReservedUploadIsDescribedStreamedAndCommitted) {
  state("reserved");
  // The content type given here goes into the reserve input, while the content PUT is still sent
  // as application/octet-stream.
  auto r = put({"--content-type", "text/html", "--idempotency-key", kKBraced});
  ASSERT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(json::write_compact(*r.find({"data"})), R"({"entry":{"path":"/a","revision":8}})");
  EXPECT_EQ(steps(), (std::vector<std::string>{"upload.reserve", "upload.status", "PUT " + content_path(),
                                               "upload.commit"}));

  auto sent = platform.requests();
  // Reserve describes the whole file up front, with keys in sorted order: its size, digest,
  // content type, target path, expected revision, and the normalized key as request_id.
  EXPECT_EQ(sent[0].compact_body(),
            R"({"input":{"byte_size":)" + std::to_string(bytes.size()) +
                R"(,"content_type":"text/html","expected_revision":7,"path":"/docs/a b.bin","request_id":")" +
                kK + R"(","sha256":")" + sha256_hex(bytes) + R"("},"operation":"upload.reserve"})");
  // The upload id as the platform gave it, canonical; no request id or revision added.
  const std::string by_id = std::string(R"({"input":{"upload_id":")") + kU;
  EXPECT_EQ(sent[1].compact_body(), by_id + R"("},"operation":"upload.status"})");
  EXPECT_EQ(sent[3].compact_body(), by_id + R"("},"operation":"upload.commit"})");

  const RecordedRequest& content = sent[2];
  // The PUT carries the file's bytes unchanged with the bearer token and the put command id, and
  // numbers itself 3 because it is the third request of the run.
  EXPECT_TRUE(content.body == bytes);
  EXPECT_EQ(content.header("content-length"), std::to_string(bytes.size()));
  EXPECT_EQ(content.header("content-type"), "application/octet-stream");
  EXPECT_EQ(content.header("authorization"), "Bearer tok-secret");
  EXPECT_EQ(content.header("x-velmora-client-command-id"), "filesystem.put");
  EXPECT_EQ(content.header("x-velmora-client-request-sequence"), "3");
}

// The reported state alone decides how far a repeated command goes.
TEST_F(Put, TheReportedStateDecidesWhatFollows) {
  struct Case {
    const char* state;
    std::string extra;
    std::vector<std::string> steps;
    int exit_code;
    std::string printed;  // data, or the error code
  };
  const std::vector<std::string> no_transfer = {"upload.reserve", "upload.status"};
  std::vector<std::string> commit_only = no_transfer;
  commit_only.push_back("upload.commit");
  // The status answer alone decides. "verified" skips the PUT and only commits. "committed" stops
  // without a commit and prints the answer's result, or null without one. "Reserved" with a
  // capital is not read as reserved; it and "aborted" end with filesystem_upload_terminal, status
  // 400, exit 2 and retry details.
  const Case cases[] = {
      {"verified", "", commit_only, 0, R"({"entry":{"path":"/a","revision":8}})"},
      {"committed", R"(,"result":{"revision":9})", no_transfer, 0, R"({"revision":9})"},
      {"committed", "", no_transfer, 0, "null"},
      {"Reserved", "", no_transfer, 2, "filesystem_upload_terminal"},
      {"aborted", "", no_transfer, 2, "filesystem_upload_terminal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.state) + c.extra);
    platform.clear_requests();
    state(c.state, c.extra);
    auto r = put({"--idempotency-key", kK});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.text;
    EXPECT_EQ(steps(), c.steps);
    if (c.exit_code == 0) {
      EXPECT_EQ(json::write_compact(*r.find({"data"})), c.printed);
    } else {
      EXPECT_EQ(r.at({"error", "code"}), c.printed);
      EXPECT_EQ(r.at({"error", "status"}), "400");
      EXPECT_EQ(r.at({"error", "details", "idempotency_key"}), kK);
      EXPECT_NE(r.at({"error", "details", "retry"}), "<absent>");
    }
  }
}

TEST_F(Put, AnEmptyFileIsStillSentWhenTheUploadWaitsForIt) {
  // An empty source still gets a digest and a reserved size of 0.
  write_file(source, "");
  state("reserved");
  ASSERT_EQ(put().exit_code, 0);
  auto sent = platform.requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_NE(sent[0].body.find(R"("byte_size":0)"), std::string::npos);
  EXPECT_NE(sent[0].body.find(sha256_hex("")), std::string::npos);
  EXPECT_EQ(sent[2].method, "PUT");
  // The PUT is still made, with a zero content length, because the reported state says the upload
  // waits for its content.
  EXPECT_EQ(sent[2].header("content-length"), "0");
  EXPECT_TRUE(sent[2].body.empty());
}

// The source is checked before anything is sent, and its errors carry the retry details.
TEST_F(Put, AnUnusableSourceIsRefusedBeforeAnyRequest) {
  struct Case {
    std::string file;
    const char* code;
  };
  // A directory, a missing path and a procfs file each fail with exit 3, naming the path and
  // carrying the key that was passed.
  const Case cases[] = {
      {work.string(), "filesystem_not_regular"},
      {(work / "missing").string(), "filesystem_unreadable"},
      // A regular file whose reported size (0) is not what reading it yields.
      {"/proc/self/status", "filesystem_read_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = fs({"put", kF, "/a", "--file", c.file, "--expected-revision", "0",
                     "--idempotency-key", kK});
    EXPECT_EQ(r.at({"error", "code"}), c.code);
    EXPECT_EQ(r.at({"error", "details", "path"}), c.file);
    EXPECT_EQ(r.at({"error", "details", "idempotency_key"}), kK);
    EXPECT_EQ(r.exit_code, 3);
  }
  // A key that is not a UUID fails first, without retry details.
  auto bad = put({"--idempotency-key", "not-a-key"});
  // The key is checked before the source, so this error has no details at all.
  EXPECT_EQ(bad.at({"error", "code"}), "filesystem_identifier_invalid");
  EXPECT_EQ(bad.at({"error", "details"}), "<absent>");
  // Covers the whole test: none of the runs, the three source failures included, sent a request.
  EXPECT_TRUE(platform.requests().empty());
}

// The transfer sends exactly the reserved bytes: a file that shrank since it was described
// fails locally (never a wait for bytes that will not come); one that grew sends only the
// reserved length, for the platform's own check to judge.
TEST_F(Put, TheTransferSendsExactlyTheReservedSize) {
  // The status responder rewrites the source between reserve and transfer; here it cuts the file
  // to 1000 bytes after its full size was reserved.
  operations["upload.status"] = [this](const RecordedRequest&) {
    write_file(source, bytes.substr(0, 1000));
    return Answer::json(200, R"({"data":{"upload":{"state":"reserved"}}})");
  };
  auto shrunk = put({"--idempotency-key", kK});
  // The shortfall is found while reading locally, ends the run with exit 3, and still reports the
  // key for a retry.
  EXPECT_EQ(shrunk.at({"error", "code"}), "filesystem_local_io_failed");
  EXPECT_EQ(shrunk.at({"error", "details", "idempotency_key"}), kK);
  EXPECT_EQ(shrunk.exit_code, 3);
  // The two posts are reserve and status.
  EXPECT_EQ(platform.count("POST", commands()), 2u);  // no commit

  platform.clear_requests();
  write_file(source, bytes);
  // This time the file grows by five bytes after it was described.
  operations["upload.status"] = [this](const RecordedRequest&) {
    write_file(source, bytes + "grown");
    return Answer::json(200, R"({"data":{"upload":{"state":"reserved"}}})");
  };
  // No key is passed, so this run makes up its own.
  ASSERT_EQ(put().exit_code, 0);
  auto content = platform.requests()[2];
  // Only the reserved length goes out; the five extra bytes are not part of the request.
  EXPECT_EQ(content.header("content-length"), std::to_string(bytes.size()));
  EXPECT_TRUE(content.body == bytes);
}

TEST_F(Put, AnswersWithoutWhatTheStepsNeedFailWithRetryDetails) {
  struct Case {
    std::string reserve;
    std::string status;
    Answer content;
    const char* code;
    int exit_code;
  };
  const std::string reserved = R"({"data":{"upload":{"state":"reserved"}}})";
  const std::string reserve_ok = std::string(R"({"data":{"upload":{"id":")") + kU + R"("}}})";
  // Each case spoils one step. These are a reserve answer without an upload object, an upload id
  // that is not a UUID (exit 2), an empty state, and a remote 401 whose error code comes through
  // as upload_denied (exit 4). The last two are a 200 PUT answer without data and an empty 502
  // (exit 5). The rest end with exit 6.
  const Case cases[] = {
      {R"({"data":{"id":"x"}})", reserved, Answer::json(200, "{}"), "filesystem_response_invalid", 6},
      {R"({"data":{"upload":{"id":"u-1"}}})", reserved, Answer::json(200, "{}"),
       "filesystem_identifier_invalid", 2},
      {reserve_ok, R"({"data":{"upload":{"state":""}}})", Answer::json(200, "{}"),
       "filesystem_response_invalid", 6},
      {reserve_ok, reserved, Answer::json(401, R"({"error":{"code":"upload_denied","message":"no"}})"),
       "upload_denied", 4},
      {reserve_ok, reserved, Answer::json(200, R"({"ok":true})"), "api_response_missing_data", 6},
      {reserve_ok, reserved, Answer::text(502, ""), "upstream_gateway_failure", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    platform.clear_requests();
    answer("upload.reserve", Answer::json(200, c.reserve));
    answer("upload.status", Answer::json(200, c.status));
    content_answer = c.content;
    auto r = put({"--idempotency-key", kK});
    EXPECT_EQ(r.at({"error", "code"}), c.code);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.at({"error", "details", "idempotency_key"}), kK);
    auto done = steps();
    // No case reaches the commit.
    EXPECT_EQ(std::count(done.begin(), done.end(), "upload.commit"), 0);
  }
}

// ----- get -----

class Get : public FilesystemTransfer {
 protected:
  // 700,001 bytes of patterned content for the storage service to serve.
  std::string content = testing::byte_pattern(700001);
  fs::path output = work / "out.bin";
  // What the storage service answers (registered once; a test changes it here).
  Answer storage = Answer::text(206, content, "application/octet-stream");

  void SetUp() override {
    FilesystemTransfer::SetUp();
    // Every test starts with an existing destination holding "old content", which failed downloads
    // must leave untouched.
    write_file(output, "old content");
    // Offered to every test; those refused before any request leave it unused.
    platform.on("GET", "/storage/object", [this](const RecordedRequest&) { return storage; },
                testing::Use::kOptional);
  }

  // A signed URL on the fake platform's own loopback address; its path matches the storage route
  // registered above, and the query must be sent as given.
  std::string storage_url() const { return platform.base_url() + "/storage/object?X-Signature=sig"; }

  // byte_size is spliced in as raw JSON text, so callers choose between a number such as 700001
  // and a quoted string such as "+700001".
  void download_answer(const std::string& url, const std::string& byte_size, const std::string& sha) {
    answer("entry.download",
           Answer::json(200, R"({"data":{"download_url":")" + url + R"(","entry":{"byte_size":)" +
                                 byte_size + R"(,"path":"/a","sha256":")" + sha + R"("},"ttl":60}})"));
  }

  testing::Run get(Words extra = {}) {
    Words words = {"get", kF, "/a", "--output-file", output.string()};
    words.insert(words.end(), extra.begin(), extra.end());
    return fs(words);
  }
};

TEST_F(Get, ReplacesTheDestinationWithVerifiedBytesAndPrintsTheEntry) {
  // Here the size is the JSON string "+700001", which the run accepts.
  download_answer(storage_url(), "\"+" + std::to_string(content.size()) + "\"", sha256_hex(content));
  // An upper-case snapshot id, expected in the request as the lower-case kK.
  auto r = get({"--snapshot", "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"});
  ASSERT_EQ(r.exit_code, 0) << r.text;
  EXPECT_TRUE(read_file(output) == content);
  // After success only the destination remains, with no temporary file beside it.
  EXPECT_EQ(names_in(work), std::vector<std::string>{"out.bin"});
  // The printed data is the entry as the platform sent it, size string unchanged, plus the output
  // path and the ttl.
  EXPECT_EQ(json::write_compact(*r.find({"data"})),
            R"({"entry":{"byte_size":"+700001","path":"/a","sha256":")" + sha256_hex(content) +
                R"("},"output_file":")" + output.string() + R"(","ttl":60})");
  // The status of the platform's answer, not the storage's.
  EXPECT_EQ(r.at({"meta", "http_status"}), "200");

  auto sent = platform.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].compact_body(),
            std::string(R"({"input":{"path":"/a","snapshot_id":")") + kK + R"("},"operation":"entry.download"})");
  // The storage request goes to the URL's path and query exactly as given.
  EXPECT_EQ(sent[1].target, "/storage/object?X-Signature=sig");
  // Neither the bearer token nor any of the client's own headers reach the storage service.
  for (const auto& [name, value] : sent[1].headers) {
    EXPECT_NE(name, "authorization");
    EXPECT_FALSE(name.starts_with("x-velmora")) << name;
  }
}

// Whatever goes wrong, the destination keeps its old content and no temporary file remains.
TEST_F(Get, AFailedDownloadLeavesTheDestinationAsItWas) {
  struct Case {
    const char* name;
    std::string data;                // the data of "entry.download"
    std::optional<Answer> storage;   // replaces the storage answer
    const char* code;
    int exit_code;
    bool fetched;
  };
  const std::string size = std::to_string(content.size());
  const std::string sha = sha256_hex(content);
  auto data = [&](const std::string& url, const std::string& byte_size, const std::string& digest) {
    return R"({"download_url":")" + url + R"(","entry":{"byte_size":)" + byte_size + R"(,"sha256":")" +
           digest + R"("}})";
  };
  std::string upper = sha;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // The redirect points back at the same storage URL, so only a refusal to follow it can make this
  // case fail.
  Answer redirect = Answer::text(302, "");
  redirect.headers.emplace_back("location", storage_url());
  const std::string loopback = "http://127.0.0.1:" + std::to_string(platform.port());
  // "one byte more" declares 700,000 against the 700,001 served; "fewer bytes" declares 700,002.
  // An upper-case digest does not match. A negative or fractional size is refused before any
  // storage fetch, and so is an http URL on another host, one with a user name, one with a
  // fragment, or a URL placed inside the entry.
  const Case cases[] = {
      {"rejected", data(storage_url(), size, sha), Answer::text(403, "denied"),
       "filesystem_download_rejected", 6, true},
      {"redirect", data(storage_url(), size, sha), redirect, "filesystem_download_rejected", 6, true},
      {"one byte more", data(storage_url(), std::to_string(content.size() - 1), sha), std::nullopt,
       "filesystem_content_mismatch", 6, true},
      {"fewer bytes", data(storage_url(), std::to_string(content.size() + 1), sha), std::nullopt,
       "filesystem_content_mismatch", 6, true},
      {"upper-case digest", data(storage_url(), size, upper), std::nullopt,
       "filesystem_content_mismatch", 6, true},
      {"negative size", data(storage_url(), "\"-1\"", sha), std::nullopt, "filesystem_response_invalid", 6, false},
      {"fractional size", data(storage_url(), "1.5", sha), std::nullopt, "filesystem_response_invalid", 6, false},
      {"remote http", data("http://storage.example/o", size, sha), std::nullopt,
       "filesystem_download_url_invalid", 6, false},
      {"user name", data("http://u@127.0.0.1:1/o", size, sha), std::nullopt,
       "filesystem_download_url_invalid", 6, false},
      {"fragment", data(loopback + "/storage/object#f", size, sha), std::nullopt,
       "filesystem_download_url_invalid", 6, false},
      {"url inside the entry", R"({"entry":{"download_url":")" + storage_url() + R"(","byte_size":1,"sha256":"x"}})",
       std::nullopt, "filesystem_response_invalid", 6, false},
  };
  // Which field was missing is named.
  answer("entry.download", Answer::json(200, R"({"data":{"entry":{"download_url":"x"}}})"));
  // The entry holds download_url but the data itself lacks it, and the error names that top-level
  // field.
  EXPECT_EQ(get().at({"error", "details", "field"}), "download_url");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.clear_requests();
    answer("entry.download", Answer::json(200, R"({"data":)" + c.data + "}"));
    // A case without its own storage answer gets a plain 200 with the full content, so an earlier
    // case's answer cannot carry over.
    storage = c.storage ? *c.storage : Answer::text(200, content, "application/octet-stream");
    auto r = get();
    EXPECT_EQ(r.at({"error", "code"}), c.code);
    EXPECT_EQ(r.exit_code, c.exit_code);
    // A read: no retry details.
    EXPECT_EQ(r.at({"error", "details", "idempotency_key"}), "<absent>");
    // Storage is fetched only when the platform's answer passed its own checks.
    EXPECT_EQ(platform.count("GET", "/storage/object"), c.fetched ? 1u : 0u);
    EXPECT_TRUE(read_file(output) == "old content");
    EXPECT_EQ(names_in(work), std::vector<std::string>{"out.bin"});
  }
}

TEST_F(Get, AReplacedDestinationKeepsItsPermissionBits) {
  download_answer(storage_url(), std::to_string(content.size()), sha256_hex(content));
  // 0444 is included: even a read-only destination is replaced and keeps its mode.
  for (unsigned mode : {0600u, 0640u, 0755u, 0444u}) {
    write_file(output, "old content");
    ASSERT_EQ(::chmod(output.c_str(), mode), 0);
    auto r = get();
    ASSERT_EQ(r.exit_code, 0) << r.text;
    EXPECT_TRUE(read_file(output) == content);
    EXPECT_EQ(mode_of(output), mode) << std::oct << mode;
    // Makes the destination writable again so write_file at the top of the next round can
    // overwrite it, which 0444 would block.
    ASSERT_EQ(::chmod(output.c_str(), 0644), 0);
  }
  // A new file gets what a plain create gives it.
  fs::remove(output);
  auto r = get();
  ASSERT_EQ(r.exit_code, 0) << r.text;
  EXPECT_EQ(mode_of(output), atomic_file::new_file_mode());
}

// A run killed while the bytes arrive (the body stalls after part of them) leaves its
// partial file, owner-only when it was to replace an owner-only file; the next download
// beside it removes it, but never the file of a download still under way.
TEST_F(Get, WhatAKilledDownloadLeftIsRemovedByTheNextOne) {
  const std::string size = std::to_string(content.size());
  download_answer(storage_url(), size, sha256_hex(content));
  ASSERT_EQ(::chmod(output.c_str(), 0600), 0);
  // Only 100,000 of the 700,001 bytes are sent under a Content-Length announcing all of them, then
  // the body stalls, so the child is still writing its partial file when it is killed.
  Answer cut = Answer::text(200, content.substr(0, 100000), "application/octet-stream");
  cut.headers = {{"Content-Length", size}};
  cut.stall_after_head = true;
  storage = cut;

  // Finds a file in work whose name starts with the download prefix, i.e. a partial download.
  auto partial = [&]() -> std::optional<fs::path> {
    for (const auto& e : fs::directory_iterator(work))
      if (e.path().filename().string().starts_with(file_transfer::kDownloadPrefix)) return e.path();
    return std::nullopt;
  };
  testing::ChildOptions options;
  // The child process runs with the environment variables of the test home.
  options.env = {home.sys.env_vars.begin(), home.sys.env_vars.end()};
  options.args = {"--base-url", platform.base_url(), "filesystem", "--org", "acme", "--project", "apps",
                  "--instance", "dev", "get", kF, "/a", "--output-file", output.string()};
  // The child is killed with SIGKILL as soon as a partial file appears, so it gets no chance to
  // remove it.
  options.interrupt_when = [&] { return partial().has_value(); };
  options.interrupt_signal = SIGKILL;
  auto killed = testing::run_velmora(options);
  ASSERT_EQ(killed.term_signal, SIGKILL) << killed.stdout_text;

  auto left = partial();
  ASSERT_TRUE(left.has_value()) << "no partial download was left";
  EXPECT_EQ(names_in(work), (std::vector<std::string>{left->filename().string(), "out.bin"}));
  // The partial file was created owner-only, matching the 0600 destination it was to replace.
  EXPECT_EQ(mode_of(*left), 0600u);
  EXPECT_TRUE(read_file(output) == "old content");

  // A file with the same prefix, held by LiveTemp, stands for a download still under way that the
  // next get must leave alone.
  const std::string live = testing::temp_name(file_transfer::kDownloadPrefix, "");
  testing::LiveTemp under_way(work / live);
  storage = Answer::text(200, content, "application/octet-stream");
  auto r = get();
  ASSERT_EQ(r.exit_code, 0) << r.text;
  EXPECT_TRUE(read_file(output) == content);
  EXPECT_EQ(mode_of(output), 0600u);
  // The killed run's partial file is gone, the live one remains, and the destination kept its 0600
  // mode.
  EXPECT_EQ(names_in(work), (std::vector<std::string>{live, "out.bin"}));
}

TEST_F(Get, TheRejectedStatusIsTheStoragesOwn) {
  download_answer(storage_url(), std::to_string(content.size()), sha256_hex(content));
  storage = Answer::text(403, "denied");
  auto r = get();
  // The error reports the storage service's 403, not the platform's 200.
  EXPECT_EQ(r.at({"error", "status"}), "403");
  EXPECT_EQ(r.at({"error", "message"}), "Storage rejected the download");
}

TEST_F(Get, ABadSnapshotIsRefusedBeforeAnyRequest) {
  // A snapshot id that is not a UUID.
  auto r = get({"--snapshot", "snap-1"});
  EXPECT_EQ(r.at({"error", "code"}), "filesystem_identifier_invalid");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(platform.requests().empty());
}

}  // namespace
}  // namespace velmora::filesystem_transfer_test
