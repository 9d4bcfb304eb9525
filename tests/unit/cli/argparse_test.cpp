/*
 * Exercises the argument parser against test_tree, a small tree built once and shared through
 * tree(). The helpers run, ok and refused put the program word "tool" in front of each line and
 * reduce a parse to its matches or to its error kind name. The tests cover refusal kinds, the
 * value parsers, positionals allowed only after "--", counting flags, UUID normalisation, choice
 * tables read only when needed, and the exact message layout. They also cover redaction of secret
 * positions, the word a refusal names, near-miss tips, global and scoped options, aliases and id
 * hooks, pending commands, and the standard-input rules of the RunArgs and RunBatchArgs groups.
 */
#include "cli/argparse.hpp"

#include <gtest/gtest.h>

#include "cli/args.hpp"
#include "core/json.hpp"

// The parser over a small tree of its own, so each rule shows without the program's tree.
namespace velmora::argparse::argparse_test {
namespace {

using Words = std::vector<std::string>;

// Returning nullopt accepts the value. Only the last character is checked: "14" passes because '4'
// - '0' is 4, "3" fails with "must be even", and an empty value is always refused.
std::optional<std::string> even_only(std::string_view v) {
  if (!v.empty() && (v.back() - '0') % 2 == 0) return std::nullopt;
  return std::string("must be even");
}

// Adds ".preview" or ".apply" to the id built so far, depending on the flag; for example
// "fs.apply" with --preview becomes "fs.apply.preview".
std::string scoped_id(const Matches& m, std::string_view id_so_far) {
  return std::string(id_so_far) + (m.flag("preview") ? ".preview" : ".apply");
}

Command test_tree() {
  Command root("tool");
  root.arg(Arg::option("profile", "PROFILE").is_global());
  // Stored under the id "tags", so reads use "tags" and not the option's name.
  root.arg(Arg::option("tag", "TAG").with_id("tags").is_global().repeatable());
  root.arg(Arg::option("request-id", "REQUEST_ID").is_global());

  Command sql("sql");
  Command run("run");
  // The sql subtree uses the program's own run and batch argument groups, so their standard-input
  // and read-back rules can be tested here.
  args::RunArgs::add_to(run);
  Command batch("batch");
  args::RunBatchArgs::add_to(batch);
  sql.subcommand(std::move(run)).subcommand(std::move(batch));

  Command values("values");
  values.arg(Arg::option("limit", "LIMIT").with_parser(ValueParser::u32()));
  values.arg(Arg::option("delta", "DELTA").with_parser(ValueParser::i64()));
  values.arg(Arg::option("id", "UUID").with_parser(ValueParser::uuid()));
  values.arg(Arg::option("even", "N").with_parser(ValueParser::custom(even_only)));
  // The default of "1" can be read back, but it does not count as the option being given.
  values.arg(Arg::option("depth", "DEPTH").with_parser(ValueParser::u32()).with_default("1"));
  values.arg(Arg::option("name", "NAME"));
  values.arg(Arg::option("file", "PATH").with_parser(ValueParser::path()));
  values.arg(Arg::flag("verbose").with_short('v').with_action(Action::kCount));
  // The third field hides "secret" from the possible-values line of error messages, but the value
  // is still accepted.
  values.arg(Arg::option("mode", "MODE").with_parser(
      ValueParser::choice({{"fast", std::nullopt, false}, {"secret", std::nullopt, true}})));

  Command rules("rules");
  // --a is required unless --b is present, and --c is allowed only alongside --b.
  rules.arg(Arg::option("a", "A").required_unless_present({"b"}));
  rules.arg(Arg::option("b", "B"));
  rules.arg(Arg::option("c", "C").requires_present({"b"}));

  // A sub-tree with scope options of its own that stand at any depth below it.
  Command fs("fs");
  // Global only within fs, so --org can stand at any depth from fs down, but not above it.
  fs.arg(Arg::option("org", "ORG").is_global());
  // Makes "fs" on its own fail with missing_subcommand, even when --org is given.
  fs.require_subcommand();
  Command list("list");
  // Shares the id of the root's global request-id, so both parse as one option.
  list.arg(Arg::option("request-id", "REQUEST_ID").with_help("filter"));
  Command apply("apply");
  // "publish" is a visible alias and "retire" a hidden one; both parse as apply, and the id hook
  // shapes apply's command id.
  apply.visible_alias("publish").alias("retire").arg(Arg::flag("preview")).with_id_fn(scoped_id);
  fs.subcommand(std::move(list)).subcommand(std::move(apply));

  root.subcommand(std::move(sql)).subcommand(std::move(values)).subcommand(std::move(rules));
  root.subcommand(std::move(fs));
  // A pending command keeps the words it does not know instead of refusing them.
  root.subcommand(Command("later").mark_pending());
  Command exec("exec");
  exec.arg(Arg::flag("wait"));
  // ARGV takes words only after "--", repeats, and must be given at least once.
  exec.arg(Arg::positional("ARGV").repeatable().is_required().only_after_double_dash());
  root.subcommand(std::move(exec));
  return root;
}

const Command& tree() {
  // A function-local static, built on first use and then shared by every test.
  static const Command t = test_tree();
  return t;
}

// parse expects the program name at position 0, and secret positions count from it too.
std::expected<Matches, ParseError> run(Words words) {
  words.insert(words.begin(), "tool");
  return parse(tree(), words);
}

// On failure the expectation carries the parser's message, and empty matches over the tree are
// returned so the test can go on.
Matches ok(Words words) {
  auto m = run(words);
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().message);
  return m ? *m : Matches(tree());
}

// Gives "parsed" when the line is accepted, so a row that expects a refusal shows plainly what
// happened instead.
std::string refused(Words words) {
  auto m = run(std::move(words));
  if (m) return "parsed";
  return std::string(error_kind_name(m.error().kind));
}

TEST(ArgParser, RefusesEachBrokenLineWithItsKind) {
  // -h and --help are unknown, as this tree declares no help. A separate word starting with "-" is
  // not taken as a value ("-x", "--", "-5", "-/"), though an attached "=-5" is. Giving a
  // single-valued option or a flag twice is a conflict, and a flag with an attached value is
  // too_many_values. u32 values refuse 4294967296, a leading "+", a negative and trailing text. A
  // bad byte in a free-text value is invalid_utf8, but in a choice value it is invalid_value.
  const std::pair<Words, const char*> table[] = {
      {{"nope"}, "unrecognized_subcommand"},
      {{"values", "nope"}, "unknown_argument"},
      {{"values", "--nope"}, "unknown_argument"},
      {{"values", "-h"}, "unknown_argument"},
      {{"--help"}, "unknown_argument"},
      {{"--profile"}, "missing_value"},
      {{"--profile", "-x"}, "missing_value"},
      {{"--profile", "--", "values"}, "missing_value"},
      {{"--profile", "a", "--profile", "b"}, "argument_conflict"},
      {{"values", "--name", "a", "--name", "b"}, "argument_conflict"},
      {{"sql", "run", "--write", "--write"}, "argument_conflict"},
      {{"sql", "run", "--write=yes"}, "too_many_values"},
      {{"sql", "run", "one", "two"}, "unknown_argument"},
      {{"sql", "batch", "--batch-json", "[]", "--batch-file", "f"}, "argument_conflict"},
      {{"sql", "batch", "--batch-stdin", "--batch-jsonl", "-"}, "argument_conflict"},
      {{"sql", "batch", "--batch-jsonl", "-/"}, "missing_value"},
      {{"values", "--limit", "4294967296"}, "invalid_value"},
      {{"values", "--limit", "+1"}, "invalid_value"},
      {{"values", "--limit=-1"}, "invalid_value"},
      {{"values", "--limit", "1x"}, "invalid_value"},
      {{"values", "--delta", "-5"}, "missing_value"},
      {{"values", "--id", "0190-nope"}, "invalid_value"},
      {{"values", "--even", "3"}, "invalid_value"},
      {{"values", "--mode", "Fast"}, "invalid_value"},
      {{"values", "--name", "\xff"}, "invalid_utf8"},
      {{"values", "--mode", "f\xffst"}, "invalid_value"},
      {{"rules"}, "missing_required_argument"},
      {{"rules", "--a", "x", "--c", "y"}, "missing_required_argument"},
      {{"fs"}, "missing_subcommand"},
      {{"fs", "--org", "a"}, "missing_subcommand"},
  };
  for (const auto& [words, kind] : table) {
    std::string line;
    // The line is spelled out in any failure message so the failing row can be found.
    for (const auto& w : words) line += w + " ";
    EXPECT_EQ(refused(words), kind) << line;
  }
}

TEST(ArgParser, AcceptsValuesInEveryAllowedForm) {
  // The flag counts twice because -v and --verbose are the same flag; "=" may carry an empty
  // value.
  Matches m = ok({"values", "--limit", "0", "--delta=-5", "--name=", "--file", "-", "-v",
                  "--verbose", "--mode", "secret", "--even=4"});
  const Matches& v = *m.subcommand();
  EXPECT_EQ(v.value_u64("limit"), 0u);
  EXPECT_EQ(v.value_i64("delta"), -5);
  EXPECT_EQ(v.value("name"), "");  // an empty text is a value
  EXPECT_EQ(v.value("file"), "-");  // a lone "-" is a value
  EXPECT_EQ(v.count("verbose"), 2u);
  EXPECT_EQ(v.value("mode"), "secret") << "hidden possible values are accepted";
  // Defaults are read back but do not count as given.
  EXPECT_FALSE(v.contains("depth"));
  EXPECT_EQ(v.value_u64("depth"), 1u);

  // The top of the u32 range, 4294967295, is accepted, one below the value refused in the table.
  EXPECT_EQ(ok({"values", "--limit", "4294967295"}).subcommand()->value_u64("limit"), 4294967295u);
  // A path parser accepts bytes that --name refuses as invalid_utf8.
  EXPECT_EQ(ok({"values", "--file", "\xff"}).subcommand()->value("file"), "\xff")
      << "paths need not be UTF-8";
}

TEST(ArgParser, APositionalMarkedLastTakesWordsOnlyAfterTheDoubleDash) {
  // After "--", words that look like options, even "--wait", go to ARGV; the --wait before "--"
  // sets the flag.
  Matches m = ok({"exec", "--wait", "--", "uname", "-a", "--wait"});
  EXPECT_TRUE(m.subcommand()->flag("wait"));
  EXPECT_EQ(m.subcommand()->values("argv"), (Words{"uname", "-a", "--wait"}));
  // Without "--", "uname" cannot reach ARGV, and a line with no ARGV word fails the requirement.
  EXPECT_EQ(refused({"exec", "uname"}), "unknown_argument");
  EXPECT_EQ(refused({"exec", "--wait"}), "missing_required_argument");
}

TEST(ArgParser, CountsRepeatedCountingSwitches) {
  EXPECT_EQ(ok({"values", "-v", "--verbose", "-v"}).subcommand()->count("verbose"), 3u);
  // A counting flag that is never given reads back as the text "0".
  EXPECT_EQ(ok({"values"}).subcommand()->value("verbose"), "0");
}

TEST(ArgParser, NormalisesEveryAcceptedUuidForm) {
  const char* canonical = "0190a3f2-1c2b-7d4e-8f60-123456789abc";
  // Lowercase, uppercase, undashed, braced and urn-prefixed forms all come back as the lowercase
  // dashed form.
  for (const char* form :
       {"0190a3f2-1c2b-7d4e-8f60-123456789abc", "0190A3F2-1C2B-7D4E-8F60-123456789ABC",
        "0190a3f21c2b7d4e8f60123456789abc", "{0190a3f2-1c2b-7d4e-8f60-123456789abc}",
        "urn:uuid:0190a3f2-1c2b-7d4e-8f60-123456789abc"})
    EXPECT_EQ(ok({"values", "--id", form}).subcommand()->value("id"), canonical) << form;
}

// Counts calls of the table function so the test can see when choice_from reads the table; the
// counter is global, so the test resets it first.
int lanes_read = 0;
const std::vector<PossibleValue>& lanes() {
  ++lanes_read;
  // Static so the returned reference stays valid after each call.
  static const std::vector<PossibleValue> values = {{"read", std::nullopt, false},
                                                     {"audit", std::nullopt, true}};
  return values;
}

TEST(ArgParser, AChoiceFromATableReadsItOnlyWhenAValueIsChecked) {
  Command root("tool");
  root.arg(Arg::option("lane", "LANE").with_parser(ValueParser::choice_from(lanes)));
  root.arg(Arg::flag("quiet"));
  lanes_read = 0;
  EXPECT_TRUE(parse(root, {"tool", "--quiet"}));
  EXPECT_EQ(lanes_read, 0) << "building and parsing without the option leaves the table unread";

  EXPECT_TRUE(parse(root, {"tool", "--lane", "audit"})) << "hidden values are accepted";
  auto m = parse(root, {"tool", "--lane", "write"});
  ASSERT_FALSE(m);
  // Only "read" is listed, because "audit" is hidden even though it is accepted.
  EXPECT_EQ(m.error().message,
            "error: invalid value 'write' for '--lane <LANE>'\n  [possible values: read]\n\n"
            "Usage: tool [OPTIONS]\n");
  EXPECT_GT(lanes_read, 0);
}

TEST(ArgParser, ErrorMessagesNameTheArgumentAndEndWithAUsageLine) {
  auto m = run({"values", "--mode", "slow"});
  ASSERT_FALSE(m);
  // Layout: an "error: " line naming the value and the option, an indented list of possible
  // values, a blank line, then a usage line with the command path.
  EXPECT_EQ(m.error().message,
            "error: invalid value 'slow' for '--mode <MODE>'\n  [possible values: fast]\n\n"
            "Usage: tool values [OPTIONS]\n");

  m = run({"values", "--even", "5"});
  ASSERT_FALSE(m);
  EXPECT_NE(m.error().message.find("must be even"), std::string::npos) << m.error().message;

  m = run({"rules"});
  ASSERT_FALSE(m);
  // The usage line for rules spells out the required --a <A> after [OPTIONS].
  EXPECT_EQ(m.error().message,
            "error: the following required arguments were not provided:\n  --a <A>\n\n"
            "Usage: tool rules [OPTIONS] --a <A>\n");

  // A word that is not UTF-8 is named with replacement characters, so the message stays text.
  m = run({"values", "--n\xffme"});
  ASSERT_FALSE(m);
  EXPECT_TRUE(json::is_valid_utf8(m.error().message));
  EXPECT_NE(m.error().message.find("--n\xEF\xBF\xBDme"), std::string::npos);
}

// The words at the given positions are secrets: the message names where they went wrong but
// never their text, whichever way it would have quoted them.
TEST(ArgParser, WordsAtSecretPositionsAreNotRepeated) {
  struct Case {
    Words words;
    // The secret positions passed to parse are word indexes in the whole line.
    std::size_t secret;  // position in the line, the program name being 0
    std::string shown;
  };
  const Case cases[] = {
      {{"values", "--limit", "99999999999"}, 3, "invalid value '<redacted>' for '--limit <LIMIT>'"},
      {{"values", "--mode=slow"}, 2, "invalid value '<redacted>' for '--mode <MODE>'"},
      {{"values", "--verbose=loud"}, 2, "unexpected value '<redacted>' for '--verbose'"},
      {{"values", "--pin=1234"}, 2, "unexpected argument '--pin=<redacted>' found"},
      {{"rules", "--b", "x", "1234"}, 4, "unexpected argument '<redacted>' found"},
  };
  for (const auto& c : cases) {
    Words line = c.words;
    line.insert(line.begin(), "tool");
    auto m = parse(tree(), line, {c.secret});
    ASSERT_FALSE(m) << c.shown;
    // rfind with start position 0 is a starts-with test.
    EXPECT_EQ(m.error().message.rfind("error: " + c.shown, 0), 0u) << m.error().message;
    // Searches for the text after "="; when a word has no "=", find returns npos and npos + 1
    // wraps to 0, so the whole word is searched for.
    EXPECT_EQ(m.error().message.find(line[c.secret].substr(line[c.secret].find('=') + 1)), std::string::npos)
        << m.error().message;
  }
}

// A refusal names the word it was reading, the only one its message may repeat, so a caller
// knows whether that word could be a secret; a line refused once read whole names none.
TEST(ArgParser, RefusalsNameTheWordBeingRead) {
  // Indexes count "tool" as 0. A bad value names the value's word (3), an attached value names its
  // own word (2), and a missing value names the option word. A repeated --name names the second
  // value (5). A missing requirement is found only after the whole line is read, so it names word
  // 0.
  const std::pair<Words, std::size_t> cases[] = {
      {{"values", "--limit", "abc"}, 3},
      {{"values", "--mode=slow", "--name", "n"}, 2},
      {{"values", "--limit"}, 2},
      {{"--profile", "p", "nosuch"}, 3},
      {{"values", "--bogus", "x"}, 2},
      {{"rules"}, 0},
      {{"values", "--name", "a", "--name", "b"}, 5},
  };
  for (const auto& [words, word] : cases) {
    auto m = run(words);
    ASSERT_FALSE(m) << words.front();
    EXPECT_EQ(m.error().word, word) << m.error().message;
  }
}

// A refused command word or option name close to a known one gets a tip naming it, between
// the error line and the usage line; kind and first line stay as they were. Words alike in
// nothing get no tip, and neither does a word that may be part of a secret.
TEST(ArgParser, RefusedWordsCloseToAKnownOneNameIt) {
  // A tip is expected only when tip holds a value, and secrets lists the positions to redact.
  struct Case {
    Words words;
    std::string kind;
    std::string first_line;
    std::optional<std::string> tip;
    std::vector<std::size_t> secrets = {};
  };
  const Case cases[] = {
      {{"vaules"}, "unrecognized_subcommand", "unrecognized subcommand 'vaules'",
       "a similar subcommand exists: 'values'"},
      {{"sqll", "run"}, "unrecognized_subcommand", "unrecognized subcommand 'sqll'",
       "a similar subcommand exists: 'sql'"},
      {{"fs", "lsit"}, "unrecognized_subcommand", "unrecognized subcommand 'lsit'",
       "a similar subcommand exists: 'list'"},
      // A visible alias is a name too; a hidden one is never offered.
      {{"fs", "publsh"}, "unrecognized_subcommand", "unrecognized subcommand 'publsh'",
       "a similar subcommand exists: 'publish'"},
      {{"fs", "retir"}, "unrecognized_subcommand", "unrecognized subcommand 'retir'", std::nullopt},
      {{"zzz"}, "unrecognized_subcommand", "unrecognized subcommand 'zzz'", std::nullopt},
      {{"values", "--limt", "3"}, "unknown_argument", "unexpected argument '--limt' found",
       "a similar argument exists: '--limit'"},
      {{"values", "--verbos"}, "unknown_argument", "unexpected argument '--verbos' found",
       "a similar argument exists: '--verbose'"},
      // Global options of the commands above count, and an attached value is not compared.
      {{"values", "--profil=x"}, "unknown_argument", "unexpected argument '--profil=x' found",
       "a similar argument exists: '--profile'"},
      {{"--request-ib", "r", "values"}, "unknown_argument",
       "unexpected argument '--request-ib' found", "a similar argument exists: '--request-id'"},
      {{"values", "--qqqq"}, "unknown_argument", "unexpected argument '--qqqq' found", std::nullopt},
      {{"values", "--limit=1", "--lmit=2"}, "unknown_argument",
       "unexpected argument '--lmit=<redacted>' found", std::nullopt, {3}},
  };
  for (const Case& c : cases) {
    Words line = c.words;
    line.insert(line.begin(), "tool");
    auto m = parse(tree(), line, c.secrets);
    ASSERT_FALSE(m) << c.first_line;
    EXPECT_EQ(error_kind_name(m.error().kind), c.kind) << c.first_line;
    const std::string& message = m.error().message;
    EXPECT_EQ(message.rfind("error: " + c.first_line + "\n\n", 0), 0u) << message;
    // The tip line is expected after the error line and a blank line, and is followed by a blank
    // line and the usage line.
    const std::string tip_line = c.tip ? "  tip: " + *c.tip + "\n\nUsage: " : "";
    if (c.tip) {
      EXPECT_NE(message.find("\n\n" + tip_line), std::string::npos) << message;
    } else {
      // With no tip expected, "tip:" must not appear anywhere in the message.
      EXPECT_EQ(message.find("tip:"), std::string::npos) << message;
    }
  }
}

TEST(ArgParser, RequirementIsExcusedByItsUnlessArgument) {
  // --b alone excuses the --a requirement, and --c is accepted once --b is present.
  EXPECT_TRUE(run({"rules", "--b", "x"}));
  EXPECT_TRUE(run({"rules", "--a", "x", "--c", "y", "--b", "z"}));
}

TEST(ArgParser, DeepestLevelSuppliesTheWholeValueOfAGlobalOption) {
  // Both the root and the values level read "p", given only at the deeper level.
  Matches m = ok({"--tag", "a", "--tag", "b", "values", "--profile", "p"});
  EXPECT_EQ(m.values("tags"), (Words{"a", "b"}));
  EXPECT_EQ(m.value("profile"), "p");
  EXPECT_EQ(m.subcommand()->value("profile"), "p");

  m = ok({"--tag", "a", "values", "--tag", "b", "--tag", "c"});
  // Values given at a deeper level replace those of the levels above as a whole, so "a" is lost.
  EXPECT_EQ(m.values("tags"), (Words{"b", "c"})) << "levels are not merged";

  m = ok({"--profile", "a", "sql", "--profile", "b", "run", "--profile", "c"});
  EXPECT_EQ(m.value("profile"), "c");
}

TEST(ArgParser, ScopeOptionsOfASubTreeStandAtAnyDepthBelowIt) {
  // --org before or after list is visible to both the fs and list matches.
  Matches before = ok({"fs", "--org", "acme", "list"});
  Matches after = ok({"fs", "list", "--org", "acme"});
  for (const Matches* m : {&before, &after}) {
    EXPECT_EQ(m->subcommand()->value("org"), "acme");
    EXPECT_EQ(m->subcommand()->subcommand()->value("org"), "acme");
  }
  EXPECT_EQ(refused({"--org", "acme", "fs", "list"}), "unknown_argument")
      << "not above the command that declares it";
}

TEST(ArgParser, ALocalOptionSharingAGlobalIdIsOneOption) {
  for (const Words& words : {Words{"--request-id", "r1", "fs", "list"},
                             Words{"fs", "list", "--request-id", "r1"}}) {
    Matches m = ok(words);
    // The option request-id is read under the id request_id, from the root or the leaf, whichever
    // side of fs list it was typed on.
    EXPECT_EQ(m.value("request_id"), "r1");
    EXPECT_EQ(m.leaf().value("request_id"), "r1");
  }
}

TEST(ArgParser, DoubleDashEndsOptions) {
  // After "--", "--write" fills the sql positional and the flag stays unset; a second positional
  // word, or a subcommand name after "--", is refused.
  Matches m = ok({"sql", "run", "--", "--write"});
  EXPECT_EQ(m.leaf().value("sql"), "--write");
  EXPECT_FALSE(m.leaf().flag("write"));
  EXPECT_EQ(refused({"sql", "run", "--", "a", "b"}), "unknown_argument");
  EXPECT_EQ(refused({"sql", "--", "run"}), "unknown_argument")
      << "after \"--\" a word is no sub-command";
}

TEST(ArgParser, AliasesParseAsTheCommandAndIdHooksShapeTheId) {
  // Every alias reports the canonical name in both the leaf name and the path; the id hook adds
  // .preview, or .apply without the flag.
  for (const char* word : {"apply", "publish", "retire"}) {
    Matches m = ok({"fs", word, "--preview"});
    EXPECT_EQ(m.leaf().name(), "apply");
    EXPECT_EQ(m.path(), (Words{"tool", "fs", "apply"}));
    EXPECT_EQ(command_id(*m.subcommand()), "fs.apply.preview");
  }
  EXPECT_EQ(command_id(*ok({"fs", "apply"}).subcommand()), "fs.apply.apply");
  // batch has no hook, so its id is the command path below the program, joined with dots.
  EXPECT_EQ(command_id(*ok({"sql", "batch"}).subcommand()), "sql.batch");
}

TEST(ArgParser, PendingCommandKeepsUnknownWordsButReadsGlobalOptions) {
  // --profile is still read as a global option and removed from the kept words, while --limit 5
  // and "--" stay in place.
  Matches m = ok({"later", "org", "list", "--limit", "5", "--profile", "p", "--", "-x"});
  EXPECT_EQ(m.subcommand()->pending_words(), (Words{"org", "list", "--limit", "5", "--", "-x"}));
  EXPECT_EQ(m.value("profile"), "p");
  EXPECT_EQ(command_id(*m.subcommand()), "later");
}

TEST(ArgGroups, BatchSourcesAskForStandardInputOnlyByFlagOrDash) {
  // Only --batch-stdin, or a --batch-jsonl path equal to "-" component by component, asks for
  // standard input. A "-" given to --batch-file or --batch-json, or as run's positional, does not.
  const std::pair<Words, bool> table[] = {
      {{"sql", "batch", "--batch-stdin"}, true},
      {{"sql", "batch", "--batch-jsonl", "-"}, true},
      {{"sql", "batch", "--batch-jsonl=-/"}, true},
      {{"sql", "batch", "--batch-jsonl", "./-"}, false},
      {{"sql", "batch", "--batch-jsonl", "rows.jsonl"}, false},
      {{"sql", "batch", "--batch-file", "-"}, false},
      {{"sql", "batch", "--batch-json", "-"}, false},
      {{"sql", "batch"}, false},
      {{"sql", "run", "-"}, false},
  };
  for (const auto& [words, wanted] : table) {
    Matches m = ok(words);
    EXPECT_EQ(requests_stdin(*m.subcommand()), wanted) << words.back();
    // Only the batch leaf reads RunBatchArgs, whose own requests_stdin must agree with the
    // parser-level answer.
    if (m.leaf().name() == "batch") {
      EXPECT_EQ(args::RunBatchArgs::from(m.leaf()).batch.requests_stdin(), wanted) << words.back();
    }
  }
}

TEST(ArgGroups, StandardInputPathIsComparedByComponents) {
  const std::pair<const char*, bool> table[] = {
      {"-", true},   {"-/", true},  {"-//", true}, {"-/.", true}, {"./-", false},
      {"/-", false}, {"a/-", false}, {"--", false}, {"", false},
  };
  for (auto [path, wanted] : table) EXPECT_EQ(is_stdin_path(path), wanted) << path;
}

TEST(ArgGroups, ReadBackFillsTheRecordsInFieldOrder) {
  // Fields are filled by name whatever their order on the line, and the bare word "select 1" goes
  // to the sql positional.
  Matches m = ok({"sql", "run", "--params-json", "[1]", "select 1", "--sql-file", "q.sql", "--write"});
  args::RunArgs run_args = args::RunArgs::from(m.leaf());
  EXPECT_EQ(run_args.sql, "select 1");
  EXPECT_EQ(run_args.sql_file, std::filesystem::path("q.sql"));
  EXPECT_EQ(run_args.params_json, "[1]");
  EXPECT_TRUE(run_args.write);

  args::RunBatchArgs batch = args::RunBatchArgs::from(
      ok({"sql", "batch", "--metadata-json", "{}", "--batch-file", "b.json"}).leaf());
  // write defaults to false, and batch_jsonl stays empty when another batch source is given.
  EXPECT_FALSE(batch.write);
  EXPECT_EQ(batch.metadata_json, "{}");
  EXPECT_EQ(batch.batch.batch_file, std::filesystem::path("b.json"));
  EXPECT_FALSE(batch.batch.batch_jsonl.has_value());
}

}  // namespace
}  // namespace velmora::argparse::argparse_test
