/*
 * Tests the program's command table. parse_cli reads a whole argument line into a Cli, and these
 * tests pin which command id a line resolves to, which usage-error kind refuses it, how global
 * options merge across levels, how secret values stay out of error text, and how the tree is
 * shaped for the help reference. parse_line and outcome are shared by most tests; outcome reduces
 * a parse to one comparable string. The last tests check that parsing a line against its family's
 * subtree agrees with parsing it against the whole tree.
 */
#include "app/command_table.hpp"

#include <gtest/gtest.h>

#include <map>

#include "auth/auth_args.hpp"
#include "cli/args.hpp"
#include "help/help.hpp"
#include "help/help_args.hpp"
#include "session/session_args.hpp"
#include "support/words.hpp"

// The program's own command line: argument lines as users type them.
namespace velmora::args::command_table_test {
namespace {

using testing::joined;

using Words = std::vector<std::string>;

// A --space value the parser accepts, used wherever a session target needs one.
constexpr const char* kSpace = "0190a3f2-1c2b-7d4e-8f60-123456789abc";

// parse_cli is given a full argv with the program name first, as a real command line would have
// it.
Result<Cli> parse_line(Words words) {
  words.insert(words.begin(), "velmora");
  return command_table::parse_cli(words);
}

// "id:<command id>" (and " stdin" when standard input is asked for), or "error:<kind>".
std::string outcome(const Words& words) {
  // Every refusal must be a usage error with code cli_usage_invalid and usage exit kind; only its
  // "kind" detail differs between cases, so that is all the outcome keeps.
  auto cli = parse_line(words);
  if (!cli) {
    EXPECT_EQ(cli.error().code, "cli_usage_invalid");
    EXPECT_EQ(cli.error().exit_kind, ExitKind::kUsage);
    return "error:" + cli.error().detail("kind")->as_string();
  }
  // " stdin" is added only when the parsed command will read standard input, so each row also pins
  // which lines read it.
  return "id:" + cli->command_id() + (cli->requests_stdin() ? " stdin" : "");
}

TEST(CommandTree, ArgumentLines) {
  // A global option may appear before, between or after command words. The same option twice at
  // one level conflicts, but at different levels the deeper one wins (--profile a ... --profile b
  // resolves). Repeatable options such as --namespace-origin may repeat at one level. --output
  // accepts only lowercase json or text, each comma-separated --include value is checked, and a
  // session name is not checked while parsing.
  const std::pair<Words, const char*> table[] = {
      // Global options before, between and after command words.
      {{}, "id:root"},
      {{"--profile", "a", "--output", "json"}, "id:root"},
      {{"--profile", "a", "auth", "status"}, "id:auth.status"},
      {{"auth", "--profile", "a", "status"}, "id:auth.status"},
      {{"auth", "status", "--output", "json"}, "id:auth.status"},
      {{"--profile", "a", "ops", "usage", "--profile", "b"}, "id:ops.usage"},
      {{"--profile", "a", "--profile", "b", "auth", "status"}, "error:argument_conflict"},
      {{"auth", "status", "--session=a", "--session", "b"}, "error:argument_conflict"},
      {{"--namespace-origin", "https://a", "--namespace-origin", "https://b"}, "id:root"},
      {{"--include", "REFS", "auth"}, "error:invalid_value"},
      {{"--include", "refs,nope"}, "error:invalid_value"},
      {{"--output", "JSON"}, "error:invalid_value"},
      {{"--output", "yaml", "auth"}, "error:invalid_value"},
      {{"--output"}, "error:missing_value"},
      {{"--session", "bad name", "auth"}, "id:auth"},
      // Words the parser never knows: the pre-scan answers them.
      {{"--output", "json", "-V"}, "error:unknown_argument"},
      {{"auth", "--help"}, "error:unknown_argument"},
      {{"auth", "help"}, "error:unrecognized_subcommand"},
      {{"workspace"}, "error:unrecognized_subcommand"},
      // Groups.
      {{"auth"}, "id:auth"},
      {{"auth", "login", "--email", "e", "--password", "p"}, "id:auth.login"},
      {{"auth", "login", "--email", "e"}, "error:missing_required_argument"},
      {{"auth", "register", "--email", "e", "--username", "u", "--password", "p"},
       "error:missing_required_argument"},
      {{"auth", "status", "extra"}, "error:unknown_argument"},
      {{"session"}, "id:session"},
      {{"session", "list", "--status", "open"}, "id:session.list"},
      {{"session", "show"}, "error:missing_required_argument"},
      {{"session", "close", "a", "b"}, "error:unknown_argument"},
      {{"filesystem"}, "error:missing_subcommand"},
      {{"filesystem", "--org", "a"}, "error:missing_subcommand"},
      {{"filesystem", "list", "--org", "a"}, "id:filesystem.list"},
      {{"filesystem", "lsx"}, "error:unrecognized_subcommand"},
      {{"tenancy", "org", "list", "--limit", "5"}, "id:tenancy.org.list"},
      {{"ops", "jobs"}, "error:unrecognized_subcommand"},
      {{"ops", "operation", "show"}, "error:missing_required_argument"},
      {{"ops", "operation", "show", "a", "b"}, "error:unknown_argument"},
      {{"cli", "version", "--check"}, "error:unknown_argument"},
      {{"cli", "nope"}, "error:unrecognized_subcommand"},
      // The session target: all four branch options, or "--space" alone.
      {{"session", "create", "x", "--org", "o", "--project", "p", "--instance", "i", "--branch",
        "b"},
       "id:session.create"},
      {{"session", "create", "--space", kSpace, "x", "--purpose", ""}, "id:session.create"},
      {{"session", "create", "x", "--space", kSpace, "--org", "a"}, "error:argument_conflict"},
      {{"session", "create", "x", "--branch", "b", "--space", kSpace}, "error:argument_conflict"},
      {{"session", "create", "x", "--org", "o", "--project", "p", "--instance", "i"},
       "error:missing_required_argument"},
      {{"session", "create", "x"}, "error:missing_required_argument"},
      {{"session", "create", "--space", kSpace}, "error:missing_required_argument"},
      // Body options: a file called "-" is a file; only "--body-stdin" reads standard input.
      {{"ops", "operation", "enqueue", "--body-file", "-"}, "id:ops.operation.enqueue"},
      {{"ops", "operation", "enqueue", "--body-stdin"}, "id:ops.operation.enqueue stdin"},
      {{"ops", "operation", "enqueue", "--body-json", "{}", "--body-stdin"},
       "error:argument_conflict"},
      {{"ops", "operation", "enqueue", "--body-file", "f", "--body-json", "{}"},
       "error:argument_conflict"},
      {{"ops", "operation", "enqueue", "--body-json", ""}, "id:ops.operation.enqueue"},
      {{"ops", "usage", "resources", "--body-stdin"}, "id:ops.usage.resources stdin"},
      {{"ops", "diagnostics", "profile-execute", "s1", "--body-stdin"},
       "id:ops.diagnostics.profile_execute stdin"},
      {{"ops", "machine", "list"}, "id:ops.machine.list"},
      {{"--body-stdin", "ops", "operation", "enqueue"}, "error:unknown_argument"},
      // Values after "--".
      {{"ops", "operation", "show", "--", "-k"}, "id:ops.operation.show"},
      {{"ops", "operation", "show", "-k"}, "error:unknown_argument"},
      {{"help", "--", "--json"}, "id:help.--json"},
  };
  // Further rows show that filesystem alone is refused while auth and session run a default
  // command, that only "--body-stdin" reads standard input (a file called "-" does not), that
  // --body-stdin is refused before the family words, and that after "--" a word starting with a
  // dash is a value; "help -- --json" takes "--json" as a topic.
  for (const auto& [words, wanted] : table) EXPECT_EQ(outcome(words), wanted) << joined(words);
}

TEST(CommandTree, CommandIdsOfEveryCommandOfTheTree) {
  // Every command of the tree with the fewest words it accepts, none of which reads standard
  // input. Hyphens in command names become underscores in the id (profile-arm gives profile_arm),
  // groups have ids of their own, and help given only --json stays "help".
  const std::pair<Words, const char*> table[] = {
      {{"auth"}, "auth"},
      {{"auth", "status"}, "auth.status"},
      {{"auth", "login", "--email", "e", "--password", "p"}, "auth.login"},
      {{"auth", "register", "--email", "e", "--username", "u", "--display-name", "d",
        "--password", "p"},
       "auth.register"},
      {{"auth", "revoke"}, "auth.revoke"},
      {{"session"}, "session"},
      {{"session", "list"}, "session.list"},
      {{"session", "create", "x", "--space", kSpace}, "session.create"},
      {{"session", "show", "x"}, "session.show"},
      {{"session", "close", "x"}, "session.close"},
      {{"tenancy"}, "tenancy"},
      {{"filesystem", "ls", "f"}, "filesystem.ls"},
      {{"branch"}, "branch"},
      {{"system"}, "system"},
      {{"knowledge"}, "knowledge"},
      {{"ops"}, "ops"},
      {{"ops", "operation"}, "ops.operation"},
      {{"ops", "operation", "kinds"}, "ops.operation.kinds"},
      {{"ops", "operation", "list"}, "ops.operation.list"},
      {{"ops", "operation", "enqueue"}, "ops.operation.enqueue"},
      {{"ops", "operation", "show", "k"}, "ops.operation.show"},
      {{"ops", "operation", "wait", "k"}, "ops.operation.wait"},
      {{"ops", "operation", "cancel", "k"}, "ops.operation.cancel"},
      {{"ops", "diagnostics"}, "ops.diagnostics"},
      {{"ops", "diagnostics", "request", "r"}, "ops.diagnostics.request"},
      {{"ops", "diagnostics", "timeline"}, "ops.diagnostics.timeline"},
      {{"ops", "diagnostics", "errors"}, "ops.diagnostics.errors"},
      {{"ops", "diagnostics", "event", "e"}, "ops.diagnostics.event"},
      {{"ops", "diagnostics", "attempt", "a"}, "ops.diagnostics.attempt"},
      {{"ops", "diagnostics", "profile", "a"}, "ops.diagnostics.profile"},
      {{"ops", "diagnostics", "profile-arm", "--mode", "deep"}, "ops.diagnostics.profile_arm"},
      {{"ops", "diagnostics", "profile-session", "s"}, "ops.diagnostics.profile_session"},
      {{"ops", "diagnostics", "profile-cancel", "s"}, "ops.diagnostics.profile_cancel"},
      {{"ops", "diagnostics", "profile-execute", "s"}, "ops.diagnostics.profile_execute"},
      {{"ops", "usage"}, "ops.usage"},
      {{"ops", "usage", "resources"}, "ops.usage.resources"},
      {{"ops", "machine"}, "ops.machine"},
      {{"ops", "machine", "list"}, "ops.machine.list"},
      {{"ops", "machine", "show", "k"}, "ops.machine.show"},
      {{"ops", "machine", "storage", "k"}, "ops.machine.storage"},
      {{"cli"}, "cli"},
      {{"cli", "version"}, "cli.version"},
      {{"cli", "update", "--check"}, "cli.update"},
      {{"cli", "install"}, "cli.install"},
      {{"cli", "install", "status"}, "cli.install.status"},
      {{"cli", "install", "plan"}, "cli.install.plan"},
      {{"cli", "install", "apply"}, "cli.install.apply"},
      {{"cli", "install", "cleanup"}, "cli.install.cleanup"},
      {{"cli", "api"}, "cli.api"},
      {{"cli", "api", "request", "GET", "/api/me"}, "cli.api.request"},
      {{"help"}, "help"},
      {{"help", "--json"}, "help"},
      {{"help", "branch", "list"}, "help.branch.list"},
  };
  for (const auto& [words, wanted] : table) {
    auto cli = parse_line(words);
    // The message is read only when the assertion fails, which is exactly when an error exists to
    // read.
    ASSERT_TRUE(cli) << joined(words) << ": " << cli.error().detail("reason")->as_string();
    EXPECT_EQ(cli->command_id(), wanted) << joined(words);
    EXPECT_FALSE(cli->requests_stdin()) << joined(words);
  }
}

TEST(CommandTree, GlobalOptionsFillTheCliFromTheirDeepestLevel) {
  // --include appends: values are split at commas, and repeats at the same level add to the list
  // in order.
  auto cli = parse_line({"--include", "refs,debug", "--include", "schema", "auth", "status"});
  ASSERT_TRUE(cli);
  EXPECT_EQ(cli->response_include, (Words{"refs", "debug", "schema"}));

  // A deeper level replaces the list from above instead of adding to it, so the root's "refs" is
  // gone.
  cli = parse_line({"--include", "refs", "branch", "list", "--include", "debug"});
  ASSERT_TRUE(cli);
  EXPECT_EQ(cli->response_include, (Words{"debug"}));

  cli = parse_line({"--profile", "a", "ops", "usage", "--profile", "b"});
  ASSERT_TRUE(cli);
  EXPECT_EQ(cli->profile, "b");

  // Only the session level's two routes survive, r1 from the root being dropped; "--request-id="
  // gives an empty value, and command->name() is the top-level family, not the leaf.
  cli = parse_line({"--namespace-route", "r1", "session", "--namespace-route", "r2",
                    "--namespace-route", "r3", "list", "--namespace", "n", "--base-url", "u",
                    "--request-id=", "--session", "s", "--output=text",
                    "--namespace-origin", "o"});
  ASSERT_TRUE(cli);
  EXPECT_EQ(cli->namespace_routes, (Words{"r2", "r3"}));
  EXPECT_EQ(cli->namespace_origins, (Words{"o"}));
  EXPECT_EQ(cli->namespace_, "n");
  EXPECT_EQ(cli->base_url, "u");
  EXPECT_EQ(cli->request_id, "");
  EXPECT_EQ(cli->session, "s");
  EXPECT_EQ(cli->output, OutputFormat::kText);
  EXPECT_EQ(cli->command->name(), "session");

  // With no words at all, nothing is set: no include values, no output format and no command.
  cli = parse_line({});
  ASSERT_TRUE(cli);
  EXPECT_TRUE(cli->response_include.empty());
  EXPECT_FALSE(cli->output.has_value());
  EXPECT_FALSE(cli->command.has_value());
  EXPECT_FALSE(cli->command.has_value());
}

TEST(CommandTree, UsageErrorNamesKindAndReasonWithUsageLine) {
  // A usage error has status 400, and its reason quotes the refused value, lists the allowed
  // values and ends with the usage line.
  auto cli = parse_line({"--output", "JSON"});
  ASSERT_FALSE(cli);
  EXPECT_EQ(cli.error().message, "CLI arguments are invalid");
  EXPECT_EQ(cli.error().status, 400);
  std::string reason = cli.error().detail("reason")->as_string();
  EXPECT_NE(reason.find("'JSON'"), std::string::npos) << reason;
  EXPECT_NE(reason.find("[possible values: json, text]"), std::string::npos) << reason;
  EXPECT_NE(reason.find("Usage: velmora"), std::string::npos) << reason;
}

// Mistyped words of the program's own tree name the command or option that was meant; the
// error stays a usage error of the same kind.
TEST(CommandTree, MistypedWordsNameTheOneMeant) {
  // Each mistyped word keeps its error kind; the tip sits between blank lines right before the
  // usage line.
  struct Case {
    Words words;
    std::string kind;
    std::string tip;
  };
  const Case cases[] = {
      {{"brnach", "list"}, "unrecognized_subcommand", "a similar subcommand exists: 'branch'"},
      {{"branch", "lst"}, "unrecognized_subcommand", "a similar subcommand exists: 'list'"},
      {{"tenancy", "orgs", "list"}, "unrecognized_subcommand", "a similar subcommand exists: 'org'"},
      {{"branch", "list", "--outptu", "json"}, "unknown_argument",
       "a similar argument exists: '--output'"},
      {{"--sesion", "work", "branch", "list"}, "unknown_argument",
       "a similar argument exists: '--session'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(c.words), "error:" + c.kind);
    const std::string reason = parse_line(c.words).error().detail("reason")->as_string();
    EXPECT_NE(reason.find("\n\n  tip: " + c.tip + "\n\nUsage: velmora"), std::string::npos) << reason;
  }
}

// The number of arguments has no limit of its own: a line is read word by word once, so a
// very long line costs in proportion to its length, and a refusal names only the first word
// that does not fit.
TEST(CommandTree, VeryLongLinesAreReadWholeAndRefusedBriefly) {
  // 100000 pairs of words are all kept, each "--include refs" adding one value at the root level,
  // so the list holds exactly kWords values.
  constexpr std::size_t kWords = 100000;
  Words repeated;
  for (std::size_t i = 0; i < kWords; ++i) {
    repeated.push_back("--include");
    repeated.push_back("refs");
  }
  repeated.push_back("auth");
  repeated.push_back("status");
  auto cli = parse_line(repeated);
  ASSERT_TRUE(cli) << cli.error().message;
  EXPECT_EQ(cli->command_id(), "auth.status");
  EXPECT_EQ(cli->response_include.size(), kWords);

  // "branch sql run" takes one statement, so w0 fits and w1 is the first word refused; the reason
  // names w1 and stops, never reaching w2.
  Words extra{"branch", "sql", "run"};
  for (std::size_t i = 0; i < kWords; ++i) extra.push_back(std::string("w").append(std::to_string(i)));
  auto refused = parse_line(extra);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail("kind")->as_string(), "unknown_argument");
  const std::string reason = refused.error().detail("reason")->as_string();
  // "w0" is the statement; the next word is the first that does not fit.
  EXPECT_NE(reason.find("'w1'"), std::string::npos) << reason;
  EXPECT_EQ(reason.find("w2"), std::string::npos) << reason;

  // Help with 100000 topic words still renders from the tree that root_for gives.
  Words help_line{"velmora", "help"};
  help_line.insert(help_line.end(), kWords, "auth");
  EXPECT_TRUE(help::try_render_from_args(command_table::root_for, help_line).has_value());
}

TEST(CommandTree, RefusedWordNextToAPasswordIsNotRepeated) {
  // A password typed with a blank in it: its second half must not reach the output.
  for (const Words& words :
       {Words{"auth", "login", "--email", "e", "--password", "hunter", "zebra7"},
        Words{"auth", "register", "--password", "hunter", "-zebra7"}}) {
    // The word after the password value is refused as unknown, but the reason must leave it out,
    // since it may be the rest of a password typed with a blank.
    auto cli = parse_line(words);
    ASSERT_FALSE(cli);
    EXPECT_EQ(cli.error().detail("kind")->as_string(), "unknown_argument");
    EXPECT_EQ(cli.error().detail("reason")->as_string().find("zebra7"), std::string::npos);
  }
  // An unknown word with no password before it is quoted in full, so the hiding above depends on
  // the password's position.
  auto cli = parse_line({"session", "list", "zebra7"});
  ASSERT_FALSE(cli);
  EXPECT_NE(cli.error().detail("reason")->as_string().find("'zebra7'"), std::string::npos);

  // A password typed where its option does not belong is not repeated either.
  for (const Words& words : {Words{"auth", "--password=zebra7", "login"},
                             Words{"--password", "zebra7", "auth", "login"},
                             Words{"session", "list", "--password=zebra7"}}) {
    // Whether given with "=" or as a separate word, before or after the family, a misplaced
    // password keeps its value out of the reason.
    auto misplaced = parse_line(words);
    ASSERT_FALSE(misplaced);
    const std::string reason = misplaced.error().detail("reason")->as_string();
    EXPECT_EQ(reason.find("zebra7"), std::string::npos) << reason;
  }
}

// Secrets are hidden by the position of the words that hold them, never by searching the
// message for their text: a password that is one letter, or a word of the usage text, leaves
// the message readable, and repeats keep it short.
TEST(CommandTree, PasswordsAreHiddenByPositionInUsageErrors) {
  // The exact reason for login with a password but no email; each password tried below is a word
  // or letter found in this text, so hiding by text search would change the message.
  const std::string kMissingEmail =
      "error: the following required arguments were not provided:\n  --email <EMAIL>\n\n"
      "Usage: velmora auth login [OPTIONS] --email <EMAIL> --password <PASSWORD>\n";
  for (const char* password : {"e", "EMAIL", "<", "Usage", "redacted"}) {
    auto cli = parse_line({"auth", "login", "--password", password});
    ASSERT_FALSE(cli);
    EXPECT_EQ(cli.error().detail("reason")->as_string(), kMissingEmail) << password;
  }

  Words repeated{"auth", "login"};
  // Eight repeats of --password: the reason must begin with the multiple-use error and stay under
  // 200 characters, so the repeats are not each listed.
  for (int i = 0; i < 8; ++i) repeated.insert(repeated.end(), {"--password", "d"});
  auto cli = parse_line(repeated);
  ASSERT_FALSE(cli);
  const std::string reason = cli.error().detail("reason")->as_string();
  EXPECT_EQ(reason.rfind("error: the argument '--password <PASSWORD>' cannot be used multiple times", 0), 0u)
      << reason;
  EXPECT_LT(reason.size(), 200u);

  // A refused secret word is named, with its value hidden.
  cli = parse_line({"session", "list", "--password=e"});
  ASSERT_FALSE(cli);
  EXPECT_NE(cli.error().detail("reason")->as_string().find("'--password=<redacted>'"), std::string::npos)
      << cli.error().detail("reason")->as_string();
}

TEST(CommandTree, FamilyRecordsReadBackWhatWasParsed) {
  // Family argument records read their fields back from the parsed leaf; a display name with a
  // blank comes through as one value.
  auto cli = parse_line({"auth", "register", "--email", "e", "--username", "u", "--display-name",
                         "D N", "--password", "p"});
  ASSERT_TRUE(cli);
  auto reg = auth_args::RegisterArgs::from(cli->command->leaf());
  EXPECT_EQ(reg.display_name, "D N");
  EXPECT_EQ(reg.username, "u");

  // With --space alone, the target holds the space and leaves org unset.
  cli = parse_line({"session", "create", "x", "--space", kSpace, "--purpose", "p"});
  ASSERT_TRUE(cli);
  auto create = session_args::CreateArgs::from(cli->command->leaf());
  EXPECT_EQ(create.name, "x");
  EXPECT_EQ(create.target.space, kSpace);
  EXPECT_FALSE(create.target.org.has_value());
  EXPECT_EQ(create.purpose, "p");

  // --json may sit between topic words; the topic keeps the others in order. HelpArgs reads the
  // top command match, not leaf().
  cli = parse_line({"help", "branch", "--json", "list"});
  ASSERT_TRUE(cli);
  auto help = help_args::HelpArgs::from(*cli->command);
  EXPECT_EQ(help.topic, (Words{"branch", "list"}));
  EXPECT_TRUE(help.json);

  // A key containing a slash is kept whole.
  cli = parse_line({"ops", "operation", "show", "a/b"});
  ASSERT_TRUE(cli);
  EXPECT_EQ(KeyArg::from(cli->command->leaf()).key, "a/b");
}

// A group that answers when typed alone runs the runner of one of its own commands.
TEST(CommandTree, BareGroupsRunTheirDefaultCommand) {
  // Yields the runner of the leaf a line resolves to, or null when the line is refused.
  auto runner = [](const Words& words) {
    auto cli = parse_line(words);
    EXPECT_TRUE(cli) << joined(words);
    return cli ? cli->command->leaf().command().runner : nullptr;
  };
  const std::pair<Words, Words> table[] = {
      {{"auth"}, {"auth", "status"}},
      {{"session"}, {"session", "list"}},
  };
  // A bare group's runner is not null and is equal to the runner of the command it stands for.
  for (const auto& [bare, command] : table) {
    EXPECT_NE(runner(bare), nullptr) << joined(bare);
    EXPECT_EQ(runner(bare), runner(command)) << joined(bare);
  }
}

// The help reference walks the same tree: names, order, about texts and argument details.
TEST(CommandTree, TreeIsWalkableInDeclarationOrder) {
  // Subcommands and global options are listed in declaration order, the order help output follows.
  const Command& tree = command_table::root();
  EXPECT_EQ(tree.name, "velmora");
  Words top;
  for (const auto& c : tree.subcommands) top.push_back(c.name);
  EXPECT_EQ(top, (Words{"auth", "session", "tenancy", "filesystem", "branch", "system",
                        "knowledge", "ops", "cli", "help"}));
  Words globals;
  for (const auto& a : tree.args) {
    EXPECT_TRUE(a.global) << a.id;
    globals.push_back(a.long_name);
  }
  EXPECT_EQ(globals, (Words{"include", "profile", "session", "namespace", "namespace-origin",
                            "namespace-route", "base-url", "request-id", "output"}));

  const Command* cli = tree.find_subcommand("cli");
  ASSERT_NE(cli, nullptr);
  EXPECT_EQ(cli->find_subcommand("api")->about,
            "Send an authenticated request when no dedicated CLI command exists");
  // find_arg looks arguments up by id (response_include), not by long name (include).
  const Arg* include = tree.find_arg("response_include");
  ASSERT_NE(include, nullptr);
  EXPECT_EQ(include->action, Action::kAppend);
  EXPECT_EQ(include->parser.possible_values.size(), 5u);

  // Argument ids of session create in declared order; it has no body_stdin, while ops operation
  // enqueue has one whose default is "false".
  const Command* create = tree.find_subcommand("session")->find_subcommand("create");
  Words order;
  for (const auto& a : create->args) order.push_back(a.id);
  EXPECT_EQ(order, (Words{"name", "org", "project", "instance", "branch", "space", "purpose"}));
  EXPECT_EQ(create->find_arg("body_stdin"), nullptr);
  const Arg* flag =
      tree.find_subcommand("ops")->find_subcommand("operation")->find_subcommand("enqueue")->find_arg(
          "body_stdin");
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->default_values, (Words{"false"})) << "switches show their default";

