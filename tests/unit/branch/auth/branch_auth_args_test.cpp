/*
 * Checks how `velmora auth ...` is parsed against the auth command tree. For each word list it
 * checks the command id, whether standard input is requested up front, and which lines are refused
 * with which error kind. It also checks what BranchAuthArgs and ApplyArgs read from the chosen
 * leaf. root builds the tree once and parse_auth adds the program and group words. outcome and
 * leaf_of turn a parse into a comparable string or into the leaf's matches. The last test compares
 * runner pointers to show which groups share the help runner.
 */
#include "branch/auth/branch_auth_args.hpp"

#include <gtest/gtest.h>

#include "branch/auth/connect/auth_connect_args.hpp"
#include "support/words.hpp"

// The `branch auth` command line: its words, command ids, the standard-input rule and the flat
// record read back from it.
namespace velmora::branch_auth_args::branch_auth_args_test {
namespace {

using testing::joined;
using Words = std::vector<std::string>;

// The lambda builds the static tree only on the first call, and later calls return the same
// object. Every parse in the file therefore uses one tree, and runner pointers taken from it can
// be compared.
const args::Command& root() {
  static const args::Command tree = [] {
    args::Command top("velmora");
    top.subcommand(command());
    return top;
  }();
  return tree;
}

// The caller's words follow "velmora auth", so {"capacity","web"} parses as `velmora auth capacity
// web`.
std::expected<args::Matches, argparse::ParseError> parse_auth(Words words) {
  words.insert(words.begin(), {"velmora", "auth"});
  return argparse::parse(root(), words);
}

// "<command id>" with " stdin" when standard input is read up front, or "error:<kind>".
std::string outcome(const Words& words) {
  auto parsed = parse_auth(words);
  if (!parsed) return "error:" + std::string(argparse::error_kind_name(parsed.error().kind));
  // Dereferenced without a check, because a successful parse of these words always has the "auth"
  // subcommand that parse_auth inserted. For example,
  // {"delivery-secret","set","web","--value-stdin"} gives "auth.delivery_secret.set stdin".
  const args::Matches& auth = *parsed->subcommand();
  return argparse::command_id(auth) + (argparse::requests_stdin(auth) ? " stdin" : "");
}

TEST(BranchAuthArgs, CommandIdsAndStandardInput) {
  // Each row holds the words after `auth` and the expected outcome. Hyphenated words become
  // underscores in ids (signup-role gives signup_role). In this table the " stdin" suffix appears
  // exactly on the rows with --value-stdin or --body-stdin.
  const std::pair<Words, const char*> table[] = {
      {{}, "auth"},
      {{"contract"}, "auth.contract"},
      {{"application"}, "auth.application"},
      {{"application", "list"}, "auth.application.list"},
      {{"application", "show", "web"}, "auth.application.show"},
      {{"application", "export"}, "auth.application.export"},
      {{"application", "signup-role"}, "auth.application.signup_role"},
      {{"application", "signup-role", "list", "website"}, "auth.application.signup_role.list"},
      {{"doctor", "web"}, "auth.doctor"},
      {{"doctor", "web", "--body-stdin"}, "auth.doctor stdin"},
      {{"capacity", "web"}, "auth.capacity"},
      {{"delivery-secret"}, "auth.delivery_secret"},
      {{"delivery-secret", "list"}, "auth.delivery_secret.list"},
      {{"delivery-secret", "set", "web", "--value-file", "f"}, "auth.delivery_secret.set"},
      {{"delivery-secret", "set", "web", "--value-stdin"}, "auth.delivery_secret.set stdin"},
      {{"delivery-secret", "rotate", "web", "--value-stdin"}, "auth.delivery_secret.rotate stdin"},
      {{"delivery-secret", "bind", "web"}, "auth.delivery_secret.bind"},
      {{"federation"}, "auth.federation"},
      {{"federation", "instructions", "--body-stdin"}, "auth.federation.instructions stdin"},
      {{"federation", "doctor"}, "auth.federation.doctor"},
      {{"federation", "doctor", "--body-stdin"}, "auth.federation.doctor stdin"},
      {{"federation", "callback-endpoint"}, "auth.federation.callback_endpoint"},
      {{"federation", "callback-endpoint", "list"}, "auth.federation.callback_endpoint.list"},
      {{"federation", "callback-endpoint", "put", "e", "--body-stdin"},
       "auth.federation.callback_endpoint.put stdin"},
      {{"federation", "callback-endpoint", "doctor", "e"}, "auth.federation.callback_endpoint.doctor"},
      {{"federation", "credential"}, "auth.federation.credential"},
      {{"federation", "credential", "status", "c"}, "auth.federation.credential.status"},
      {{"federation", "credential", "set", "c", "--value-stdin"}, "auth.federation.credential.set stdin"},
      {{"federation", "credential", "rotate", "c", "--value-stdin"},
       "auth.federation.credential.rotate stdin"},
      {{"federation", "credential", "bind", "c"}, "auth.federation.credential.bind"},
      {{"federation", "credential", "unbind", "c"}, "auth.federation.credential.unbind"},
      {{"federation", "sealing-key"}, "auth.federation.sealing_key"},
      {{"federation", "sealing-key", "status"}, "auth.federation.sealing_key.status"},
      {{"federation", "sealing-key", "provision"}, "auth.federation.sealing_key.provision"},
      {{"federation", "sealing-key", "repair", "--confirm", "x"}, "auth.federation.sealing_key.repair"},
      {{"connect"}, "auth.connect"},
      {{"connect", "prepare", "--directory", "d", "--body-stdin"}, "auth.connect.prepare stdin"},
      {{"connect", "revise", "--directory", "d", "--next-directory", "n", "--version", "1.0.1",
        "--body-stdin"},
       "auth.connect.revise stdin"},
      {{"connect", "plan", "--directory", "d"}, "auth.connect.plan"},
      {{"connect", "apply", "--directory", "d", "--confirm", "f"}, "auth.connect.apply"},
      {{"connect", "status", "--directory", "d"}, "auth.connect.status"},
      // refused by the parser: nothing runs
      {{"delivery-secret", "set", "web", "--value-file", "f", "--value-stdin"},
       "error:argument_conflict"},
      {{"federation", "credential", "set", "c", "--value-file", "f", "--value-stdin"},
       "error:argument_conflict"},
      {{"doctor", "web", "--body-json", "{}", "--body-stdin"}, "error:argument_conflict"},
      {{"capacity"}, "error:missing_required_argument"},
      {{"federation", "sealing-key", "repair"}, "error:missing_required_argument"},
      {{"connect", "apply", "--directory", "d"}, "error:missing_required_argument"},
      {{"connect", "plan"}, "error:missing_required_argument"},
      {{"application", "delete", "web"}, "error:unrecognized_subcommand"},
  };
  // EXPECT_EQ does not stop the loop, so every row is reported, each labelled with its joined
  // words.
  for (const auto& [words, expected] : table) EXPECT_EQ(outcome(words), expected) << joined(words);
}

// The matches of the command that runs for `auth <words>`; it must carry its runner.
args::Matches leaf_of(const Words& words) {
  // On a failed parse it returns empty Matches of the root so the test can continue; the
  // expectation above has already recorded the failure.
  auto parsed = parse_auth(words);
  EXPECT_TRUE(parsed) << joined(words);
  if (!parsed) return args::Matches(root());
  const args::Matches& leaf = parsed->leaf();
  // The leaf is the deepest matched command, and each one reached in these tests must be able to
  // run.
  EXPECT_NE(leaf.command().runner, nullptr) << joined(words);
  return leaf;
}

TEST(BranchAuthArgs, ReadsTheChosenCommandAndItsArguments) {
  BranchAuthArgs set =
      BranchAuthArgs::from(leaf_of({"delivery-secret", "set", "a b/c", "--value-file", "secret.txt"}));
  // key_field names the request field the key fills. It is application_key here, endpoint_key for
  // callback-endpoint put, connection_key for credential bind, and empty for commands without a
  // key such as repair and contract.
  EXPECT_EQ(set.key, "a b/c");
  EXPECT_EQ(set.key_field, "application_key");
  EXPECT_EQ(set.value.value_file, std::filesystem::path("secret.txt"));
  EXPECT_FALSE(set.value.value_stdin);
  EXPECT_FALSE(set.confirm);

  BranchAuthArgs repair =
      BranchAuthArgs::from(leaf_of({"federation", "sealing-key", "repair", "--confirm", "phrase"}));
  EXPECT_EQ(repair.confirm, "phrase");
  EXPECT_EQ(repair.key_field, "");

  BranchAuthArgs put = BranchAuthArgs::from(
      leaf_of({"federation", "callback-endpoint", "put", "e1", "--body-json", "{}"}));
  EXPECT_EQ(put.key, "e1");
  EXPECT_EQ(put.key_field, "endpoint_key");
  EXPECT_EQ(put.body.body_json, "{}");

  // An empty key still parses; check_inputs refuses it later.
  EXPECT_EQ(BranchAuthArgs::from(leaf_of({"federation", "credential", "bind", ""})).key_field,
            "connection_key");
  EXPECT_EQ(BranchAuthArgs::from(leaf_of({"contract"})).key_field, "");

  // connect apply is read by ApplyArgs, not BranchAuthArgs, and its --directory arrives as
  // directory_text.
  const auto confirm = auth_connect_args::ApplyArgs::from(
      leaf_of({"connect", "apply", "--directory", "j", "--confirm", "sha256:f"}));
  EXPECT_EQ(confirm.directory.directory_text, "j");
  EXPECT_EQ(confirm.confirm, "sha256:f");

  // With no words the leaf is the auth command itself.
  EXPECT_EQ(leaf_of({}).name(), "auth");
}

// A group typed alone prints a help page once the session is known; `sealing-key` has a page
// of its own, and `auth` alone answers before any session is resolved.
TEST(BranchAuthArgs, GroupsAloneShareTheirHelpRunner) {
  // Compares runner function pointers: equal pointers mean the same runner is used.
  auto runner = [](const Words& words) { return leaf_of(words).command().runner; };
  const Words groups[] = {{"application"}, {"application", "signup-role"}, {"delivery-secret"},
                          {"federation"}, {"federation", "callback-endpoint"},
                          {"federation", "credential"}};
  // Each group typed alone resolves to the same runner as `application` alone.
  for (const Words& group : groups) EXPECT_EQ(runner(group), runner({"application"})) << joined(group);
  // sealing-key alone, auth alone and a real subcommand such as list each have a different runner
  // from the shared group one.
  EXPECT_NE(runner({"federation", "sealing-key"}), runner({"federation"}));
  EXPECT_NE(runner({}), runner({"application"}));
  EXPECT_NE(runner({"application", "list"}), runner({"application"}));
}

}  // namespace
}  // namespace velmora::branch_auth_args::branch_auth_args_test
