/*
 * Drives the `branch iam` family end to end against the fake platform in CoreHome. parse_iam
 * prepends the fixed words and parses them against one static command tree, ParsedIam keeps the
 * whole match, and run_line hands its `branch` level to the dispatcher. The tests check command
 * ids at two depths, principal spellings, a fresh admission on every run, that no token reaches
 * the output, and how the session and remote statuses shape results. Each test builds its own
 * CoreHome and sets up its answers before taking a runtime, so recorded requests and cached grants
 * never carry over between tests.
 */
#include <gtest/gtest.h>

#include "app/command.hpp"
#include "branch/iam.hpp"
#include "branch/iam_args.hpp"
#include "support/core_platform.hpp"

namespace velmora::branch_iam_test {
namespace {

using testing::Answer;
using testing::CoreHome;
using testing::CoreIds;

// `branch iam ...` parsed under a `branch` word, as the branch family mounts it.
struct ParsedIam {
  // Holds the match from the program word down. iam() dereferences two subcommand levels without
  // checking them, so it is only meaningful on a successful parse_iam result, which always has
  // both levels because the words are prepended.
  argparse::Matches root;
  const argparse::Matches& iam() const { return *root.subcommand()->subcommand(); }
};

// Runs the parsed line through the dispatcher: the runner of the deepest command that has one.
Result<output::CommandOutput> run_line(runtime::Runtime& rt, const ParsedIam& parsed) {
  // The Cli gets the `branch` level of the match, not the root, so the dispatcher sees the line as
  // the branch family would receive it.
  args::Cli cli;
  cli.command = *parsed.root.subcommand();
  return command::execute(rt, cli, std::nullopt);
}

std::expected<ParsedIam, argparse::ParseError> parse_iam(std::vector<std::string> words) {
  // Built once, on first use, by an immediately invoked lambda. The iam command tree is mounted
  // under `branch`, under the program word, and every later call parses against this same tree.
  static const args::Command tree = [] {
    args::Command branch("branch");
    branch.subcommand(iam_args::command());
    args::Command root("velmora");
    root.subcommand(std::move(branch));
    return root;
  }();
  // Callers pass only the words after `iam`. For example {"current-principal"} becomes
  // {"velmora","branch","iam","current-principal"}, and an empty vector parses the bare group.
  words.insert(words.begin(), {"velmora", "branch", "iam"});
  auto m = argparse::parse(tree, words);
  // A parse error is passed through unchanged, so refusals can be asserted with has_value() alone.
  if (!m) return std::unexpected(m.error());
  return ParsedIam{std::move(*m)};
}

TEST(BranchIamArgs, SubCommandsIdsAndPrincipals) {
  struct Case {
    std::vector<std::string> words;
    std::string id;
  };
  // Each id is checked at two depths. The iam match gives the id without a prefix, and the branch
  // match adds "branch.". For example "iam.current_principal" and "branch.iam.current_principal".
  // The bare group's id is just "iam".
  for (const auto& c : {Case{{}, "iam"}, Case{{"current-principal"}, "iam.current_principal"},
                        Case{{"resolve-platform-principals", "--principal", CoreIds::kActor},
                             "iam.resolve_platform_principals"}}) {
    auto parsed = parse_iam(c.words);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(argparse::command_id(parsed->iam()), c.id);
    EXPECT_EQ(argparse::command_id(*parsed->root.subcommand()), "branch." + c.id);
  }

  // Three spellings of a principal are accepted: undashed upper-case hex, a braced form and a
  // urn:uuid prefix. All three come out in lower-case dashed form, in the order given, and the two
  // spellings of the same id both stay in the list.
  auto many = parse_iam({"resolve-platform-principals", "--principal", "5555555555554555855555555555555A",
                         "--principal", "{55555555-5555-4555-8555-55555555555a}", "--principal",
                         "urn:uuid:00000000-0000-0000-0000-000000000000"});
  ASSERT_TRUE(many.has_value());
  // The arguments are read from leaf(), the deepest match, which here is the
  // resolve-platform-principals command.
  auto args = iam_args::ResolvePlatformPrincipalsArgs::from(many->iam().leaf());
  EXPECT_EQ(args.principals,
            (std::vector<std::string>{"55555555-5555-4555-8555-55555555555a",
                                      "55555555-5555-4555-8555-55555555555a",
                                      "00000000-0000-0000-0000-000000000000"}));

  // At least one --principal is required, and a value that is not a UUID fails at parse time,
  // before anything runs.
  EXPECT_FALSE(parse_iam({"resolve-platform-principals"}).has_value());
  EXPECT_FALSE(parse_iam({"resolve-platform-principals", "--principal", "not-a-uuid"}).has_value());
}

TEST(BranchIam, CurrentPrincipalAdmitsAfreshEveryTimeAndPrintsNoToken) {
  CoreHome core;
  core.serve_session();
  // Two admission answers are queued, one for each run, because each run is expected to admit
  // again rather than reuse the cached grant.
  core.serve_admissions({core.admission_answer("grant-tok-1", 600), core.admission_answer("grant-tok-2", 600)});
  auto parsed = parse_iam({"current-principal"});
  ASSERT_TRUE(parsed.has_value());

  // Each pass takes a new runtime from the same CoreHome. The grant cache is shared between them,
  // so the second admission happens even though a grant is already stored.
  for (int run = 0; run < 2; ++run) {
    auto rt = core.runtime();
    auto out = run_line(rt, *parsed);
    ASSERT_TRUE(out.has_value()) << out.error().code;
    ASSERT_FALSE(out->is_text());
    std::string printed = json::write_compact(std::get<json::Value>(out->form));
    // The output is JSON, not text. It starts with the principal object, and its actor_id is the
    // first field. Neither the grant token nor the CLI token may appear anywhere in it.
    EXPECT_TRUE(printed.starts_with(std::string(R"({"principal":{"actor_id":")") + CoreIds::kActor)) << printed;
    EXPECT_NE(printed.find(R"("endpoint_generation":3)"), std::string::npos);
    EXPECT_EQ(printed.find("grant-tok"), std::string::npos);
    EXPECT_EQ(printed.find(CoreIds::kCliToken), std::string::npos);
  }
  // Exactly two admission POSTs are made, one per run. Each asks for the disclosure channel on the
  // read lane.
  EXPECT_EQ(core.platform.count("POST", CoreHome::admission_path()), 2u);
  for (const auto& r : core.platform.requests()) {
    if (r.path == CoreHome::admission_path()) { EXPECT_EQ(r.body, R"({"channels":["disclosure"],"lane":"read"})"); }
  }
  // The second admission replaced the first under the same key.
  auto grants = core.cached_grants();
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants.begin()->second.find("token")->as_string(), "grant-tok-2");
}

TEST(BranchIam, CurrentPrincipalNeedsActorVersions) {
  CoreHome core;
  core.serve_session();
  // Renaming the "claims" key leaves the admission answer without the field the actor versions are
  // read from. The command then fails with a 502 remote error instead of printing a principal.
  core.serve_admissions({core.edited_admission("\"claims\"", "\"claimz\"")});
  auto rt = core.runtime();
  // Called directly, which skips parsing and dispatch.
  auto out = iam::current_principal(rt);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().code, "core_grant_invalid");
  EXPECT_EQ(out.error().message, "Core admission omitted actor versions");
  EXPECT_EQ(out.error().status, 502);
  EXPECT_EQ(out.error().exit_kind, ExitKind::kRemote);
}

TEST(BranchIam, EveryFormNeedsTheSessionAndBareIamPrintsItsPage) {
  CoreHome core;
  auto bare = parse_iam({});
  ASSERT_TRUE(bare.has_value());
  // A runtime made with an empty argument has no session. Even the bare group is refused, and
  // nothing is sent to the platform.
  auto no_session = core.runtime({});
  auto refused = run_line(no_session, *bare);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, "cli_session_required");
  EXPECT_TRUE(core.platform.requests().empty());