  // A reference lists the command's own arguments, then the global options above it.
  const Command* fs = tree.find_subcommand("filesystem");
  // An empty leaf named "ls" contributes nothing, so the list is filesystem's org, project and
  // instance followed by the root's globals, named by id (namespace_origins rather than
  // namespace-origin).
  Command leaf("ls");
  Words listed;
  for (const Arg* a : argparse::args_with_globals({&tree, fs, &leaf})) listed.push_back(a->id);
  EXPECT_EQ(listed, (Words{"org", "project", "instance", "response_include", "profile", "session",
                           "namespace", "namespace_origins", "namespace_routes", "base_url",
                           "request_id", "output"}));
}

// A line refused at the root is read against the top-level commands by name alone: their
// names are all it can meet (the tip of a mistyped word included), so none of them may carry
// an alias or be hidden, which only the whole tree would show.
TEST(CommandTree, TopLevelCommandsAreKnownByTheirNamesAlone) {
  // root_for with an unknown family gives a skeleton whose top-level commands match the whole
  // tree's by name and position, with as many global options.
  const Command& whole = command_table::root();
  const Command& skeleton = command_table::root_for("no-such-family");
  ASSERT_EQ(whole.subcommands.size(), skeleton.subcommands.size());
  for (std::size_t i = 0; i < whole.subcommands.size(); ++i) {
    const Command& top = whole.subcommands[i];
    EXPECT_EQ(top.name, skeleton.subcommands[i].name);
    EXPECT_TRUE(top.aliases.empty()) << top.name;
    EXPECT_FALSE(top.hidden) << top.name;
    // Each family's own tree describes it as the whole tree does.
    const Command* alone = command_table::root_for(top.name).find_subcommand(top.name);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->subcommands.size(), top.subcommands.size()) << top.name;
    EXPECT_EQ(alone->args.size(), top.args.size()) << top.name;
  }
  EXPECT_EQ(whole.args.size(), skeleton.args.size());
}

