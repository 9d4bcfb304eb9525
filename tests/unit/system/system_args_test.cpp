/*
 * Tests the system command tree. Words are parsed under a root named velmora, then each leaf's
 * request is built through the same argument reader and builder its runner uses. The result is
 * printed as method, path, an optional query and an optional body. Paths stay relative, such as
 * releases, because no owner is resolved. The checks cover command ids, parser refusals, option
 * read-back, one request per leaf, and the order of each leaf's local checks.
 */
#include "system/system_args.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/argparse.hpp"
#include "support/words.hpp"
#include "system/system_lifecycle.hpp"

// The `system` command line and the request each leaf builds from it, before any owner path.
namespace velmora::system_args::system_args_test {
namespace {

using testing::joined;
using testing::Words;

const args::Command& tree() {
  // The tree is built once and shared by every parse. command() is mounted under a root so the
  // words parse as a full command line.
  static const args::Command root = [] {
    args::Command r("velmora");
    r.subcommand(command());
    return r;
  }();
  return root;
}

// The parsed `system` words, or the parser's error kind.
std::expected<argparse::Matches, std::string> parse(Words words) {
  // The program and group words are prepended, so the tables list only what follows system.
  words.insert(words.begin(), {"velmora", "system"});
  auto m = argparse::parse(tree(), words);
  // A parser failure becomes "error:<kind>", so the tables compare it as a string alongside
  // successes.
  if (!m) return std::unexpected("error:" + std::string(argparse::error_kind_name(m.error().kind)));
  return *m->subcommand();
}



using system_lifecycle::OwnerRequest;
using Build = Result<OwnerRequest> (*)(const argparse::Matches&, const input::StdinText&);

// Each leaf's request from its words, made as its runner makes it: the leaf's own argument
// reader, then its request.
Build build_of(const std::vector<std::string>& path) {
  using namespace system_lifecycle;
  using M = const argparse::Matches&;
  using In = const input::StdinText&;
  // Keys are leaf paths joined by spaces. Several leaves share one builder and differ only in the
  // segment they pass, as release show and bundle show do. at() throws for a key that is missing,
  // so every leaf used in a table needs an entry here.
  static const std::map<std::string, Build> leaves = {
      {"compile", [](M m, In in) { return body_request(OwnerBodyArgs::from(m), "compile", in); }},
      {"list", [](M m, In) -> Result<OwnerRequest> {
         return core_owner::owner_request(SystemOwnerArgs::from(m), "releases");
       }},
      {"draft create",
       [](M m, In in) { return body_request(OwnerBodyArgs::from(m), "drafts", in); }},
      {"draft list", [](M m, In) -> Result<OwnerRequest> {
         return core_owner::owner_request(SystemOwnerArgs::from(m), "drafts");
       }},
      {"draft show", [](M m, In) { return draft_show(DraftIdArgs::from(m)); }},
      {"draft save", [](M m, In in) { return draft_save(DraftSaveArgs::from(m), in); }},
      {"draft verify",
       [](M m, In) { return revision_request(DraftRevisionArgs::from(m), "verify"); }},
      {"draft publish", [](M m, In) { return draft_publish(DraftPublishArgs::from(m)); }},
      {"draft abandon",
       [](M m, In) { return revision_request(DraftRevisionArgs::from(m), "abandon"); }},
      {"release list", [](M m, In) { return release_list(ReleaseListArgs::from(m)); }},
      {"release show", [](M m, In) { return release_show(ReleaseIdArgs::from(m), "releases"); }},
      {"release successor", [](M m, In) { return release_successor(SuccessorArgs::from(m)); }},
      {"release withdraw", [](M m, In) { return release_withdraw(WithdrawArgs::from(m)); }},
      {"bundle compile",
       [](M m, In in) { return body_request(OwnerBodyArgs::from(m), "bundles/compile", in); }},
      {"bundle verify",
       [](M m, In in) { return body_request(OwnerBodyArgs::from(m), "bundles/verify", in); }},
      {"bundle publish",
       [](M m, In in) { return body_request(OwnerBodyArgs::from(m), "bundles/publish", in); }},
      {"bundle show", [](M m, In) { return release_show(ReleaseIdArgs::from(m), "bundles"); }},
      {"native list",
       [](M m, In) {
         return publisher_request(SystemOwnerArgs::from(m), "native-implementations");
       }},
      {"native authority",
       [](M m, In) { return publisher_request(SystemOwnerArgs::from(m), "authority"); }},
      {"native eligibility",
       [](M m, In) { return native_eligibility(NativeReleaseArgs::from(m)); }},
      {"native qualify", [](M m, In) { return native_qualify(NativeReleaseArgs::from(m)); }},
  };
  return leaves.at(joined(path));
}

// "<METHOD> <path>[ ?<query>][ <body>]" of the request, or "error:<code>".
std::string request_of(const Words& words, input::StdinText stdin_text = std::nullopt) {
  auto m = parse(words);
  if (!m) return m.error();
  // A group word with no leaf under it has no request to build.
  if (!m->subcommand()) return "no command";
  auto r = build_of(m->subcommand()->path())(m->leaf(), stdin_text);
  if (!r) return "error:" + r.error().code;
  const platform_request::PlatformRequest& sent = r->request;
  std::string out = std::string(http::method_name(sent.method)) + " " + sent.path;
  // Query and body print as compact JSON with sorted keys, so compile's {"b":1,"a":2} comes out
  // with a first.
  if (sent.query) out.append(" ?").append(json::write_compact(*sent.query));
  if (sent.body) out.append(" ").append(sent.body->compact());
  return out;
}

// A fingerprint in the accepted form, then its path form with the colon escaped as %3A.
constexpr const char* kFp = "sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* kFpPath =
    "sha256%3A0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// A draft id in UUID form; the draft leaves reject ids of any other shape.
constexpr const char* kDraft = "0190a3f2-1c2b-7d4e-8f60-123456789abc";

TEST(SystemArgs, CommandIds) {
  // A bare group word gives its help id, and a leaf gives the dot-joined path of its words.
  const std::pair<Words, const char*> table[] = {
      {{}, "system"},
      {{"compile", "--body-json", "{}"}, "system.compile"},
      {{"list"}, "system.list"},
      {{"draft"}, "system.draft.help"},
      {{"release"}, "system.release.help"},
      {{"bundle"}, "system.bundle.help"},
      {{"native"}, "system.native.help"},
      {{"draft", "create"}, "system.draft.create"},
      {{"draft", "abandon", "x", "--revision", "1"}, "system.draft.abandon"},
      {{"release", "withdraw", "x", "--reason", ""}, "system.release.withdraw"},
      {{"bundle", "show", "x"}, "system.bundle.show"},
      {{"native", "qualify", "r", "f", "--implementation-revision", "v"}, "system.native.qualify"},
  };
  for (const auto& [words, id] : table) {
    auto m = parse(words);
    ASSERT_TRUE(m) << joined(words);
    EXPECT_EQ(argparse::command_id(*m), id) << joined(words);
  }
}

TEST(SystemArgs, ParserRefusals) {
  // --revision must be a number. Distribution and owner scope take fixed choices. --body-json and
  // --body-stdin exclude each other, list takes no body options, and successor and eligibility
  // need their required options.
  const std::pair<Words, const char*> table[] = {
      {{"draft", "verify", kDraft}, "error:missing_required_argument"},
      {{"draft", "verify", kDraft, "--revision", "x"}, "error:invalid_value"},
      {{"draft", "publish", kDraft, "--revision", "1", "--distribution", "world"},
       "error:invalid_value"},
      {{"list", "--owner-scope", "space"}, "error:invalid_value"},
      {{"compile", "--body-json", "{}", "--body-stdin"}, "error:argument_conflict"},
      {{"list", "--body-json", "{}"}, "error:unknown_argument"},
      {{"release", "successor", kFp}, "error:missing_required_argument"},
      {{"native", "eligibility", "reg", kFp}, "error:missing_required_argument"},
  };
  for (const auto& [words, expected] : table) {
    auto m = parse(words);
    ASSERT_FALSE(m) << joined(words);
    EXPECT_EQ(m.error(), expected) << joined(words);
  }
}

TEST(SystemArgs, OwnerOptionsAreReadBackInOrder) {
  auto m = parse({"list", "--owner-scope", "instance", "--org", "o", "--instance", "i",
                  "--readable-release", "b", "--readable-release", "a"});
  ASSERT_TRUE(m);
  // Repeated --readable-release values keep command-line order, and an unset project stays absent.
  const auto owner = SystemOwnerArgs::from(m->leaf());
  EXPECT_EQ(owner.owner_scope, "instance");
  EXPECT_EQ(owner.org, "o");
  EXPECT_EQ(owner.project, std::nullopt);
  EXPECT_EQ(owner.instance, "i");
  EXPECT_EQ(owner.readable_releases, (std::vector<std::string>{"b", "a"}));

  auto defaulted = parse({"draft", "list"});
  ASSERT_TRUE(defaulted);
  // Without --owner-scope, the scope defaults to project.
  EXPECT_EQ(SystemOwnerArgs::from(defaulted->leaf()).owner_scope, "project");
}

TEST(SystemArgs, EveryLeafBuildsItsRequest) {
  const std::string fp = kFp;
  const std::string fp_path = kFpPath;
  const std::string draft = kDraft;
  // Ids are escaped into one segment, so braces become %7B and %7D. Save wraps the body as package
  // beside the revision, and publish sends distribution only when it is given. Revisions up to the
  // full 64-bit range pass. Text values such as version and reason are sent untrimmed, empty ones
  // included, and the cursor goes only into the query.
  const std::pair<Words, std::string> table[] = {
      {{"compile", "--body-json", R"({"b":1,"a":2})"}, R"(POST compile {"a":2,"b":1})"},
      {{"list"}, "GET releases"},
      {{"draft", "create", "--body-json", "{}"}, "POST drafts {}"},
      {{"draft", "list"}, "GET drafts"},
      {{"draft", "show", draft}, "GET drafts/" + draft},
      {{"draft", "show", "{" + draft + "}"}, "GET drafts/%7B" + draft + "%7D"},
      {{"draft", "save", draft, "--revision", "7", "--body-json", R"({"entrypoint":"m"})"},
       "PUT drafts/" + draft + R"( {"package":{"entrypoint":"m"},"revision":7})"},
      {{"draft", "verify", draft, "--revision", "3"},
       "POST drafts/" + draft + R"(/verify {"revision":3})"},
      {{"draft", "publish", draft, "--revision", "3", "--distribution", "public"},
       "POST drafts/" + draft + R"(/publish {"distribution":"public","revision":3})"},
      {{"draft", "publish", draft, "--revision", "3"},
       "POST drafts/" + draft + R"(/publish {"revision":3})"},
      {{"draft", "abandon", draft, "--revision", "18446744073709551615"},
       "POST drafts/" + draft + R"(/abandon {"revision":18446744073709551615})"},
      {{"release", "list"}, "GET releases"},
      {{"release", "list", "--owner-scope", "publisher", "--cursor", fp},
       "GET releases ?{\"cursor\":\"" + fp + "\"}"},
      {{"release", "show", fp}, "GET releases/" + fp_path},
      {{"release", "successor", fp, "--version", " 2.0 "},
       "POST releases/" + fp_path + R"(/successor {"intended_version":" 2.0 "})"},
      {{"release", "withdraw", fp, "--reason", ""},
       "POST releases/" + fp_path + R"(/withdraw {"reason":""})"},
      {{"bundle", "compile", "--body-json", "{}"}, "POST bundles/compile {}"},
      {{"bundle", "verify", "--body-json", "{}"}, "POST bundles/verify {}"},
      {{"bundle", "publish", "--body-json", "{}"}, "POST bundles/publish {}"},
      {{"bundle", "show", fp}, "GET bundles/" + fp_path},
      {{"native", "list", "--owner-scope", "publisher"}, "GET native-implementations"},
      {{"native", "authority", "--owner-scope", "publisher"}, "GET authority"},
      {{"native", "eligibility", "pg:v1.2_x-y", fp, "--implementation-revision", fp,
        "--owner-scope", "publisher"},
       "GET native-implementations/pg%3Av1.2_x-y/releases/" + fp_path +
           " ?{\"implementation_revision\":\"" + fp + "\"}"},
      {{"native", "qualify", "reg", fp, "--implementation-revision", fp, "--owner-scope",
        "publisher"},
       "POST native-implementations/reg/qualifications {\"implementation_revision\":\"" + fp +
           "\",\"release_fingerprint\":\"" + fp + "\"}"},
  };
  for (const auto& [words, expected] : table) EXPECT_EQ(request_of(words), expected) << joined(words);
  // With --body-stdin, the stdin text passed in becomes the body.
  EXPECT_EQ(request_of({"bundle", "verify", "--body-stdin"}, std::string(R"({"s":[]})")),
            R"(POST bundles/verify {"s":[]})");
}

// Each leaf's own checks, in the documented order; the owner is not looked at yet.
TEST(SystemArgs, LocalChecksComeInOrder) {
  const std::string fp = kFp;
  // Each leaf checks in order. A missing body is caught before its shape, and a draft id before
  // the body. Fingerprints are case-sensitive and must be full length. A cursor needs publisher
  // scope before its form is checked. Native leaves check publisher scope first, then the
  // registration, then fingerprints. Qualify checks both the release fingerprint and the
  // implementation revision as fingerprints.
  const std::pair<Words, const char*> table[] = {
      {{"compile"}, "error:body_required"},
      {{"bundle", "publish", "--body-json", "[]"}, "error:body_invalid"},
      {{"draft", "show", "not-a-uuid"}, "error:draft_id_invalid"},
      // The draft id is checked before the body.
      {{"draft", "save", "nope", "--revision", "1"}, "error:draft_id_invalid"},
      {{"draft", "save", kDraft, "--revision", "1"}, "error:body_required"},
      {{"draft", "abandon", "", "--revision", "0"}, "error:draft_id_invalid"},
      {{"release", "show", "SHA256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
       "error:release_fingerprint_invalid"},
      {{"bundle", "show", "sha256:abc"}, "error:release_fingerprint_invalid"},
      {{"release", "list", "--cursor", kFp}, "error:release_cursor_invalid"},
      {{"release", "list", "--owner-scope", "org", "--cursor", "x"}, "error:release_cursor_invalid"},
      {{"release", "list", "--owner-scope", "publisher", "--cursor", "next"},
       "error:release_fingerprint_invalid"},
      {{"native", "list"}, "error:publisher_scope_required"},
      {{"native", "authority", "--owner-scope", "instance"}, "error:publisher_scope_required"},
      {{"native", "eligibility", "bad/reg", "x", "--implementation-revision", "y"},
       "error:publisher_scope_required"},
      {{"native", "eligibility", "bad/reg", "x", "--implementation-revision", "y",
        "--owner-scope", "publisher"},
       "error:native_registration_invalid"},
      {{"native", "qualify", "reg", "x", "--implementation-revision", fp, "--owner-scope",
        "publisher"},
       "error:release_fingerprint_invalid"},
      {{"native", "qualify", "reg", kFp, "--implementation-revision", "v1", "--owner-scope",
        "publisher"},
       "error:release_fingerprint_invalid"},
  };
  for (const auto& [words, expected] : table) EXPECT_EQ(request_of(words), expected) << joined(words);
}

TEST(SystemArgs, TheTenancyListingIsTheReleaseList) {
  // owner_request keeps the org owner it was given and builds the same relative releases path as
  // the list leaf, so both list the releases under the chosen owner.
  auto r = core_owner::owner_request(
      {"org", std::string("acme"), std::nullopt, std::nullopt, {}}, "releases");
  EXPECT_EQ(r.request.path, "releases");
  EXPECT_EQ(r.owner.owner_scope, "org");
  EXPECT_EQ(r.owner.org, "acme");
  EXPECT_EQ(request_of({"list"}), "GET " + r.request.path);
}

}  // namespace
}  // namespace velmora::system_args::system_args_test
