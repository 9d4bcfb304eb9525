/*
 * Tests the services and namespaces command groups: which command id a line parses to, which lines
 * the parser refuses, and the PlatformRequest each registry verb routes to. Each group is wrapped
 * once in an InstanceGroup built from its command(). Routing uses the group's kRoutes table with
 * no session target.
 */
#include "tenancy/service_registry_args.hpp"

#include <gtest/gtest.h>

#include "support/words.hpp"
#include "tenancy/namespace_registry_args.hpp"
#include "unit/tenancy/instance_group.hpp"

// The services and namespaces command lines and the requests their verbs build before any
// session work.
namespace velmora::service_registry_args::service_registry_test {
namespace {

using testing::InstanceGroup;
using testing::joined;
using testing::Words;

constexpr const char* kId = "0190a0b0-0000-7000-8000-0000000000c1";
constexpr const char* kIdUpper = "0190A0B0-0000-7000-8000-0000000000C1";

// A static local, so the command tree is built once and shared by all the tests that call it.
const InstanceGroup& services() {
  static const InstanceGroup g(command());
  return g;
}

const InstanceGroup& namespaces() {
  static const InstanceGroup g(namespace_registry_args::command());
  return g;
}

// A complete binding-request line with all its required options. Extra words are appended after
// them, so tests can add or vary --timeout-ms.
Words binding_words(std::vector<std::string> extra) {
  Words w = {"binding-request", kId, "--key", "k", "--system", "s", "--contract", "c",
             "--operation", "o", "--executor", kId, "--application-id", kId, "--operation-id",
             kId, "--request-file", "req.json"};
  w.insert(w.end(), extra.begin(), extra.end());
  return w;
}

TEST(ServiceArgs, CommandIdsAndRefusedLines) {
  const std::pair<Words, const char*> ids[] = {
      {{}, "tenancy.instance.services.help"},
      {{"update-policy", kId, "--body-json", "{}"}, "tenancy.instance.services.update-policy"},
      {{"reconnect-request", kId, "--operation-id", kId, "--request-file", "f"},
       "tenancy.instance.services.reconnect-request"},
      {{"logs", kId, "--path", "/var/log/x"}, "tenancy.instance.services.logs"},
      {binding_words({"--timeout-ms", "100"}), "tenancy.instance.services.binding-request"},
      {binding_words({"--timeout-ms", "120000"}), "tenancy.instance.services.binding-request"},
  };
  for (const auto& [words, id] : ids) {
    auto m = services().parse(words);
    ASSERT_TRUE(m.has_value()) << joined(words);
    EXPECT_EQ(InstanceGroup::id_of(*m), id);
  }
  const Words refused[] = {
      binding_words({"--timeout-ms", "99"}),
      binding_words({"--timeout-ms", "120001"}),
      {"show", "nope"},
      {"show"},
      {"list", "--body-json", "{}"},
      {"logs", kId, "--path", "p", "--lines", "0"},
      {"logs", kId, "--path", "p", "--seconds", "31"},
      {"reconnect-request", kId, "--operation-id", "x", "--request-file", "f"},
  };
  for (const auto& words : refused) EXPECT_FALSE(services().parse(words).has_value()) << joined(words);

  // Without --timeout-ms the record holds 60000.
  auto m = services().parse(binding_words({}));
  ASSERT_TRUE(m.has_value());
  auto binding = BindingRequest::from(InstanceGroup::leaf_of(*m));
  EXPECT_EQ(binding.timeout_ms, 60'000u);
  EXPECT_EQ(binding.request_file, "req.json");
}

// Renders a request as method, path and body, with "-" when there is no body, so a whole request
// compares as one string.
std::string described(const platform_request::PlatformRequest& r) {
  return std::string(http::method_name(r.method)) + " " + r.path + " " +
         (r.body ? r.body->compact() : "-");
}

// Paths are relative, as in "services/<id>", and an upper-case id is written in lower case. The
// body is written compactly with sorted keys, so {"b":1,"a":2} is sent as {"a":2,"b":1}.
TEST(ServiceRequests, RegistryVerbs) {
  const std::string id = kId;
  const std::pair<Words, std::string> cases[] = {
      {{"list"}, "GET services -"},
      {{"show", kIdUpper}, "GET services/" + id + " -"},
      {{"disable", kId}, "DELETE services/" + id + " -"},
      {{"create", "--body-json", R"({"b":1,"a":2})"}, R"(POST services {"a":2,"b":1})"},
      {{"replace", kId, "--body-json", "{}"}, "PUT services/" + id + " {}"},
      {{"update-policy", kId, "--body-json", "{}"}, "PATCH services/" + id + "/policy {}"},
      {{"reconnect", kId, "--body-json", "{}"}, "POST services/" + id + "/reconnect {}"},
  };
  for (const auto& [words, expected] : cases) {
    SCOPED_TRACE(joined(words));
    auto m = services().parse(words);
    ASSERT_TRUE(m.has_value());
    auto r = InstanceGroup::route_request(kRoutes, *m, std::nullopt);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(described(*r), expected);
  }
  // A body verb given no body fails at routing with body_required, not at parsing; an array body
  // fails with body_invalid.
  for (const Words& words : {Words{"create"}, Words{"replace", kId, "--body-json", "[]"}}) {
    auto m = services().parse(words);
    ASSERT_TRUE(m.has_value());
    auto r = InstanceGroup::route_request(kRoutes, *m, std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, words.size() == 1 ? "body_required" : "body_invalid");
  }
}

// An empty line parses to the help id with no subcommand, so no request is routed for it.
// resume-activation sends an empty object body without any --body-json.
TEST(NamespaceRequests, EveryVerb) {
  const std::string id = kId;
  const std::pair<Words, std::string> cases[] = {
      {{}, ""},
      {{"list"}, "GET namespaces -"},
      {{"show", kIdUpper}, "GET namespaces/" + id + " -"},
      {{"transport-groups"}, "GET namespaces/transport-groups -"},
      {{"connections"}, "GET namespaces/connections -"},
      {{"resume-activation"}, "POST namespaces/activation/resume {}"},
      {{"create", "--body-json", R"({"schema_version":2})"}, R"(POST namespaces {"schema_version":2})"},
      {{"replace", kId, "--body-json", "{}"}, "PUT namespaces/" + id + " {}"},
      {{"disable", kId}, "DELETE namespaces/" + id + " -"},
  };
  for (const auto& [words, expected] : cases) {
    SCOPED_TRACE(joined(words));
    auto m = namespaces().parse(words);
    ASSERT_TRUE(m.has_value());
    std::string id_word = words.empty() ? "help" : words.front();
    EXPECT_EQ(InstanceGroup::id_of(*m), "tenancy.instance.namespaces." + id_word);
    if (words.empty()) {
      EXPECT_FALSE(InstanceGroup::group_of(*m).subcommand());
      continue;
    }
    auto r = InstanceGroup::route_request(namespace_registry_args::kRoutes, *m, std::nullopt);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(described(*r), expected);
  }
  auto m = namespaces().parse({"create", "--body-json", "[]"});
  ASSERT_TRUE(m.has_value());
  auto r = InstanceGroup::route_request(namespace_registry_args::kRoutes, *m, std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, "body_invalid");
  // "x" is not in id form, so show refuses it before routing.
  EXPECT_FALSE(namespaces().parse({"show", "x"}).has_value());
}

}  // namespace
}  // namespace velmora::service_registry_args::service_registry_test
