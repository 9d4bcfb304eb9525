/*
 * End-to-end tests of the core interaction path, driven through core_transport and its helpers
 * against a CoreHome fixture that fakes the platform's session and admission endpoints and the
 * core's interaction endpoint, records every request and exposes the grants cached in the state
 * store. Each test registers answers on core.platform, builds a runtime from CLI-style arguments,
 * runs one or more interactions, then checks the recorded paths, bodies and headers, the printed
 * text and exit kind, the error code, message and details, and what remains in the grant cache.
 * The order they pin down is session lookup, then admission for a channel and lane, then the
 * interaction sent with the grant's token, after which the grant is stored and reused by later
 * invocations. A small loopback socket server covers an answer that is cut off in the middle of
 * its body.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/state.hpp"
#include "net/core_grant.hpp"
#include "net/core_transport.hpp"
#include "net/exec_request.hpp"
#include "support/core_platform.hpp"

namespace velmora::core_interaction_test {
namespace {

using testing::Answer;
using testing::CoreHome;
using testing::CoreIds;

// Parsed once at static initialization and dereferenced unchecked, so the literal must stay valid
// JSON; tests compare its compact form against the body seen on the wire.
const json::Value kSqlBody = *json::parse(R"({"sql":"select 1"})");

// The printed text and exit kind of a rendered interaction.
struct Printed {
  std::string text;
  // Defaults to kSuccess, so the empty Printed returned for a failed or non-text result has empty
  // text and a success kind; the EXPECT_TRUE in printed() is what reports such a failure.
  ExitKind kind = ExitKind::kSuccess;
};

// Records a non-fatal failure, with the error's code and message, when the result holds an error,
// and only reads the TextForm after is_text() confirms it, so std::get cannot hit the wrong
// alternative.
Printed printed(const Result<output::CommandOutput>& out) {
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().code + ": " + out.error().message);
  if (!out || !out->is_text()) return {};
  const auto& form = std::get<output::TextForm>(out->form);
  return {form.text, form.exit_kind};
}

// No secret of the profile or of a grant in a text that leaves the program.
void expect_no_secret(std::string_view text) {
  // Checks for the profile's CLI token.
  EXPECT_EQ(text.find(CoreIds::kCliToken), std::string_view::npos) << text;
  // A prefix shared by the grant tokens these tests serve, so any of them leaking is caught.
  EXPECT_EQ(text.find("grant-tok"), std::string_view::npos) << text;
}

// Joins code, message and compact details into one string so the whole error, details included,
// can be searched for secrets.
std::string error_text(const CliError& e) {
  std::string out = e.code + " " + e.message;
  if (e.details) out += " " + json::write_compact(json::Value(*e.details));
  return out;
}

// First run: a fresh home with no cached grant makes three requests; second run: the stored grant
// is used directly.
TEST(CoreInteraction, GrantIsAdmittedCheckedStoredAndReusedByTheNextInvocation) {
  CoreHome core;
  core.serve_interaction("sql", CoreHome::lean_answer());

  {
    // --include is given twice with overlapping values; the interaction header checked below
    // expects them merged, deduplicated and sorted as refs,schema.
    auto rt = core.runtime({"--session", "s1", "--include", "schema,refs", "--include", "schema"});
    auto out = printed(core_transport::execute(rt, "sql", "read", kSqlBody));
    EXPECT_EQ(out.kind, ExitKind::kSuccess);
    EXPECT_EQ(out.text, CoreHome::lean_answer().body + "\n");
    // The runtime keeps the HTTP status of the core answer.
    EXPECT_EQ(rt.http_status, 200);
  }
  auto requests = core.platform.requests();
  // The order is fixed: session lookup, admission, then the interaction itself.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, CoreHome::session_path());
  const auto& admission = requests[1];
  EXPECT_EQ(admission.path, CoreHome::admission_path());
  EXPECT_EQ(admission.body, R"({"channels":["sql"],"lane":"read"})");
  // Admission is authorized with the profile's CLI token, while the interaction below carries only
  // the grant's token.
  EXPECT_EQ(admission.header("authorization"), "Bearer tok-secret");
  const auto& interaction = requests[2];
  EXPECT_EQ(interaction.path, CoreHome::interaction_path("sql"));
  EXPECT_EQ(interaction.body, R"({"sql":"select 1"})");
  EXPECT_EQ(interaction.header("authorization"), "Bearer grant-tok-1");
  EXPECT_EQ(interaction.header("content-type"), "application/json");
  EXPECT_EQ(interaction.header("x-velmora-representation"), "lean-v1");
  EXPECT_EQ(interaction.header("x-velmora-include"), "refs,schema");
  // A read without a key sends no idempotency-key header at all.
  EXPECT_FALSE(interaction.header("idempotency-key").has_value());
  // The sequence counts requests within one runtime: the interaction is the third request here,
  // while in the next invocation it is the only one and reads 1.
  EXPECT_EQ(interaction.header("x-velmora-client-request-sequence"), "3");

  // Stored under a 64-digit key, stamped with the session.
  auto grants = core.cached_grants();
  ASSERT_EQ(grants.size(), 1u);
  const auto& [key, record] = *grants.begin();
  // The cache key is 64 lowercase hex characters, as the next check enforces.
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(record.find("cli_session")->as_string(), "s1");
  EXPECT_EQ(record.find("issued_by")->as_string(), "platform");

  // The next invocation uses the cached grant: no session lookup, no admission.
  core.platform.clear_requests();
  {
    // A different --include value still finds the cached grant, so the include set does not decide
    // which grant is reused.
    auto rt = core.runtime({"--session", "s1", "--include", "refs"});
    auto out = printed(core_transport::execute(rt, "sql", "read", kSqlBody));
    EXPECT_EQ(out.kind, ExitKind::kSuccess);
  }
  // Exactly one request is expected: the interaction, with no session lookup or admission before
  // it.
  auto second = core.platform.only_request();
  EXPECT_EQ(second.path, CoreHome::interaction_path("sql"));
  EXPECT_EQ(second.header("authorization"), "Bearer grant-tok-1");
  EXPECT_EQ(second.header("x-velmora-client-request-sequence"), "1");
  EXPECT_EQ(second.header("x-velmora-include"), "refs");
}

// Pins the expiry margin: a grant with 30 seconds left is renewed, and one with 31 left is reused.
TEST(CoreInteraction, GrantWithThirtySecondsLeftIsNotUsedWithThirtyOneItIs) {
  struct Case {
    std::int64_t left;
    // How many admissions the case serves and expects to be made.
    std::size_t admissions;
  };
  for (const Case& c : {Case{30, 2}, Case{31, 1}}) {
    CoreHome core;
    core.serve_session();
    // The second grant expires well after the first, so once it is admitted it is never the one
    // found too close to expiry.
    std::vector<Answer> admissions = {core.admission_answer("grant-tok-1", 100),
                                      core.admission_answer("grant-tok-2", 100 + 600)};
    admissions.resize(c.admissions);  // only the admissions the case asks for
    core.serve_admissions(std::move(admissions));
    core.platform.on("POST", CoreHome::interaction_path("sql"), CoreHome::lean_answer());
    // Run one admits and stores grant-tok-1 (expiring 100 s out), then the clock moves 100 - left
    // seconds: for 30 it moves 70 and the second run sees 30 s left and re-admits (grant-tok-2);
    // for 31 it moves 69, leaving 31 s, and the cached grant is reused.
    for (int run = 0; run < 2; ++run) {
      auto rt = core.runtime();
      EXPECT_EQ(printed(core_transport::execute(rt, "sql", "read", kSqlBody)).kind, ExitKind::kSuccess);
      core.home.sys.advance(std::chrono::seconds(100 - c.left));
    }
    EXPECT_EQ(core.platform.count("POST", CoreHome::admission_path()), c.admissions) << c.left;
    auto interactions = core.platform.requests();
    // The last recorded request is the second run's interaction, so its token shows which grant
    // was used.
    EXPECT_EQ(interactions.back().header("authorization"),
              c.admissions == 2 ? "Bearer grant-tok-2" : "Bearer grant-tok-1");
  }
}

// Seeds the cache directly, then checks which stored grants survive when a new grant is stored and
// how the size cap evicts.
TEST(CoreInteraction, StoringPrunesExpiredAndContradictedGrantsAndCapsTheCache) {
  CoreHome core;
  const std::int64_t now = core.now();
  // Builds a stored grant from the fixture's template with the given expiry, then overrides
  // actor_id, token_version and claims.target.identity.branch_id; the nested objects are copied
  // out, edited and set back level by level.
  auto record = [&](std::int64_t expires_at, const char* actor, const char* branch, int token_version) {
    auto v = json::parse(core.grant_record("old", expires_at));
    json::Value r = *v;
    json::Value claims = *r.find("claims");
    claims.set("actor_id", actor);
    claims.set("token_version", token_version);
    json::Value target = *claims.find("target");
    json::Value identity = *target.find("identity");
    identity.set("branch_id", branch);
    target.set("identity", identity);
    claims.set("target", target);
    r.set("claims", claims);
    return r;
  };
  const char* other_branch = "77777777-7777-4777-8777-777777777777";
  // Loads the same state store the runtime uses, so edits made here are what the next invocation
  // reads.
  auto store = state::StateStore::load(core.home.sys, std::nullopt);
  ASSERT_TRUE(store.has_value());
  ASSERT_TRUE(store->update([&](state::StateFile& file) {
                auto& grants = file.profile_mut("prod").core_grants;
                // 29 grants of another actor, all usable.
                for (int i = 0; i < 29; ++i) {
                  // Eight bytes hold "k" plus two digits and the terminator for every i below 100;
                  // keys k00 to k31 also sort in numeric order.
                  char key[8];
                  std::snprintf(key, sizeof key, "k%02d", i);
                  grants[key] = record(now + 600, "88888888-8888-4888-8888-888888888888", CoreIds::kBranch, 1);
                }
                // Only 30 seconds left, which falls inside the same margin the expiry test pins,
                // so it is pruned as expiring.
                grants["x-expiring"] = record(now + 30, CoreIds::kActor, other_branch, 1);
                // A record with no expiry is pruned as unusable.
                grants["x-no-expiry"] = json::Value(json::Object{{"token", "old"}});
                // Same actor and branch as the new grant, older token version: contradicted.
                grants["x-same-actor"] = record(now + 600, CoreIds::kActor, CoreIds::kBranch, 0);
                // Same actor, other branch: untouched.
                grants["x-other-branch"] = record(now + 600, CoreIds::kActor, other_branch, 0);
              }).has_value());

  // serve_interaction also serves the session and admission needed before the interaction, as the
  // three-request test shows.
  core.serve_interaction("sql", CoreHome::lean_answer());
  auto rt = core.runtime();
  ASSERT_EQ(printed(core_transport::execute(rt, "sql", "read", kSqlBody)).kind, ExitKind::kSuccess);

  auto grants = core.cached_grants();
  EXPECT_EQ(grants.size(), 31u);  // 29 + other branch + the new one
  EXPECT_FALSE(grants.contains("x-expiring"));
  EXPECT_FALSE(grants.contains("x-no-expiry"));
  EXPECT_FALSE(grants.contains("x-same-actor"));
  EXPECT_TRUE(grants.contains("x-other-branch"));

  // With 32 usable grants stored, the smallest key makes room for the new one.
  ASSERT_TRUE(store->update([&](state::StateFile& file) {
                auto& g = file.profile_mut("prod").core_grants;
                // Clearing drops the grant stored above, so the next run must be admitted again.
                g.clear();
                for (int i = 0; i < 32; ++i) {
                  char key[8];
                  std::snprintf(key, sizeof key, "k%02d", i);
                  // Another actor on another branch, unexpired: nothing here can be pruned, so
                  // only the cap can make room.
                  g[key] = record(now + 600, "88888888-8888-4888-8888-888888888888", other_branch, 1);
                }
              }).has_value());
  // A fresh admission answer for the re-admission the cleared cache forces.
  core.serve_admissions({core.admission_answer("grant-tok-2", 600)});
  auto again = core.runtime();
  ASSERT_EQ(printed(core_transport::execute(again, "sql", "read", kSqlBody)).kind, ExitKind::kSuccess);
  grants = core.cached_grants();
  // 32 seeded plus the new one would be 33; evicting the smallest key, k00, brings it back to 32,
  // and the new grant is kept.
  EXPECT_EQ(grants.size(), 32u);
  EXPECT_FALSE(grants.contains("k00"));
  EXPECT_TRUE(grants.contains("k01"));
  EXPECT_TRUE(grants.contains("k31"));
}

// A stale answer from core leads to one renewed admission and one more attempt with the new grant;
// the outcome of that attempt is final.
TEST(CoreInteraction, StaleAdmissionIsRenewedOnceAndASecondStaleAnswerIsReturned) {
  struct Case {
    std::vector<Answer> core_answers;
    std::size_t admissions;
    ExitKind kind;
    std::string printed;
  };
  // Stale then lean succeeds after renewal; stale twice prints the second stale body with a remote
  // exit kind; a stale answer whose disposition is never_automatic is printed at once with no
  // renewal.
  const Case cases[] = {
      {{CoreHome::stale_answer(), CoreHome::lean_answer()}, 2, ExitKind::kSuccess,
       CoreHome::lean_answer().body + "\n"},
      {{CoreHome::stale_answer(), CoreHome::stale_answer()}, 2, ExitKind::kRemote,
       CoreHome::stale_answer().body + "\n"},
      // Core does not ask for a renewed admission: the answer is printed as is.
      {{CoreHome::stale_answer("never_automatic")}, 1, ExitKind::kRemote,
       CoreHome::stale_answer("never_automatic").body + "\n"},
  };
  for (const auto& c : cases) {
    CoreHome core;
    core.serve_session();
    std::vector<Answer> admissions = {core.admission_answer("grant-tok-1", 600),
                                      core.admission_answer("grant-tok-2", 600)};
    admissions.resize(c.admissions);  // only the admissions the case asks for
    // Serving fewer admissions than two means an unexpected renewal would find no answer and fail.
    core.serve_admissions(std::move(admissions));
    // Successive POSTs to the exec interaction get these answers in order.
    core.platform.on_sequence("POST", CoreHome::interaction_path("exec"), c.core_answers);
    auto rt = core.runtime();
    // A write on exec with an explicit idempotency key, so retry behaviour for a keyed write is
    // what is tested.
    auto out = printed(core_transport::execute_with_idempotency(std::nullopt, rt, "exec", "write", kSqlBody,
                                                               std::string("op-key-0001")));
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(out.text, c.printed);
    EXPECT_EQ(core.platform.count("POST", CoreHome::admission_path()), c.admissions);
    auto requests = core.platform.requests();
    std::vector<std::string> tokens;
    for (const auto& r : requests)
      if (r.path == CoreHome::interaction_path("exec")) {
        tokens.push_back(*r.header("authorization"));
        // The repeated attempt carries the same idempotency key as the first one.
        EXPECT_EQ(r.header("idempotency-key"), "op-key-0001");
      }
    // One interaction per served answer: at most one retry, never a third attempt.
    EXPECT_EQ(tokens.size(), c.core_answers.size());
    if (tokens.size() == 2) { EXPECT_EQ(tokens[1], "Bearer grant-tok-2"); }
    // The renewed grant is the one cached now.
    auto grants = core.cached_grants();
    ASSERT_EQ(grants.size(), 1u);
    // The renewed grant replaces the stale one rather than sitting beside it, leaving one cached
    // grant.
    EXPECT_EQ(grants.begin()->second.find("token")->as_string(),
              c.admissions == 2 ? "grant-tok-2" : "grant-tok-1");
  }
}

// A 401 or 403 from core is printed as the answer's body, exits with the auth kind and removes the
// grant that was refused.
TEST(CoreInteraction, RefusedCredentialIsPrintedAndItsGrantDiscarded) {
  for (int status : {401, 403}) {
    CoreHome core;
    const std::string body = R"({"error":{"code":"interaction_denied", "message":"no"}})";
    core.serve_interaction("sql", Answer::json(status, body));
    auto rt = core.runtime();
    auto out = printed(core_transport::execute(rt, "sql", "read", kSqlBody));
    EXPECT_EQ(out.text, body + "\n");
    EXPECT_EQ(out.kind, ExitKind::kAuth);
    EXPECT_EQ(rt.http_status, status);
    // The grant stored during this run's admission is gone afterwards.
    EXPECT_TRUE(core.cached_grants().empty()) << status;
  }
}

// Answers that look successful but whose lean form cannot be confirmed become an unknown outcome
// rather than a printed result, and the grant stays cached.
TEST(CoreInteraction, DoubtfulSuccessIsAnUnknownOutcomeAndKeepsTheGrant) {
  // Replaces every header of the answer with at most the representation header, so an empty value
  // means no header.
  auto with_header = [](Answer a, std::string value) {
    a.headers.clear();
    if (!value.empty()) a.headers.emplace_back("x-velmora-representation", std::move(value));
    return a;
  };
  Answer wrong_order = CoreHome::lean_answer();
  // Same identifiers as a valid answer but in the target array order written here, which the case
  // below expects to be refused.
  wrong_order.body = std::string(R"({"control":{"target":[")") + CoreIds::kInstance + R"(",")" +
                     CoreIds::kBranch + R"(",")" + CoreIds::kLineage + R"(",")" + CoreIds::kIncarnation +
                     R"("],"outcome":"committed","attempt":")" + CoreIds::kAttempt + R"("},"value":1})";
  Answer no_control = CoreHome::lean_answer();
  no_control.body = R"({"value":1})";
  Answer no_value = CoreHome::lean_answer();
  // Cuts the body just before the value member and closes the object, leaving a control part with
  // no value.
  no_value.body = no_value.body.substr(0, no_value.body.find(",\"value\"")) + "}";
  Answer not_committed = CoreHome::lean_answer();
  // Nine is the length of "committed", so only that word becomes "accepted".
  not_committed.body.replace(not_committed.body.find("committed"), 9, "accepted");
  // A null value is still a value, and this case is accepted and printed.
  Answer null_value = CoreHome::lean_answer("null");
  Answer not_json = CoreHome::lean_answer();
  not_json.body = "ok";

  struct Case {
    const char* name;
    Answer answer;
    std::string message;  // empty: accepted
  };
  const std::string differs = "Lean response format or target differs; the interaction was not retried";
  const Case cases[] = {
      {"no lean header", with_header(CoreHome::lean_answer(), ""), differs},
      {"upper-case header", with_header(CoreHome::lean_answer(), "LEAN-V1"), differs},
      {"wrong target order", wrong_order, differs},
      {"missing control", no_control, differs},
      {"missing value", no_value, differs},
      {"not committed", not_committed, differs},
      {"not JSON", not_json, "Invalid lean response; the interaction was not retried"},
      {"null value", null_value, ""},
  };
  for (const auto& c : cases) {
    CoreHome core;
    core.serve_interaction("sql", c.answer);
    auto rt = core.runtime();
    auto out = core_transport::execute(rt, "sql", "read", kSqlBody);
    if (c.message.empty()) {
      EXPECT_EQ(printed(out).text, c.answer.body + "\n") << c.name;
      continue;
    }
    // Every refused case ends as an error, never as printed output.
    ASSERT_FALSE(out.has_value()) << c.name;
    EXPECT_EQ(out.error().code, "core_outcome_unknown") << c.name;
    EXPECT_EQ(out.error().message, c.message) << c.name;
    EXPECT_EQ(out.error().status, 502);
    EXPECT_EQ(out.error().exit_kind, ExitKind::kRemote);
    // The details tell the caller the outcome is unknown and must never be retried automatically.
    EXPECT_EQ(json::write_compact(json::Value(*out.error().details)),
              R"({"outcome":"unknown","retry_disposition":"never_automatic"})");
    // The grant is kept: the doubt concerns the answer, not the credential.
    EXPECT_EQ(core.cached_grants().size(), 1u) << c.name;
  }
}

// JSON error bodies are printed exactly as received, while a body that is not JSON is replaced by
// a structured error that omits it.
TEST(CoreInteraction, ErrorAnswersArePrintedByteForByteAndOthersHidden) {
  struct Case {
    Answer answer;
    std::string printed;
    ExitKind kind;
  };
  // Odd spacing and key order must survive unchanged, so the body is not reparsed and rewritten.
  const std::string spaced = "{ \"z\": 1,\n  \"a\": [ true ] }";
  const std::string html = "<html>secret value echoed</html>";
  // A body already ending in a newline gets none added; the spaced body gets one. The HTML body is
  // 32 bytes, which is the body_bytes reported.
  const Case cases[] = {
      {Answer::json(422, spaced), spaced + "\n", ExitKind::kRemote},
      {Answer::json(400, "[1,2]\n"), "[1,2]\n", ExitKind::kRemote},
      {Answer::text(500, html),
       R"({"error":{"code":"core_response_not_json","details":{"body_bytes":32,"http_status":500},)"
       R"("message":"Core answered HTTP 500 with a body that isn't JSON; it isn't shown because it )"
       R"(can repeat submitted values","status":500}})"
       "\n",
       ExitKind::kRemote},
  };
  for (const auto& c : cases) {
    CoreHome core;
    // A channel with a sub-path; admission asks only for its first segment.
    core.serve_interaction("query/explain", c.answer);
    auto rt = core.runtime();
    auto out = printed(core_transport::execute(rt, "query/explain", "read", kSqlBody));
    EXPECT_EQ(out.text, c.printed);
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(rt.http_status, c.answer.status);
    // Only the "query" channel was asked for.
    auto admission = core.platform.requests()[1];
    EXPECT_EQ(admission.body, R"({"channels":["query"],"lane":"read"})");
  }
}

// A body of exactly kAnswerLimit bytes is accepted and one byte more is refused while being read.
TEST(CoreInteraction, AnswerBodyIsBoundedWhileReading) {
  for (std::size_t size : {core_transport::kAnswerLimit, core_transport::kAnswerLimit + 1}) {
    CoreHome core;
    // Two quotes plus size - 2 letters make a JSON string of exactly size bytes.
    core.serve_interaction("sql", Answer::json(422, "\"" + std::string(size - 2, 'a') + "\""));
    auto rt = core.runtime();
    auto out = core_transport::execute(rt, "sql", "read", kSqlBody);
    if (size == core_transport::kAnswerLimit) {
      ASSERT_TRUE(out.has_value());
      // The full body plus the appended newline.
      EXPECT_EQ(printed(out).text.size(), size + 1);
    } else {
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error().code, "core_response_limit");
      EXPECT_EQ(out.error().message, "Core response exceeded its byte limit");
      EXPECT_EQ(out.error().status, 502);
      // Past the limit the request was sent but its result is unknown.
      EXPECT_EQ(out.error().detail("outcome")->as_string(), "unknown");
    }
  }
}

TEST(CoreInteraction, BodyThatIsNotUtf8IsRefused) {
  CoreHome core;
  // Byte 0xff cannot appear in UTF-8, so the body is refused even though its structure is JSON.
  core.serve_interaction("sql", Answer::json(400, "{\"a\":\"\xff\"}"));
  auto rt = core.runtime();
  auto out = core_transport::execute(rt, "sql", "read", kSqlBody);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().code, "core_response_invalid");
  EXPECT_EQ(out.error().message, "Core response was not UTF-8 JSON");
}

// Accepts one connection, reads the request, sends a head and part of the announced body,
// then closes.
class CutOffServer {
 public:
  // Binds to loopback with port zero, so the system picks a free port, which getsockname then
  // reads back; a backlog of one is enough for the single connection served.
  CutOffServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 1);
    thread_ = std::thread([this] { serve(); });
  }
  // shutdown before close so that an accept still waiting returns and the serving thread can be
  // joined when no client connected.
  ~CutOffServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  // Serves at most one connection; a failed accept, including after shutdown, ends the thread.
  void serve() {
    int conn = ::accept(fd_, nullptr, nullptr);
    if (conn < 0) return;
    std::string request;
    char buf[4096];
    while (true) {
      // The request is complete once the header end is found and the announced body length has
      // arrived after it.
      auto head_end = request.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        // Header names are matched only in these two spellings; 16 is the length of the prefix,
        // and stoul stops at the CR that follows the digits.
        auto cl = request.find("content-length: ");
        if (cl == std::string::npos) cl = request.find("Content-Length: ");
        std::size_t length = cl == std::string::npos ? 0 : std::stoul(request.substr(cl + 16));
        if (request.size() >= head_end + 4 + length) break;
      }
      ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      // A peer close or a receive error ends reading with whatever arrived.
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    // Announces 100 body bytes but sends only 5, then closes, so the client sees the stream end
    // before the body is complete.
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nx-velmora-representation: lean-v1\r\n\r\n{\"con";
    ::send(conn, answer.data(), answer.size(), 0);
    ::close(conn);
  }
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A connection that yields nothing and one that breaks mid-body both end as an unknown outcome
// with status 503, and neither error text may show a token.
TEST(CoreInteraction, NoAnswerOrACutOffAnswerIsAnUnknownOutcome) {
  CutOffServer cut_off;
  struct Case {
    std::string endpoint;
    std::string message;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1/", "Core did not return an outcome; the interaction was not retried"},
      {"http://127.0.0.1:" + std::to_string(cut_off.port()) + "/",
       "Core response was interrupted; the interaction was not retried"},
  };
  for (const auto& c : cases) {
    CoreHome core;
    core.serve_session();
    // The admitted grant points its endpoint at the case's address, so the interaction goes there
    // instead of the fake core.
    core.serve_admissions({core.admission_to(c.endpoint)});
    auto rt = core.runtime();
    auto out = core_transport::execute(rt, "sql", "read", kSqlBody);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().code, "core_outcome_unknown");
    EXPECT_EQ(out.error().message, c.message);
    EXPECT_EQ(out.error().status, 503);
    expect_no_secret(error_text(out.error()));
  }
}

// Admission answers that cannot serve the interaction are refused before anything is sent to core,
// and nothing is stored.
TEST(CoreInteraction, AdmissionAnswersThatCannotServeAreRefusedAndNotStored) {
  // Taken from a throwaway fixture, relying on each fresh CoreHome reporting the same now so the
  // expires_at text built here matches what each admission renders.
  const std::int64_t later = CoreHome().now() + 600;
  const std::string omitted = "Core admission omitted current credential or target";
  struct Case {
    std::string from;
    std::string to;
    std::string code;
    std::string message;
  };
  // Each case replaces the text from with to in the fixture's admission body.
  const std::string expires = "\"expires_at\":" + std::to_string(later);
  const Case cases[] = {
      {expires, "\"expires_at\":" + std::to_string(later) + ".0", "core_grant_invalid", omitted},
      {expires, "\"expires_at\":\"" + std::to_string(later) + "\"", "core_grant_invalid", omitted},
      {expires, "\"expires_x\":1", "core_grant_invalid", omitted},
      {expires, "\"expires_at\":" + std::to_string(later - 570), "core_grant_invalid", omitted},
      {"\"token\":\"grant-tok-1\"", "\"token\":7", "core_grant_invalid", omitted},
      // Another branch of the same instance.
      {std::string("\"branch_id\":\"") + CoreIds::kBranch + "\",\"lineage_id\"",
       "\"branch_id\":\"77777777-7777-4777-8777-777777777777\",\"lineage_id\"", "core_grant_invalid",
       "Core admission target differs from the selected session"},
      {"\"base_url\":\"http://127.0.0.1", "\"base_url\":\"http://10.0.0.1", "core_grant_invalid",
       "Core endpoint must use HTTPS or loopback HTTP without credentials"},
  };
  for (const auto& c : cases) {
    CoreHome core;
    core.serve_session();
    core.serve_admissions({core.edited_admission(c.from, c.to)});
    auto rt = core.runtime();
    auto out = core_transport::execute(rt, "sql", "read", kSqlBody);
    ASSERT_FALSE(out.has_value()) << c.to;
    EXPECT_EQ(out.error().code, c.code) << c.to;
    EXPECT_EQ(out.error().message, c.message) << c.to;
    EXPECT_EQ(out.error().exit_kind, ExitKind::kRemote);
    EXPECT_TRUE(core.cached_grants().empty()) << c.to;
    // No interaction reached core in any case.
    EXPECT_EQ(core.platform.count("POST", CoreHome::interaction_path("sql")), 0u);
  }
}

// A grant whose identity lacks the lineage member is refused with outcome not_started, and no
// interaction is sent.
TEST(CoreInteraction, GrantWithoutIdentitySendsNothing) {
  CoreHome core;
  core.serve_session();
  core.serve_admissions({core.edited_admission("\"lineage_id\"", "\"lineage_x\"")});
  auto rt = core.runtime();
  auto out = core_transport::execute(rt, "sql", "read", kSqlBody);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().code, "core_grant_invalid");
  EXPECT_EQ(out.error().message,
            "Core admission omitted the exact physical identity; no interaction was sent");
  EXPECT_EQ(out.error().detail("outcome")->as_string(), "not_started");
  EXPECT_EQ(core.platform.count("POST", CoreHome::interaction_path("sql")), 0u);
}

// A platform refusal of the admission passes through with the platform's own code and an auth exit
// kind; a runtime with no session fails before any admission.
TEST(CoreInteraction, PlatformErrorOnAdmissionAndMissingSessionEndTheInteraction) {
  CoreHome core;
  core.serve_session();
  core.serve_admissions({Answer::json(403, R"({"error":{"code":"admission_denied","message":"Denied"}})")});
  auto rt = core.runtime();
  auto out = core_transport::execute(rt, "sql", "read", kSqlBody);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().code, "admission_denied");
  EXPECT_EQ(out.error().exit_kind, ExitKind::kAuth);

  // An empty argument list carries no --session.
  auto no_session = core.runtime({});
  auto missing = core_transport::execute(no_session, "sql", "read", kSqlBody);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, "cli_session_required");
}

// A session whose target has a space_id is admitted through that space's interaction path instead
// of the usual admission path.
TEST(CoreInteraction, SpaceSessionIsAdmittedBelowItsSpace) {
  CoreHome core;
  core.platform.on("GET", CoreHome::session_path(),
                   Answer::json(200, std::string(R"({"data":{"cli_session":{"target":{"space_id":")") +
                                         CoreIds::kBranch + R"(","org_id":"org-1","instance_id":")" +
                                         CoreIds::kInstance + R"(","branch_id":")" + CoreIds::kBranch +
                                         R"("}}}})"));
  const std::string path = std::string("/api/v2/spaces/") + CoreIds::kBranch + "/core/interaction";
  core.platform.on("POST", path, core.admission_answer("grant-tok-1", 600));
  core.platform.on("POST", CoreHome::interaction_path("ontology/model"), CoreHome::lean_answer());
  auto rt = core.runtime();
  auto out = printed(core_transport::execute(rt, "ontology/model", "read", kSqlBody));
  EXPECT_EQ(out.kind, ExitKind::kSuccess);
  // The space path saw exactly one admission.
  EXPECT_EQ(core.platform.count("POST", path), 1u);
}

// Idempotency keys and channel names are checked before any request, with a usage exit kind.
TEST(CoreInteraction, KeyAndRouteAreCheckedBeforeAnyRequest) {
  // With no answers registered, any request would be unanswered.
  CoreHome core;  // nothing registered: any request fails the test
  auto rt = core.runtime();
  struct Case {
    std::string route;
    std::optional<std::string> key;
    std::string code;
  };
  // Keys must be 8 to 128 characters with no slash or space, and only exec and ontology take one;
  // channels must be lower case with no leading space or trailing slash.
  const Case cases[] = {
      {"exec", std::string(7, 'a'), "idempotency_key_invalid"},
      {"exec", std::string(129, 'a'), "idempotency_key_invalid"},
      {"exec", std::string("abc/defgh"), "idempotency_key_invalid"},
      {"exec", std::string("abc defgh"), "idempotency_key_invalid"},
      {"sql", std::string("valid-key-1"), "idempotency_key_invalid"},
      {"ontology/model", std::string("valid-key-1"), "idempotency_key_invalid"},
      {"Sql", std::nullopt, "channel_invalid"},
      {" sql", std::nullopt, "channel_invalid"},
      {"sql/", std::nullopt, "channel_invalid"},
  };
  for (const auto& c : cases) {
    auto out = core_transport::raw_with_options(std::nullopt, rt, c.route, "read", kSqlBody, {}, c.key);
    ASSERT_FALSE(out.has_value()) << c.route;
    EXPECT_EQ(out.error().code, c.code) << c.route;
    EXPECT_EQ(out.error().exit_kind, ExitKind::kUsage);
  }
  EXPECT_TRUE(core.platform.requests().empty());

  // Keys of exactly 8 and 128 allowed characters pass on "exec" and "ontology".
  core.serve_interaction("exec", CoreHome::lean_answer(), 2);
  core.platform.on("POST", CoreHome::interaction_path("ontology"), CoreHome::lean_answer());
  std::string long_key(128, 'k');
  // 128 characters, starting with each punctuation mark these keys allow.
  long_key.replace(0, 6, "A.b_:-");
  // The shortest valid key, eight characters, on exec.
  EXPECT_TRUE(core_transport::raw_with_options(std::nullopt, rt, "exec", "read", kSqlBody, {}, "12345678"));
  EXPECT_TRUE(core_transport::raw_with_options(std::nullopt, rt, "ontology", "read", kSqlBody, {}, long_key));
}

// Limits given to execute_with_limits are sent in the admission body, and a different limit set
// leads to a separate grant.
TEST(CoreInteraction, LimitsGoIntoTheAdmissionBody) {
  CoreHome core;
  core.serve_interaction("disclosure", CoreHome::lean_answer(), 2);
  auto rt = core.runtime();
  auto limits = json::parse(R"({"timeout_ms":5000,"max_rows":10000})");
  ASSERT_TRUE(core_transport::execute_with_limits(*limits, rt, "disclosure", "read", kSqlBody));
  // A default json::Value is written as limits null, which still differs from the first
  // admission's body.
  ASSERT_TRUE(core_transport::execute_with_limits(json::Value(), rt, "disclosure", "read", kSqlBody));
  auto requests = core.platform.requests();
  std::vector<std::string> bodies;
  for (const auto& r : requests)
    if (r.path == CoreHome::admission_path()) bodies.push_back(r.body);
  ASSERT_EQ(bodies.size(), 2u);
  // The keys come out sorted, max_rows before timeout_ms, whatever order the input used.
  EXPECT_EQ(bodies[0], R"({"channels":["disclosure"],"lane":"read","limits":{"max_rows":10000,"timeout_ms":5000}})");
  EXPECT_EQ(bodies[1], R"({"channels":["disclosure"],"lane":"read","limits":null})");
  // Two keys: the limits are part of what a grant serves.
  EXPECT_EQ(core.cached_grants().size(), 2u);
}

// Checks the body each exec helper builds: an identity of kind current with an operation key, plus
// the input as given.
TEST(CoreInteraction, ExecRequestsAndTheNativeFacadeShapeTheirBodies) {
  CoreHome core;
  core.serve_interaction("exec", CoreHome::lean_answer(), 2);
  auto rt = core.runtime();
  auto input = *json::parse(R"({"path":"/a"})");

  ASSERT_TRUE(exec_request::execute_request(rt, {"knowledge.document.archive", "read", input}));
  ASSERT_TRUE(core_transport::knowledge_reconcile(rt));
  ASSERT_TRUE(core_transport::knowledge_publish(rt, input));
  // Every filesystem call goes through the write lane.
  auto fs = [&](const char* request) {
    return core_transport::native_facade::filesystems(rt, "write", *json::parse(request));
  };
  // A string request_id becomes the idempotency key.
  ASSERT_TRUE(fs(R"({"operation":"entry.read","input":{"id":1},"request_id":"req-12345"})"));
  // An operation already starting with filesystem. is kept as it is, and a numeric request_id
  // yields no key.
  ASSERT_TRUE(fs(R"({"operation":"filesystem.entry.read","input":{},"request_id":42})"));
  ASSERT_TRUE(fs(R"({"operation":"filesystem.","input":{}})"));
  // The filesystem commands carry their key inside the input.
  ASSERT_TRUE(fs(R"({"operation":"entry.write","input":{"request_id":"0190a3f2-1c2b-7d4e-8f60-123456789abc"}})"));

  std::vector<testing::RecordedRequest> sent;
  std::vector<std::string> admissions;
  for (const auto& r : core.platform.requests()) {
    if (r.path == CoreHome::interaction_path("exec")) sent.push_back(r);
    if (r.path == CoreHome::admission_path()) admissions.push_back(r.body);
  }
  // Seven calls, seven interactions in call order.
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(sent[6].header("idempotency-key"), "0190a3f2-1c2b-7d4e-8f60-123456789abc");
  EXPECT_EQ(sent[0].body, R"({"identity":{"kind":"current","operation_key":"knowledge.document.archive"},"input":{"path":"/a"}})");
  EXPECT_EQ(sent[1].body, R"({"identity":{"kind":"current","operation_key":"knowledge.release.reconcile"},"input":{}})");
  EXPECT_EQ(sent[2].body, R"({"identity":{"kind":"current","operation_key":"knowledge.document.publish-from-file"},"input":{"path":"/a"}})");
  // The filesystem. prefix was added to entry.read.
  EXPECT_EQ(sent[3].body, R"({"identity":{"kind":"current","operation_key":"filesystem.entry.read"},"input":{"id":1}})");
  EXPECT_EQ(sent[3].header("idempotency-key"), "req-12345");
  EXPECT_EQ(sent[4].body, R"({"identity":{"kind":"current","operation_key":"filesystem.entry.read"},"input":{}})");
  EXPECT_FALSE(sent[4].header("idempotency-key").has_value());
  EXPECT_EQ(sent[5].body, R"({"identity":{"kind":"current","operation_key":"filesystem."},"input":{}})");
  // One grant per lane.
  EXPECT_EQ(admissions, (std::vector<std::string>{R"({"channels":["exec"],"lane":"read"})",
                                                  R"({"channels":["exec"],"lane":"write"})"}));

  // Unusable filesystem requests fail before any admission.
  core.platform.clear_requests();
  // An input that is not an object, an operation that is not a string, a missing operation or a
  // request that is not an object all fail with the same code and no request.
  for (const char* bad : {R"({"operation":"entry.read","input":[]})", R"({"operation":"entry.read","input":null})",
                          R"({"operation":7,"input":{}})", R"({"input":{}})", "[]"}) {
    auto out = fs(bad);
    ASSERT_FALSE(out.has_value()) << bad;
    EXPECT_EQ(out.error().code, "filesystem_input_invalid");
    EXPECT_EQ(out.error().message, "Filesystem operation and object input are required.");
  }
  EXPECT_TRUE(core.platform.requests().empty());
}

// Printed answers, a hidden non-JSON body, a refusal and a refused admission never show the CLI
// token or a grant token.
TEST(CoreInteraction, NoTokenReachesOutputsOrErrors) {
  CoreHome core;
  core.serve_session();
  core.serve_admissions({core.admission_answer("grant-tok-1", 600)});
  // One admission for three interactions: the grant is reused until the 403 discards it.
  core.platform.on_sequence("POST", CoreHome::interaction_path("sql"),
                            {CoreHome::lean_answer(), Answer::text(500, "<p>oops</p>"),
                             Answer::json(403, R"({"error":{"code":"denied","message":"denied"}})")});
  auto rt = core.runtime();
  for (int i = 0; i < 3; ++i) {
    auto out = core_transport::execute(rt, "sql", "read", kSqlBody);
    // Even the 500 and 403 answers come back as printed output, not errors.
    ASSERT_TRUE(out.has_value());
    expect_no_secret(printed(out).text);
  }
  // The next call is admitted afresh, and the admission's refusal names no token either.
  core.serve_admissions({Answer::json(200, R"({"data":{"token":"grant-tok-9"}})")});
  auto refused = core_transport::execute(rt, "sql", "read", kSqlBody);
  ASSERT_FALSE(refused.has_value());
  expect_no_secret(error_text(refused.error()));
}

}  // namespace
}  // namespace velmora::core_interaction_test