  core.serve_session();
  auto rt = core.runtime();
  // With a session, the bare group prints its text page. The session lookup is the only request,
  // so no admission is made for it.
  auto page = run_line(rt, *bare);
  ASSERT_TRUE(page.has_value());
  ASSERT_TRUE(page->is_text());
  EXPECT_NE(std::get<output::TextForm>(page->form).text.find("branch iam"), std::string::npos);
  EXPECT_EQ(core.platform.only_request().path, CoreHome::session_path());
}

TEST(BranchIam, ResolvePlatformPrincipalsPassesTheAnswerThrough) {
  struct Case {
    int status;
    ExitKind kind;
  };
  // The HTTP status picks the exit kind: 200 gives success, 403 gives auth and 409 gives remote.
  // In every case the command still returns output rather than an error.
  for (const Case& c : {Case{200, ExitKind::kSuccess}, Case{403, ExitKind::kAuth}, Case{409, ExitKind::kRemote}}) {
    CoreHome core;
    core.serve_session();
    const std::string path =
        "/api/orgs/o/projects/p/instances/i/branches/b/core/iam/resolve-platform-principals";
    core.platform.on("POST", path, Answer::json(c.status, R"({"data":{"identities":[]}})"));
    auto parsed = parse_iam({"resolve-platform-principals", "--principal", "55555555555545558555555555555555",
                             "--principal", "55555555-5555-4555-8555-555555555555"});
    ASSERT_TRUE(parsed.has_value());
    auto rt = core.runtime();
    auto out = run_line(rt, *parsed);
    ASSERT_TRUE(out.has_value());
    const auto& form = std::get<output::TextForm>(out->form);
    EXPECT_EQ(form.exit_kind, c.kind);
    // The printed text is Core's body with a meta object that holds the HTTP status, plus a
    // newline. For example, 403 ends with "meta":{"http_status":403}} and a newline.
    EXPECT_EQ(form.whole(), R"({"data":{"identities":[]},"meta":{"http_status":)" + std::to_string(c.status) + "}}\n");
    // The session is looked up twice: once for the family, once by the command itself.
    EXPECT_EQ(core.platform.count("GET", CoreHome::session_path()), 2u);
    auto requests = core.platform.requests();
    // Both spellings of the same principal are sent normalised, and the duplicate is kept in
    // principal_ids.
    EXPECT_EQ(requests.back().body,
              R"({"principal_ids":["55555555-5555-4555-8555-555555555555","55555555-5555-4555-8555-555555555555"]})");
    // The interaction carries the session's bearer token in its authorization header.
    EXPECT_EQ(requests.back().header("authorization"), "Bearer tok-secret");
  }
}

TEST(BranchIam, ResolvePlatformPrincipalsRefusesASpaceSession) {
  CoreHome core;
  // The session target names a space as well as a branch. The command refuses such a session with
  // space_session_unsupported, before sending any interaction.
  core.platform.on("GET", CoreHome::session_path(),
                   Answer::json(200, R"({"data":{"cli_session":{"target":{"space_id":"99999999-9999-4999-8999-99999999999A",)"
                                     R"("org_id":"org-1","instance_id":"inst-1","branch_id":"99999999-9999-4999-8999-99999999999a"}}}})"));
  auto rt = core.runtime();
  auto out = iam::resolve_platform_principals(rt, iam_args::ResolvePlatformPrincipalsArgs{{CoreIds::kActor}});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().code, "space_session_unsupported");
}

}  // namespace
}  // namespace velmora::branch_iam_test
