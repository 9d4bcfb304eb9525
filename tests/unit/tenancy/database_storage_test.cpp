/*
 * Tests for the tenancy instance storage group, parsed on its own through InstanceGroup. Parsing
 * checks the dotted command ids, in which hyphenated words become underscores, and the lines that
 * are refused. Each routed sub-command is checked for the method, path suffix and body it builds,
 * and bodies are validated locally and re-serialised with sorted keys, numbers kept as typed.
 */
#include "tenancy/database_storage_args.hpp"

#include <gtest/gtest.h>

#include "cli/argparse.hpp"
#include "support/words.hpp"
#include "unit/tenancy/instance_group.hpp"

// The storage command line and the request each sub-command builds before any session work.
namespace velmora::database_storage_args::database_storage_test {
namespace {

using testing::joined;
using testing::Words;

// The same UUID in lower and upper case; an uppercase id on the line yields the lowercase form in
// the path.
constexpr const char* kId = "0190a0b0-0000-7000-8000-0000000000b1";
constexpr const char* kIdUpper = "0190A0B0-0000-7000-8000-0000000000B1";

// Built once on first use and shared by every test in this file.
const testing::InstanceGroup& group() {
  static const testing::InstanceGroup g(command());
  return g;
}

std::expected<argparse::Matches, argparse::ParseError> parse(const Words& words) {
  return group().parse(words);
}

// The request of a parsed line, the suffix after ".../database/storage" as its path.
Result<platform_request::PlatformRequest> request(const argparse::Matches& line) {
  // No stdin text is passed, so a --body-stdin line here has nothing to read.
  return testing::InstanceGroup::route_request(kRoutes, line, std::nullopt);
}

// Hyphenated sub-command words become underscores in the dotted id, and the bare group maps to
// help.
TEST(StorageArgs, CommandIdsUseUnderscores) {
  const std::pair<Words, const char*> table[] = {
      {{}, "tenancy.instance.storage.help"},
      {{"show"}, "tenancy.instance.storage.show"},
      {{"lifecycle-policy", "--body-stdin"}, "tenancy.instance.storage.lifecycle_policy"},
      {{"policy-preview"}, "tenancy.instance.storage.policy_preview"},
      {{"release-snapshot", kId}, "tenancy.instance.storage.release_snapshot"},
  };
  for (const auto& [words, id] : table) {
    auto m = parse(words);
    ASSERT_TRUE(m.has_value()) << joined(words);
    EXPECT_EQ(testing::InstanceGroup::id_of(*m), id);
  }
  // A non-UUID operation id, a body flag on show, and retention without its id are each refused at
  // parse time.
  EXPECT_FALSE(parse({"operation", "abc"}).has_value());
  EXPECT_FALSE(parse({"show", "--body-json", "{}"}).has_value());
  EXPECT_FALSE(parse({"retention"}).has_value());
}

TEST(StorageRequests, MethodsSuffixesAndBodies) {
  struct Case {
    Words words;
    const char* method;
    std::string suffix;
    const char* body;
  };
  const std::string id = kId;
  // The expected bodies show keys re-sorted and 1.50 kept as written rather than normalised to
  // 1.5.
  const char* b = R"({"request_id":"r","n":1.50})";
  const Case cases[] = {
      {{"show"}, "GET", "", "-"},
      {{"recovery"}, "GET", "/recovery", "-"},
      {{"lifecycle"}, "GET", "/lifecycle", "-"},
      {{"lifecycle-policy", "--body-json", b}, "PUT", "/lifecycle/policy", R"({"n":1.50,"request_id":"r"})"},
      {{"retention", kIdUpper, "--body-json", b}, "PUT", "/lifecycle/resources/" + id, R"({"n":1.50,"request_id":"r"})"},
      {{"refresh", "--body-json", "{}"}, "POST", "/refresh", "{}"},
      {{"policy-preview", "--body-json", "{}"}, "POST", "/policy/preview", "{}"},
      {{"policy", "--body-json", "{}"}, "PUT", "/policy", "{}"},
      {{"cleanup", "--body-json", "{}"}, "POST", "/cleanup", "{}"},
      {{"restore", "--body-json", "{}"}, "POST", "/restore", "{}"},
      {{"operation", kIdUpper}, "GET", "/operations/" + id, "-"},
      {{"release-snapshot", kId, "--body-json", "{}"}, "POST", "/snapshots/" + id + "/release", "{}"},
  };
  // The leaf name always equals the first word, which is how the route is looked up.
  for (const auto& k : cases) {
    SCOPED_TRACE(joined(k.words));
    auto m = parse(k.words);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(testing::InstanceGroup::leaf_of(*m).name(), k.words.front());
    auto r = request(*m);
    ASSERT_TRUE(r.has_value()) << r.error().code;
    EXPECT_EQ(http::method_name(r->method), k.method);
    EXPECT_EQ(r->path, k.suffix);
    // "-" stands for no body; every GET route here sends none.
    EXPECT_EQ(r->body ? r->body->compact() : "-", k.body);
  }
}

// Body-taking routes fail before any request: release-snapshot with only an id still needs a body.
TEST(StorageRequests, BodyErrors) {
  struct Case {
    Words words;
    const char* code;
  };
  const Case cases[] = {
      {{"refresh"}, "body_required"},
      {{"cleanup", "--body-json", "[]"}, "body_invalid"},
      {{"restore", "--body-json", "nope"}, "json_input_invalid"},
      {{"release-snapshot", kId}, "body_required"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(joined(k.words));
    auto m = parse(k.words);
    ASSERT_TRUE(m.has_value());
    auto r = request(*m);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, k.code);
  }
}

}  // namespace
}  // namespace velmora::database_storage_args::database_storage_test
