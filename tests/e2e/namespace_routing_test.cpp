#include <gtest/gtest.h>

#include "core/ids.hpp"
#include "core/runtime.hpp"
#include "core/state.hpp"
#include "net/http.hpp"
#include "net/internal_api.hpp"
#include "net/namespace_connection.hpp"
#include "net/request_context.hpp"
#include "support/fake_platform.hpp"
#include "support/invocation.hpp"
#include "support/namespace_publication.hpp"

namespace velmora {
namespace {

using namespace testing::publication;
using testing::Answer;

constexpr const char* kPublicBase = "https://api.velmora.invalid";
constexpr const char* kSpace = "0190a0b0-1111-7000-8000-00000000abcd";
const std::string kDescriptorPath = std::string(kBasePath) + "namespaces/connections";
const std::string kSessionPath = "/api/cli/sessions/work";

std::string branch_session() {
  return std::string(R"({"data":{"cli_session":{"target":{"org_key":"o","project_key":"p",)"
                     R"("instance_key":"i","branch_key":"main","org_id":"org-1","instance_id":")") +
         kInstance + R"(","branch_id":")" + kBranch + R"("}}}})";
}

// An invocation with "--session work" and a namespace selection, its profile pointing at the
// public service while the internal origin override sends everything to the fake platform.
class NamespaceRouting : public ::testing::Test {
 protected:
  testing::FakePlatform platform;
  testing::Home home;
  std::optional<runtime::Runtime> rt;

  void SetUp() override {
    home.store_credential("prod", kPublicBase, "tok-secret");
    home.sys.env_vars["VELMORA_INTERNAL_API_ORIGIN"] = platform.base_url();
    auto store = state::StateStore::load(home.sys, std::nullopt);
    ASSERT_TRUE(store.has_value());
    rt.emplace(std::move(*store), home.sys);
    rt->profile = "prod";
    rt->base_url = kPublicBase;
    rt->session = "work";
    rt->request_id = ids::new_uuid();
    rt->identity.invocation_id = ids::new_uuid();
    rt->identity.command_id = "branch.sql";
    rt->identity.profile = "prod";
    rt->namespace_selection = namespace_connection::Selection{kNamespace, {kOrigin}, {}};
    rt->connection = *http::HttpClient::build_client(home.sys);
  }

  std::vector<url::Url> route_urls() const { return rt->namespace_connection->route_urls(); }
};

TEST_F(NamespaceRouting, CoreTrafficGoesThroughThePublishedConnection) {
  platform.on("GET", kSessionPath, Answer::json(200, branch_session()));
  platform.on("GET", kDescriptorPath, Answer::json(200, "{\"data\":" + descriptor_text() + "}"));
  platform.on("POST", std::string(kBasePath) + "core/interaction", Answer::json(200, R"({"data":{"granted":true}})"));
  const std::string interaction_path = std::string("/v1/interaction/") + kBranch + "/sql";
  platform.on("POST", interaction_path, Answer::json(200, R"({"control":{}})"));

  // Two Core admissions in one invocation fetch the descriptor once.
  ASSERT_TRUE(namespace_connection::prepare(*rt)) << "prepare";
  ASSERT_TRUE(namespace_connection::prepare(*rt)) << "prepare again";
  ASSERT_TRUE(rt->namespace_connection);
  EXPECT_EQ(platform.count("GET", kDescriptorPath), 1u);
  EXPECT_EQ(platform.count("GET", kSessionPath), 1u);
  // The descriptor is a platform request: base URL, bearer, no internal origin header.
  auto descriptor_request = platform.requests().back();
  EXPECT_EQ(descriptor_request.header("authorization"), "Bearer tok-secret");
  EXPECT_FALSE(descriptor_request.header("x-velmora-internal-origin").has_value());

  // The admission goes to the published identity-proof route, named in the header.
  auto client = *request_context::http_client(*rt);
  auto admission = rt->namespace_connection->admission_destination(std::string(kBasePath) + "core/interaction");
  ASSERT_TRUE(admission.has_value());
  EXPECT_EQ(admission->origin(), kOrigin);
  secret::Secret grant_token("grant-token");
  auto admitted = client.core_admission(*rt, *admission, route_urls(), grant_token,
                                        *json::parse(R"({"lane":"read"})"));
  ASSERT_TRUE(admitted.has_value()) << admitted.error().code;
  auto admission_request = platform.requests().back();
  EXPECT_EQ(admission_request.path, std::string(kBasePath) + "core/interaction");
  EXPECT_EQ(admission_request.header("x-velmora-internal-origin"), kOrigin);
  EXPECT_EQ(admission_request.header("authorization"), "Bearer grant-token");

  // An interaction built on the invocation's base URL is moved onto the published route.
  auto identity = rt->namespace_connection->identity;
  url::Url core = *url::parse(std::string(kPublicBase) + interaction_path);
  auto published = rt->namespace_connection->destination(identity, "POST", core, *json::parse("{}"));
  ASSERT_TRUE(published.has_value()) << published.error().code;
  EXPECT_EQ(published->to_string(), std::string(kOrigin) + interaction_path);
  auto urls = route_urls();
  auto routed = internal_api::request_route(*published, client.base_url(), &urls, home.sys);
  ASSERT_TRUE(routed.has_value());
  http::Request request;
  request.method = http::Method::kPost;
  request.url = routed->url;
  request.body = "{}";
  request.headers = {{internal_api::kOriginHeader, *routed->internal_origin}};
  auto sent = client.send(std::move(request));
  ASSERT_TRUE(sent.has_value()) << sent.error().code;
  EXPECT_EQ(platform.requests().back().path, interaction_path);
  EXPECT_EQ(platform.requests().back().header("x-velmora-internal-origin"), kOrigin);

  // A cached grant of another incarnation of the branch fails the call.
  identity.incarnation_id = "44444444-4444-4444-8444-444444444449";
  auto stale = rt->namespace_connection->validate_identity(identity);
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error().code, "namespace_target_mismatch");
  EXPECT_EQ(rt->namespace_connection->destination(identity, "POST", core, json::Value::object()).error().code,
            "namespace_target_mismatch");
  EXPECT_EQ(platform.count("GET", kDescriptorPath), 1u);
}

