/*
 * Tests that DiagnosticsScope::resolve_with builds a scope's segments from the explicit arguments
 * and, when the arguments leave gaps, from the session target returned by a callback. The table
 * test records whether that callback ran, so each row checks the resulting path or error together
 * with whether the target was consulted. A second test checks that a failing target lookup wins
 * over an argument that is itself invalid. The last test checks that path_of keeps each value as a
 * single encoded segment.
 */
#include "ops/diagnostics_scope.hpp"

#include <gtest/gtest.h>

// Resolving a scope from its options and the selected target.
namespace velmora::diagnostics_scope::diagnostics_scope_test {
namespace {

// Flattens the segments into one "/a/b" string, so a row can compare a whole scope with one
// expected text.
std::string joined(const DiagnosticsScope& scope) {
  std::string out;
  for (const auto& s : scope.segments()) out += "/" + s;
  return out;
}

TEST(DiagnosticsScopeResolve, LevelsComeFromOptionsThenFromAnAgreeingTarget) {
  // Org O1, project P1, instance I1, branch B1: every row that consults the target can only fill
  // gaps from these values.
  const state::SessionTargetState target{"O1", "P1", "I1", std::string("B1")};
  struct Case {
    DiagnosticsScopeArgs args;
    bool include_branch;
    const char* expected;  // segments, or "error <code> <field>"
    bool consults;
  };
  const Case cases[] = {
      {{}, true, "/orgs/O1/projects/P1/instances/I1/branches/B1", true},
      {{}, false, "/orgs/O1/projects/P1/instances/I1", true},
      {{"O", {}, {}, {}, {}}, true, "/orgs/O", false},
      {{"O", "P", {}, {}, {}}, true, "/orgs/O/projects/P", false},
      {{"O", "P", "I", {}, "E"}, true, "/orgs/O/projects/P/instances/I/endpoints/E", false},
      {{{}, "P", {}, {}, {}}, true, "/orgs/O1/projects/P", true},
      {{{}, {}, {}, {}, "E"}, true, "/orgs/O1/projects/P1/instances/I1/branches/B1/endpoints/E", true},
      {{"O2", {}, "I", {}, {}}, true, "error diagnostics_scope_invalid project", true},
      {{"O1", {}, "I", {}, {}}, true, "/orgs/O1/projects/P1/instances/I", true},
      {{" O1 ", {}, "I", {}, {}}, true, "/orgs/O1/projects/P1/instances/I", true},
      {{"o1", {}, "I", {}, {}}, true, "error diagnostics_scope_invalid project", true},
      {{{}, {}, {}, "B", {}}, true, "/orgs/O1/projects/P1/instances/I1/branches/B", true},
      {{"O1", "P1", {}, "B", {}}, true, "/orgs/O1/projects/P1/instances/I1/branches/B", true},
      {{{}, {}, "  ", {}, {}}, true, "error diagnostics_argument_invalid instance", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    bool consulted = false;
    // The callback sets consulted, so a row can prove that fully explicit arguments, such as org
    // and project alone, never trigger the lookup.
    auto scope = DiagnosticsScope::resolve_with(
        c.args,
        [&]() -> Result<state::SessionTargetState> {
          consulted = true;
          return target;
        },
        c.include_branch);
    // A failure is turned into the "error <code> <field>" form, using the error's "field" detail,
    // so successes and failures share one expected column.
    std::string got = scope ? joined(*scope)
                            : "error " + scope.error().code + " " + scope.error().detail("field")->as_string();
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(consulted, c.consults);
  }
}

TEST(DiagnosticsScopeResolve, TheTargetsOwnErrorComesFirst) {
  auto missing = []() -> Result<state::SessionTargetState> {
    return fail(CliError("cli_session_required", "m", 400, ExitKind::kUsage));
  };
  // The second argument set has a blank project that would alone fail as an invalid argument, yet
  // the target's own error code is returned.
  for (DiagnosticsScopeArgs args : {DiagnosticsScopeArgs{}, DiagnosticsScopeArgs{{}, "  ", {}, {}, {}}}) {
    auto scope = DiagnosticsScope::resolve_with(args, missing, true);
    ASSERT_FALSE(scope.has_value());
    EXPECT_EQ(scope.error().code, "cli_session_required");
  }
}

TEST(DiagnosticsScopePath, EachValueStaysOneSegment) {
  // "/" becomes %2F and the space %20, so "a/b c" stays one segment after the "/api" prefix.
  EXPECT_EQ(path_of({"orgs", "a/b c", "usage"}), "/api/orgs/a%2Fb%20c/usage");
}

}  // namespace
}  // namespace velmora::diagnostics_scope::diagnostics_scope_test
