/*
 * End-to-end checks of routing Core interactions through a published namespace. A fixture points
 * the internal API origin at the fake platform, builds a runtime with or without the namespace
 * selection, and filters the recorded requests by path. Tests drive core_transport::execute or
 * namespace_connection::prepare, then inspect which requests reached the fake platform and with
 * which headers. The connection descriptor is fetched once per runtime, and admission grants are
 * saved in the home's state file, so later calls and later runtimes reuse them. A failed
 * descriptor fetch leaves nothing behind, and the last test shows the namespace options are judged
 * when the invocation loads.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "net/core_transport.hpp"
#include "net/namespace_connection.hpp"
#include "net/runtime.hpp"
#include "support/core_platform.hpp"
#include "support/fake_platform.hpp"
#include "support/invocation.hpp"
#include "support/namespace_publication.hpp"

namespace velmora::namespace_routing_test {
namespace {

using namespace testing::publication;
using testing::Answer;
using testing::CoreHome;
using testing::CoreIds;

constexpr const char* kPublicBase = "https://api.velmora.invalid";
constexpr const char* kSpace = "0190a0b0-1111-7000-8000-00000000abcd";
// The descriptor lives under the shared base path; a space session reads it from a space-scoped
// path instead, as ASpaceSessionReadsItsSpacesPublication shows.
const std::string kDescriptorPath = std::string(kBasePath) + "namespaces/connections";
// An incarnation id that differs from the published one; putting it into a cached or a freshly
// answered grant must end in namespace_target_mismatch.
const std::string kOtherIncarnation = "4444abcd-4444-4444-8444-44444444abce";

// Wraps a descriptor in the platform's data envelope with status 200; passing edited text lets a
// test serve a broken or space-scoped descriptor.
Answer descriptor_answer(const std::string& descriptor = descriptor_text()) {
  return Answer::json(200, "{\"data\":" + descriptor + "}");
}

// A branch with a Core engine whose instance publishes the namespace. The invocation selects
// it with "--session s1"; its profile names the public service over https while the internal
// origin override sends every request to the fake platform.
class PublishedCore : public ::testing::Test {
 protected:
  CoreHome core;
  const std::string interaction = CoreHome::interaction_path("sql");
  const json::Value body = *json::parse(R"({"sql":"select 1"})");

  void SetUp() override { core.home.sys.env_vars["VELMORA_INTERNAL_API_ORIGIN"] = core.platform.base_url(); }

  // select=false leaves out both namespace flags, which is how NothingHappensWithoutASelection
  // gets a runtime that must stay unconnected.
  runtime::Runtime runtime(bool select = true) {
    std::vector<std::string> words{"--base-url", kPublicBase, "--session", "s1"};
    if (select) words.insert(words.end(), {"--namespace", kNamespace, "--namespace-origin", kOrigin});
    return core.runtime(words);
  }
  // Matches the path exactly, ignores the method and keeps the platform's recording order.
  std::vector<testing::RecordedRequest> requests_to(const std::string& path) {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : core.platform.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
};

TEST_F(PublishedCore, InteractionsFetchThePublicationOnceAndGoThroughItsRoutes) {
  core.serve_session();
  core.platform.on("GET", kDescriptorPath, descriptor_answer());
  core.serve_admissions({core.admission_answer("grant-tok-1", 600)});
  core.platform.on("POST", interaction, CoreHome::lean_answer());
  auto rt = runtime();
  // Two calls on one runtime: the second must reuse both the fetched descriptor and the grant,
  // which the counts below check.
  for (int i = 0; i < 2; ++i) {
    auto out = core_transport::execute(rt, "sql", "read", body);
    ASSERT_TRUE(out.has_value()) << out.error().code << " " << out.error().message;
  }
  // One descriptor GET for two calls shows the prepared connection is kept on the runtime after
  // the first call.
  EXPECT_EQ(core.platform.count("GET", kDescriptorPath), 1u);
  auto admissions = requests_to(CoreHome::admission_path());
  // A single admission: the grant answered as grant-tok-1 with 600 also serves the second call.
  ASSERT_EQ(admissions.size(), 1u);
  EXPECT_EQ(admissions[0].header("x-velmora-internal-origin"), kOrigin);
  auto calls = requests_to(interaction);
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) {
    // Every interaction names the published origin and carries the grant token rather than the CLI
    // bearer.
    EXPECT_EQ(call.header("x-velmora-internal-origin"), kOrigin);
    EXPECT_EQ(call.header("authorization"), "Bearer grant-tok-1");
  }
  // The descriptor and the session are plain platform requests: the CLI bearer, and no
  // internal origin named.
  for (const auto& path : {kDescriptorPath, CoreHome::session_path()}) {
    for (const auto& r : requests_to(path)) {
      EXPECT_EQ(r.header("authorization"), std::string("Bearer ") + CoreIds::kCliToken);
      EXPECT_FALSE(r.header("x-velmora-internal-origin").has_value());
    }
  }
}

TEST_F(PublishedCore, AGrantOfAnotherIncarnationFailsTheCall) {
  // Admitted for the published incarnation and cached.
  core.serve_session();
  core.platform.on("GET", kDescriptorPath, descriptor_answer());
  core.serve_admissions({core.admission_answer("grant-tok-1", 600)});
  core.platform.on("POST", interaction, CoreHome::lean_answer());
  {
    // This runtime lives only inside the block, so the next runtime starts with nothing but what
    // was saved to the state file.
    auto rt = runtime();
    ASSERT_TRUE(core_transport::execute(rt, "sql", "read", body).has_value());
  }
  // The cached grant now names another incarnation of the branch: the next invocation fails
  // at once, sending neither an admission nor an interaction.
  std::string state = core.home.state_text();
  // Each replacement is followed by a new search from the start of the text, and the loop stops
  // once no occurrence of the published incarnation is left.
  for (auto at = state.find(CoreIds::kIncarnation); at != std::string::npos; at = state.find(CoreIds::kIncarnation))
    state.replace(at, kOtherIncarnation.size(), kOtherIncarnation);
  // Truncates and rewrites the state file in binary mode so the next runtime reads the edited text
  // byte for byte.
  std::ofstream(core.home.state_file(), std::ios::binary | std::ios::trunc) << state;
  // Clearing the record makes the emptiness checks below concern only the second invocation.
  core.platform.clear_requests();
  auto rt = runtime();
  auto out = core_transport::execute(rt, "sql", "read", body);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().code, "namespace_target_mismatch");
  EXPECT_TRUE(requests_to(CoreHome::admission_path()).empty());
  EXPECT_TRUE(requests_to(interaction).empty());
}

TEST_F(PublishedCore, ANewGrantOfAnotherIncarnationIsRefusedBeforeAnyInteraction) {
  core.serve_session();
  core.platform.on("GET", kDescriptorPath, descriptor_answer());
  // Here the admission answer itself names the other incarnation, so the check must cover a
  // freshly granted token as well as a cached one.
  core.serve_admissions({core.edited_admission(CoreIds::kIncarnation, kOtherIncarnation)});
  auto rt = runtime();
  auto out = core_transport::execute(rt, "sql", "read", body);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().code, "namespace_target_mismatch");
  EXPECT_TRUE(requests_to(interaction).empty());
}

TEST_F(PublishedCore, AFailedFetchKeepsNothingAndTheNextTryFetchesAgain) {
  core.serve_session();
  std::string broken = descriptor_text();
  // The 32 replaced characters are exactly the schema name, so only its version suffix changes and
  // the descriptor fails validation.
  broken.replace(broken.find("velmora.namespace.connections.v1"), 32, "velmora.namespace.connections.v0");
  // Three answers in turn, one per prepare: an invalid descriptor, a 403 with its own error code,
  // then a good descriptor.
  core.platform.on_sequence("GET", kDescriptorPath,
                            {descriptor_answer(broken),
                             Answer::json(403, R"({"error":{"code":"namespace_forbidden","message":"no"}})"),
                             descriptor_answer()});
  auto rt = runtime();
  auto first = namespace_connection::prepare(rt);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().code, "namespace_descriptor_invalid");
  // A failed prepare must leave the runtime unconnected; otherwise the next prepare would not
  // fetch again.
  EXPECT_FALSE(rt.namespace_connection);
  auto second = namespace_connection::prepare(rt);
  ASSERT_FALSE(second.has_value());
  // The platform's own error code comes through unchanged.
  EXPECT_EQ(second.error().code, "namespace_forbidden");
  EXPECT_TRUE(namespace_connection::prepare(rt).has_value());
  // Three descriptor GETs for three prepares: neither failure was kept.
  EXPECT_EQ(core.platform.count("GET", kDescriptorPath), 3u);
  // Each try resolves the session anew.
  EXPECT_EQ(core.platform.count("GET", CoreHome::session_path()), 3u);
}

TEST_F(PublishedCore, ASpaceSessionReadsItsSpacesPublication) {
  const std::string base = std::string("/api/v2/spaces/") + kSpace + "/";
  // A hand-written session answer takes the place of serve_session; its target carries a space_id,
  // and the descriptor is then served only at the space path.
  core.platform.on("GET", CoreHome::session_path(),
                   Answer::json(200, std::string(R"({"data":{"cli_session":{"target":{"space_id":")") + kSpace +
                                         R"(","org_id":"org-1","instance_id":")" + kInstance +
                                         R"(","branch_id":")" + kSpace + R"("}}}})"));
  core.platform.on("GET", base + "namespaces/connections", descriptor_answer(descriptor_text(kSpace, base, "2.0.0")));
  auto rt = runtime();
  auto prepared = namespace_connection::prepare(rt);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().code;
  // An interaction path under the space base must get an admission destination from the prepared
  // connection.
  EXPECT_TRUE(rt.namespace_connection->admission_destination(base + "core/interaction").has_value());
}

TEST_F(PublishedCore, NothingHappensWithoutASelection) {
  auto rt = runtime(false);
  // Without a selection, prepare succeeds as a no-op: no connection on the runtime and no request
  // at all, not even a session lookup.
  EXPECT_TRUE(namespace_connection::prepare(rt).has_value());
  EXPECT_FALSE(rt.namespace_connection);
  EXPECT_TRUE(core.platform.requests().empty());
}

// ----- whole invocations -----

TEST(NamespaceOptions, AreJudgedAtLoadAndFetchNothingForOtherCommands) {
  testing::FakePlatform platform;
  testing::Home home;
  home.store_credential("prod", platform.base_url(), "tok-secret");
  const std::vector<std::string> selection{"--namespace", kNamespace, "--namespace-origin", kOrigin};

  // "--namespace" needs an explicit "--session", whatever the command.
  std::vector<std::string> words = selection;
  words.insert(words.end(), {"session", "list"});
  // Refused with usage exit code 2 although session list never sends a Core interaction.
  auto without_session = home.run(words);
  EXPECT_EQ(without_session.exit_code, 2);
  EXPECT_EQ(without_session.at({"error", "code"}), "namespace_selection_invalid");

  // --namespace-origin without --namespace is equally invalid, even with a session given.
  auto origin_alone = home.run({"--session", "work", "--namespace-origin", kOrigin, "session", "list"});
  EXPECT_EQ(origin_alone.at({"error", "code"}), "namespace_selection_invalid");

  // A command that sends no Core interaction fetches no descriptor.
  platform.on("GET", "/api/cli/sessions", Answer::json(200, R"({"data":{"cli_sessions":[]}})"));
  words = {"--session", "work"};
  words.insert(words.end(), selection.begin(), selection.end());
  words.insert(words.end(), {"session", "list"});
  // With a valid selection, session list sends only its listing request: no descriptor fetch and
  // no session lookup.
  auto listed = home.run(words);
  EXPECT_EQ(listed.exit_code, 0) << listed.text;
  ASSERT_EQ(platform.requests().size(), 1u);
  EXPECT_EQ(platform.requests()[0].path, "/api/cli/sessions");
}

}  // namespace
}  // namespace velmora::namespace_routing_test