TEST_F(NamespaceRouting, AFailedFetchKeepsNothingAndTheNextTryFetchesAgain) {
  platform.on("GET", kSessionPath, Answer::json(200, branch_session()));
  std::string broken = descriptor_text();
  broken.replace(broken.find("velmora.namespace.connections.v1"), 32, "velmora.namespace.connections.v0");
  platform.on_sequence("GET", kDescriptorPath,
                       {Answer::json(200, "{\"data\":" + broken + "}"),
                        Answer::json(403, R"({"error":{"code":"namespace_forbidden","message":"no"}})"),
                        Answer::json(200, "{\"data\":" + descriptor_text() + "}")});
  auto first = namespace_connection::prepare(*rt);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().code, "namespace_descriptor_invalid");
  EXPECT_FALSE(rt->namespace_connection);
  auto second = namespace_connection::prepare(*rt);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().code, "namespace_forbidden");
  EXPECT_TRUE(namespace_connection::prepare(*rt).has_value());
  EXPECT_EQ(platform.count("GET", kDescriptorPath), 3u);
  EXPECT_EQ(platform.count("GET", kSessionPath), 3u);
}

TEST_F(NamespaceRouting, ASpaceSessionReadsItsSpacesPublication) {
  const std::string base = std::string("/api/v2/spaces/") + kSpace + "/";
  platform.on("GET", kSessionPath,
              Answer::json(200, std::string(R"({"data":{"cli_session":{"target":{"space_id":")") + kSpace +
                                    R"(","org_id":"org-1","instance_id":")" + kInstance +
                                    R"(","branch_id":")" + kSpace + R"("}}}})"));
  platform.on("GET", base + "namespaces/connections",
              Answer::json(200, "{\"data\":" + descriptor_text(kSpace, base, "2.0.0") + "}"));
  auto prepared = namespace_connection::prepare(*rt);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().code;
  EXPECT_TRUE(rt->namespace_connection->admission_destination(base + "core/interaction").has_value());
}

TEST_F(NamespaceRouting, NothingHappensWithoutASelection) {
  rt->namespace_selection.reset();
  EXPECT_TRUE(namespace_connection::prepare(*rt).has_value());
  EXPECT_FALSE(rt->namespace_connection);
  EXPECT_TRUE(platform.requests().empty());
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
  auto without_session = home.run(words);
  EXPECT_EQ(without_session.exit_code, 2);
  EXPECT_EQ(without_session.at({"error", "code"}), "namespace_selection_invalid");

  auto origin_alone = home.run({"--session", "work", "--namespace-origin", kOrigin, "session", "list"});
  EXPECT_EQ(origin_alone.at({"error", "code"}), "namespace_selection_invalid");

  // A command that sends no Core interaction fetches no descriptor.
  platform.on("GET", "/api/cli/sessions", Answer::json(200, R"({"data":{"cli_sessions":[]}})"));
  words = {"--session", "work"};
  words.insert(words.end(), selection.begin(), selection.end());
  words.insert(words.end(), {"session", "list"});
  auto listed = home.run(words);
  EXPECT_EQ(listed.exit_code, 0) << listed.text;
  ASSERT_EQ(platform.requests().size(), 1u);
  EXPECT_EQ(platform.requests()[0].path, "/api/cli/sessions");
}

}  // namespace
}  // namespace velmora
