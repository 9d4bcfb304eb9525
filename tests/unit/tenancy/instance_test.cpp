/*
 * Tests how InstanceScope::from_args fills org, project and instance from options or a session
 * target, how path() escapes each segment, and how check_confirmation treats the delete phrase.
 * Each outcome is flattened to one string and compared with a table entry, so a failing row prints
 * the whole result at once.
 */
#include "tenancy/instance.hpp"

#include <gtest/gtest.h>

// The scope of the two-step instance deletion and its confirmation phrase.
namespace velmora::instance::instance_test {
namespace {

using instance_args::InstanceScopeArgs;

// Turns a CliError into its code, plus a space and the "field" detail when that detail is present,
// so a failure compares as one string such as "target_required org".
std::string failure(const CliError& e) {
  const json::Value* field = e.detail("field");
  return e.code + (field ? " " + field->as_string() : "");
}

// Each field is taken from its own option when given and otherwise from the target, so options and
// target can be mixed field by field, as "t-org t-proj i" shows.
TEST(InstanceScope, EachFieldFromItsOptionElseTheTarget) {
  const state::SessionTargetState target{"t-org", "t-proj", "t-inst", "main"};
  struct Case {
    InstanceScopeArgs args;
    bool with_target;
    const char* expected;  // "org project instance" or the failure
  };
  // The failing rows show which field is named: with nothing given, org is reported first, and
  // with only org given, project. Given values are checked whether or not a target fills the other
  // fields: " " fails as org_invalid, and "a b" fails as project_invalid even with a target.
  const Case cases[] = {
      {{"o", "p", "i"}, false, "o p i"},
      {{}, true, "t-org t-proj t-inst"},
      {{std::nullopt, std::nullopt, "i"}, true, "t-org t-proj i"},
      {{"o", std::nullopt, std::nullopt}, true, "o t-proj t-inst"},
      {{"o", std::nullopt, std::nullopt}, false, "target_required project"},
      {{}, false, "target_required org"},
      {{"o", "p", std::nullopt}, false, "target_required instance"},
      {{" ", "p", "i"}, false, "org_invalid org"},
      {{"o", "a b", "i"}, true, "project_invalid project"},
      {{"o", "p", "i?"}, false, "instance_invalid instance"},
  };
  for (const auto& c : cases) {
    std::optional<state::SessionTargetState> t;
    if (c.with_target) t = target;
    auto scope = InstanceScope::from_args(c.args, t);
    std::string got = scope ? scope->org + " " + scope->project + " " + scope->instance
                            : failure(scope.error());
    EXPECT_EQ(got, c.expected);
  }
  // With neither options nor target, the error also carries a message and a "reason" detail that
  // names all three options.
  auto missing = InstanceScope::from_args({}, std::nullopt).error();
  EXPECT_EQ(missing.message, "CLI session target is required");
  EXPECT_EQ(missing.detail("reason")->as_string(),
            "provide --org, --project, and --instance or select a session target");
}

// from_args keeps " acme@corp" with its leading space. path() escapes each segment on its own, so
// "@" becomes %40, ":" %3A and "/" %2F, and a suffix such as "a/b" stays one escaped segment
// instead of two.
TEST(InstanceScope, ValuesAreKeptAsGivenAndEscapedInThePath) {
  auto scope = InstanceScope::from_args({" acme@corp", "p:1", "i/2"}, std::nullopt);
  ASSERT_TRUE(scope.has_value());
  EXPECT_EQ(scope->org, " acme@corp");
  EXPECT_EQ(scope->path(), "/api/orgs/%20acme%40corp/projects/p%3A1/instances/i%2F2");
  EXPECT_EQ(scope->path("summary"), "/api/orgs/%20acme%40corp/projects/p%3A1/instances/i%2F2/summary");
  EXPECT_EQ(scope->path("a/b"), "/api/orgs/%20acme%40corp/projects/p%3A1/instances/i%2F2/a%2Fb");
}

// Changes in case, a leading or trailing space, a trailing line feed, a prefix, or the empty
// string are all refused with a usage error. The error's details name the field and the expected
// phrase.
TEST(InstanceDelete, OnlyTheExactPhraseConfirms) {
  EXPECT_TRUE(check_confirmation("delete-instance").has_value());
  for (const char* wrong : {"Delete-Instance", "delete-instance ", " delete-instance", "delete-",
                            "", "delete-instance\n", "DELETE-INSTANCE"}) {
    auto refused = check_confirmation(wrong);
    // ASSERT stops the row before error() is read from a result that holds a value. The streamed
    // word labels the failing row.
    ASSERT_FALSE(refused.has_value()) << wrong;
    EXPECT_EQ(refused.error().code, "instance_delete_confirmation_invalid");
    EXPECT_EQ(refused.error().message, "Instance delete confirmation is invalid");
    EXPECT_EQ(refused.error().exit_kind, ExitKind::kUsage);
    EXPECT_EQ(refused.error().detail("field")->as_string(), "confirm");
    EXPECT_EQ(refused.error().detail("expected")->as_string(), "delete-instance");
  }
}

}  // namespace
}  // namespace velmora::instance::instance_test