// Whether the value of an option is a secret is read from the tree a line was parsed against,
// which holds one family: so an option name is a secret in every command that declares it, or
// in none.
void secret_by_name(const Command& command, std::map<std::string, bool>& seen) {
  // Options without a long name are skipped; the first command declaring a name records its secret
  // flag, and every later declaration at any depth must agree.
  for (const Arg& a : command.args) {
    if (a.long_name.empty()) continue;
    auto [it, first] = seen.emplace(a.long_name, a.secret);
    EXPECT_EQ(it->second, a.secret) << "--" << a.long_name << " in " << command.name;
  }
  for (const Command& sub : command.subcommands) secret_by_name(sub, seen);
}

TEST(CommandTree, AnOptionNameIsASecretEverywhereOrNowhere) {
  std::map<std::string, bool> seen;
  secret_by_name(command_table::root(), seen);
  // at() throws, and so fails the test, if no command declares --password; otherwise the password
  // must be secret.
  EXPECT_TRUE(seen.at("password"));
}

// A line that names its family is parsed against that family's subtree alone; it must read
// exactly as it would against the whole tree.
TEST(CommandTree, TheFamilySubtreeParsesAsTheWholeTree) {
  // Lines that parse, conflict, carry unknown or mistyped words, hold only globals, are empty, or
  // start with "--", "-" or an empty word.
  const Words lines[] = {
      {"--profile", "dev", "branch", "list", "--session", "s"},
      {"--output=json", "branch", "sql", "run", "select 1", "--write"},
      {"session", "create", "x", "--space", "0190a3f2-1c2b-7d4e-8f60-123456789abc", "--org", "a"},
      {"branch", "no-such-word"},
      {"auth", "login", "--email", "e"},
      {"--include", "refs", "ops", "operation", "enqueue", "--body-stdin"},
      {"cli", "version", "--bogus"},
      {"help", "branch", "--json"},
      {"--no-such-option"},
      {},
      {"--profile", "p"},
      {"--bogus", "auth"},
      {"-x", "auth"},
      {"--", "auth"},
      {"", "auth"},
      {"--profile"},
      {"bogus"},
      {"--profile", "p", "brnach", "list"},
      {"-", "auth"},
      {"--output", "text", "hlep"},
      {"branch", "list", "--limit", "abc"},
      {"branch", "lst"},
      {"cli", "update", "--install-pth=x"},
  };
  for (Words line : lines) {
    line.insert(line.begin(), "velmora");
    // The whole tree is parsed directly, while parse_cli picks the tree to parse against by
    // itself.
    auto whole = argparse::parse(command_table::root(), line);
    auto via_family = command_table::parse_cli(line);
    std::string shown;
    for (const auto& w : line) shown += w + " ";
    ASSERT_EQ(whole.has_value(), via_family.has_value()) << shown;
    if (whole) {
      // The whole-tree match is wrapped in a Cli only so its command_id is computed the same way
      // as parse_cli's.
      Cli reference;
      reference.command = whole->subcommand() ? std::optional<Matches>(*whole->subcommand()) : std::nullopt;
      EXPECT_EQ(reference.command_id(), via_family->command_id());
      ASSERT_EQ(whole->subcommand() != nullptr, via_family->command.has_value()) << shown;
      if (whole->subcommand()) {
        EXPECT_EQ(argparse::command_id(*whole->subcommand()), argparse::command_id(*via_family->command));
      }
    } else {
      // usage_error turns the raw parse error into a CliError, and its details, kind and reason
      // with usage line, must match exactly.
      EXPECT_EQ(usage_error(whole.error()).details, via_family.error().details);
    }
  }
}

}  // namespace
}  // namespace velmora::args::command_table_test
