/*
 * Checks how the branch subcommands turn parsed command lines into Core interactions, and which
 * error code each bad input yields. Each test parses words with build(), which hands them to the
 * builder matching the parsed subcommand. shown() then flattens the result into one string, so
 * success rows and failure rows share a single table of expected text. Files backs every test that
 * needs real paths with a temporary directory, and optional stdin text goes straight to builders
 * that read standard input. Several rows pin the order of checks by giving two bad inputs and
 * expecting the code of the earlier check.
 */
#include "branch/gateway.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "branch/branch_args.hpp"
#include "support/command_line.hpp"
#include "support/temp_dir.hpp"
#include "support/words.hpp"

// The Core interactions that the branch commands build from their command lines, and the
// order in which they check their inputs. Nothing here sends anything.
namespace velmora::gateway::gateway_test {
namespace {

using testing::joined;

using Words = std::vector<std::string>;

// The interaction that `velmora branch <words>` would send: the typed arguments its command
// reads, given to that command's builder.
Result<Interaction> build(const Words& words,
                          const input::StdinText& stdin_text = std::nullopt) {
  // The words are parsed as if typed after `branch`. A parse failure comes back as a failed Result
  // carrying the parser's own error, so table rows can expect command-line error codes as well as
  // builder codes.
  auto cli = testing::parse_line({"branch"}, words);
  if (!cli) return fail(std::move(cli.error()));
  // The leaf is the deepest matched subcommand and `word` is the one right under `branch`. For
  // `sql run` the leaf is `run`, and for `gateway execute` the word is `gateway`. Leaf names are
  // tested first, which is how both `sql run` and `sql batch` reach their builders.
  const argparse::Matches& leaf = cli->command->leaf();
  const std::string& word = cli->command->subcommand()->name();
  if (leaf.name() == "run") return run_interaction(args::RunArgs::from(leaf));
  if (leaf.name() == "batch") return batch_interaction(args::RunBatchArgs::from(leaf), stdin_text);
  if (word == "gateway")
    return gateway_interaction(gateway_args::GatewayExecuteArgs::from(leaf), stdin_text);
  // `invoke` is rewritten into gateway execute arguments by to_gateway, so both commands meet in
  // gateway_interaction; a test below compares their output directly.
  if (word == "invoke")
    return gateway_interaction(gateway_args::BranchInvokeArgs::from(leaf).to_gateway(), stdin_text);
  if (word == "interaction")
    return raw_interaction(composition_args::InteractionArgs::from(leaf), stdin_text);
  if (word == "model")
    return model_read_interaction(system_model_args::SystemModelReadArgs::from(leaf), stdin_text);
  // Reached only for a command this helper does not dispatch. ADD_FAILURE marks the test failed
  // without stopping it, and the empty CliError keeps the return a failed Result.
  ADD_FAILURE() << "not a Core interaction command";
  return fail(CliError());
}

// "route lane body", then " limits=<json>" and " key=<key>" when present; or the error code.
std::string shown(const Result<Interaction>& i) {
  // A failure shows only its code, so a row expecting `sql_required` matches nothing else. A
  // success shows as `route lane body`, for example `sql read {"parameters":[],"sql":"SELECT 1"}`.
  if (!i) return i.error().code;
  std::string out = i->route + " " + i->lane + " " + json::write_compact(i->body);
  // limits is optional rather than empty: `--limits-json null` yields a present JSON null and
  // shows as ` limits=null`, while leaving out the flag adds nothing.
  if (i->limits) out += " limits=" + json::write_compact(*i->limits);
  if (i->idempotency_key) out += " key=" + *i->idempotency_key;
  return out;
}

// Owns a temporary directory for the files a test writes; every path it returns lives inside it.
struct Files {
  test_support::TempDir dir;

  std::string write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps bytes such as `\r\n` exactly as given. The temporary stream closes at the
    // end of the statement, so the file is complete before its path is returned.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
  // Names a file that write never creates, for the read-failure rows.
  std::string missing() const { return (dir / "missing").string(); }
};

// read_sql takes either the inline text or the file path, never both. It refuses text that is only
// whitespace and returns accepted text byte for byte.
TEST(ReadSql, ExactlyOneSourceNotBlankKeptUntrimmed) {
  Files f;
  std::string lf = f.write("lf.sql", "SELECT 1\n");
  std::string blank = f.write("blank.sql", "  \n\t\n");
  std::string latin1 = f.write("latin1.sql", "SELECT '\xe9'");
  using Path = std::optional<std::filesystem::path>;
  // Prefixing accepted text with `ok:` keeps it apart from an error code, e.g. `ok:SELECT 1\n`.
  auto code = [](const Result<std::string>& r) { return r ? "ok:" + *r : r.error().code; };
  EXPECT_EQ(code(read_sql(std::nullopt, Path())), "sql_source_required");
  // Both given: refused before the file is opened.
  EXPECT_EQ(code(read_sql("SELECT 1", Path(f.missing()))), "sql_source_required");
  EXPECT_EQ(code(read_sql("  ", Path())), "sql_required");
  // The ideographic space U+3000 counts as blank too, so blankness is not judged on ASCII
  // whitespace alone.
  EXPECT_EQ(code(read_sql("\u3000\n", Path())), "sql_required");
  EXPECT_EQ(code(read_sql(std::nullopt, Path(blank))),
            "sql_required");
  // The trailing newline of the file and the leading spaces of the inline text both survive;
  // nothing is trimmed.
  EXPECT_EQ(code(read_sql(std::nullopt, Path(lf))), "ok:SELECT 1\n");
  EXPECT_EQ(code(read_sql("  select 1\n", Path())), "ok:  select 1\n");

  // A missing path, a file whose bytes the reader refuses and a directory all fail the same way:
  // one code, one fixed message, an input exit kind and no details. The error therefore does not
  // tell these causes apart.
  for (const std::string& unreadable : {f.missing(), latin1, f.dir.path().string()}) {
    auto r = read_sql(std::nullopt, Path(unreadable));
    ASSERT_FALSE(r) << unreadable;
    EXPECT_EQ(r.error().code, "sql_file_read_failed");
    EXPECT_EQ(r.error().message, "SQL file could not be read");
    EXPECT_EQ(r.error().exit_kind, ExitKind::kInput);
    EXPECT_FALSE(r.error().details);
  }
}

// `sql run` builds a body of `sql` and `parameters`, on the read lane unless `--write` is given.
TEST(SqlInteractions, RunBodyLaneAndParameters) {
  Files f;
  std::string file = f.write("q.sql", "SELECT 1\n");
  // Parameters pass through as parsed JSON. The numeric value keeps its written digits
  // `12345678901234567890.000` instead of being rounded, and an empty array stays empty. An object
  // or an unfinished array is refused with `parameters_invalid`.
  const std::pair<Words, std::string> table[] = {
      {{"sql", "run", "SELECT 1"}, R"(sql read {"parameters":[],"sql":"SELECT 1"})"},
      {{"sql", "run", "SELECT 1", "--write"}, R"(sql write {"parameters":[],"sql":"SELECT 1"})"},
      {{"sql", "run", "--sql-file", file}, R"(sql read {"parameters":[],"sql":"SELECT 1\n"})"},
      {{"sql", "run", "select $1", "--params-json",
        R"([{"sql_type":"numeric","value":12345678901234567890.000}])"},
       R"(sql read {"parameters":[{"sql_type":"numeric","value":12345678901234567890.000}],"sql":"select $1"})"},
      {{"sql", "run", "x", "--params-json", "[]"}, R"(sql read {"parameters":[],"sql":"x"})"},
      {{"sql", "run", "x", "--params-json", "{}"}, "parameters_invalid"},
      {{"sql", "run", "x", "--params-json", "[1,"}, "parameters_invalid"},
      // The statement is read before the parameters are looked at.
      {{"sql", "run", " ", "--params-json", "{}"}, "sql_required"},
      {{"sql", "run", "--params-json", "[]"}, "sql_source_required"},
  };
  // joined(words) names the failing row in the test output.
  for (const auto& [words, wanted] : table) EXPECT_EQ(shown(build(words)), wanted) << joined(words);
  // Text that is not JSON at all is refused with a fixed message naming the expected shape, and it
  // carries no details.
  auto bad = build({"sql", "run", "x", "--params-json", "nope"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Use an array of {sql_type,value} parameters");
  EXPECT_FALSE(bad.error().details);
}

// `sql batch` reads a batch from inline JSON, a JSON file, stdin, or JSON Lines from a file or
// stdin. It sends the batch as the body, on the read lane unless `--write` is given.
TEST(SqlInteractions, BatchFromEachSource) {
  Files f;
  std::string object = f.write("b.json", R"({"statements":[{"sql":"A"}],"x":1})");
  // CRLF endings, an empty line and a whitespace-only line. The expected body keeps only the two
  // objects, with the number `1.50` as written.
  std::string lines = f.write("b.jsonl", "{\"sql\":\"A\"}\r\n\n  \n{\"sql\":\"B\",\"n\":1.50}\n");
  // A real file named `-` in the temporary directory, to show that a full path is never taken for
  // stdin.
  std::string dash = f.write("-", "{\"sql\":\"file named dash\"}\n");
  const std::string stdin_lines = "{\"sql\": \"A\"}\n\n{\"sql\": \"B\"}\n";
  struct Case {
    Words words;
    input::StdinText stdin_text;
    std::string wanted;
  };
  // An object batch is sent whole, extra keys such as `x` included. `-` as the JSON Lines source
  // reads the stdin text, and stdin holding only blank lines gives an empty `statements` array. A
  // missing source, a non-object, unparsable text and an unreadable file each have their own code.
  // `--metadata-json` is refused even when the named file does not exist.
  const Case table[] = {
      {{"sql", "batch", "--batch-json", R"({"statements":[]})"}, {},
       R"(batch read {"statements":[]})"},
      {{"sql", "batch", "--batch-file", object, "--write"}, {},
       R"(batch write {"statements":[{"sql":"A"}],"x":1})"},
      {{"sql", "batch", "--batch-stdin"}, R"({"statements":[{"sql":"S"}]})",
       R"(batch read {"statements":[{"sql":"S"}]})"},
      {{"sql", "batch", "--batch-jsonl", lines}, {},
       R"(batch read {"statements":[{"sql":"A"},{"n":1.50,"sql":"B"}]})"},
      {{"sql", "batch", "--batch-jsonl", "-"}, stdin_lines,
       R"(batch read {"statements":[{"sql":"A"},{"sql":"B"}]})"},
      {{"sql", "batch", "--batch-jsonl", "-"}, "\n \n", R"(batch read {"statements":[]})"},
      // A path that names a file called "-" is that file.
      {{"sql", "batch", "--batch-jsonl", (f.dir.path() / "-").string()}, "ignored",
       R"(batch read {"statements":[{"sql":"file named dash"}]})"},
      {{"sql", "batch"}, {}, "batch_required"},
      {{"sql", "batch", "--batch-json", "[]"}, {}, "batch_invalid"},
      {{"sql", "batch", "--batch-json", "{"}, {}, "json_input_invalid"},
      {{"sql", "batch", "--batch-file", f.missing()}, {}, "json_input_read_failed"},
      // Metadata is refused before any source is read.
      {{"sql", "batch", "--batch-json", R"({"statements":[]})", "--metadata-json", "{}"}, {},
       "batch_metadata_unsupported"},
      {{"sql", "batch", "--batch-file", f.missing(), "--metadata-json", "x"}, {},
       "batch_metadata_unsupported"},
  };
  for (const auto& c : table)
    EXPECT_EQ(shown(build(c.words, c.stdin_text)), c.wanted) << joined(c.words);

  auto bad_line = build({"sql", "batch", "--batch-jsonl", "-"}, "{\"sql\":\"A\"}\n\n[1]\n");
  ASSERT_FALSE(bad_line);
  EXPECT_EQ(bad_line.error().code, "jsonl_input_invalid");
  EXPECT_EQ(bad_line.error().exit_kind, ExitKind::kInput);
  EXPECT_EQ(json::write_compact(*bad_line.error().detail("line")), "3");
  EXPECT_EQ(bad_line.error().detail("source")->as_string(), "stdin");
}

// For `gateway execute`, the surface kind picks the route, the action picks the lane, and the
// input object becomes the body.
TEST(GatewayInteractions, SurfacesChooseRouteLaneAndBody) {
  const std::string input = R"({"sql":"select 1","parameters":[]})";
  // Builds one execute command with a fixed surface key and valid input, then appends any extra
  // flags; the surface key appears in none of the expected bodies.
  auto surface = [&](std::string kind, std::string action,
                     std::initializer_list<std::string> more = {}) {
    Words words = {"gateway", "execute", "--surface-kind", kind, "--surface-key", "anything",
                   "--action", action, "--input-json", input};
    words.insert(words.end(), more);
    return words;
  };
  const std::string object = R"({"parameters":[],"sql":"select 1"})";
  // Kinds and actions are matched case-sensitively. A mutation goes on the write lane even for
  // `read`, and `--execution-lane` overrides the lane for query. `operation` refuses `read`, and a
  // definition file is refused on a non-operation surface. Limits JSON may have surrounding
  // whitespace but no trailing text.
  const std::pair<Words, std::string> table[] = {
      {surface("sql", "read"), "sql read " + object},
      {surface("sql", "write"), "sql write " + object},
      {surface("query", "read", {"--execution-lane", "privileged"}), "query privileged " + object},
      {surface("mutation", "read"), "mutation write " + object},
      {surface("ontology", "write"), "ontology write " + object},
      {surface("disclosure", "read"), "disclosure read " + object},
      {surface("SQL", "read"), "gateway_surface_invalid"},
      {surface("exec", "read"), "gateway_surface_invalid"},
      {surface("sql", "invoke"), "gateway_action_invalid"},
      {surface("operation", "read"), "gateway_action_invalid"},
      {surface("sql", "Read"), "gateway_action_invalid"},
      {surface("query", "read", {"--operation-definition-file", "/nonexistent"}),
       "exec_identity_unsupported"},
      // The action is judged before the definition file.
      {surface("query", "invoke", {"--operation-definition-file", "/nonexistent"}),
       "gateway_action_invalid"},
      {surface("sql", "read", {"--limits-json", " 5 "}), "sql read " + object + " limits=5"},
      {surface("sql", "read", {"--limits-json", "null"}), "sql read " + object + " limits=null"},
      {surface("sql", "read", {"--limits-json", "{} more"}), "limits_invalid"},
      // The key travels as given; the transport judges it against the route.
      {surface("sql", "read", {"--idempotency-key", "k"}), "sql read " + object + " key=k"},
  };
  for (const auto& [words, wanted] : table) EXPECT_EQ(shown(build(words)), wanted) << joined(words);

  // The input is checked before the surface, and before the action.
  EXPECT_EQ(shown(build({"gateway", "execute", "--surface-kind", "bogus", "--surface-key", "k",
                         "--action", "x", "--input-json", "[]"})),
            "gateway_input_invalid");
  // Unparsable input gets the JSON parse code rather than the input-shape code, and it is still
  // reported ahead of the bogus surface.
  EXPECT_EQ(shown(build({"gateway", "execute", "--surface-kind", "bogus", "--surface-key", "k",
                         "--action", "x", "--input-json", "{"})),
            "json_input_invalid");
}

// Operation invocations go to the exec route with an identity and the input. An operation
// definition file turns the current identity into an exact one when its key agrees.
TEST(GatewayInteractions, OperationKeysAndIdentities) {
  Files f;
  std::string exact = f.write("exact.json", R"({"kind":"exact","operation_key":"notes.add","digest":"d1"})");
  std::string other = f.write("other.json", R"({"kind":"exact","operation_key":"notes.remove"})");
  std::string number = f.write("number.json", R"({"operation_key":7})");
  std::string array = f.write("array.json", R"([{"operation_key":"notes.add"}])");
  std::string broken = f.write("broken.json", "{");
  // Template for a current identity with empty input; with_key replaces the three letters of `KEY`
  // and prefixes the default write lane.
  const std::string current = R"({"identity":{"kind":"current","operation_key":"KEY"},"input":{}})";
  auto with_key = [&](const std::string& key) {
    std::string body = current;
    body.replace(body.find("KEY"), 3, key);
    return "exec write " + body;
  };
  // `--system` prefixes a bare key with its system and a `.`, but a key already holding a system
  // is kept: `notes.add` with `--system other` stays `notes.add`. Input keys come out sorted. An
  // exact definition carries its digest. A definition whose key differs, is not text, or sits
  // inside an array is a mismatch, and unparsable or missing files get the JSON input codes.
  const std::pair<Words, std::string> table[] = {
      {{"invoke", "orders.place"}, with_key("orders.place")},
      {{"invoke", "add", "--system", "notes"}, with_key("notes.add")},
      {{"invoke", "notes.add", "--system", "other"}, with_key("notes.add")},
      {{"invoke", "add", "--execution-lane", "read"},
       R"(exec read {"identity":{"kind":"current","operation_key":"add"},"input":{}})"},
      {{"invoke", "add", "--input-json", R"({"b":2,"a":1})"},
       R"(exec write {"identity":{"kind":"current","operation_key":"add"},"input":{"a":1,"b":2}})"},
      {{"gateway", "execute", "--surface-kind", "operation", "--surface-key", "add",
        "--surface-system", "notes", "--action", "invoke"},
       with_key("notes.add")},
      {{"invoke", "add", "--system", "notes", "--operation-definition-file", exact},
       R"(exec write {"identity":{"digest":"d1","kind":"exact","operation_key":"notes.add"},"input":{}})"},
      {{"invoke", "notes.add", "--operation-definition-file", other}, "exec_identity_mismatch"},
      {{"invoke", "notes.add", "--operation-definition-file", number}, "exec_identity_mismatch"},
      {{"invoke", "notes.add", "--operation-definition-file", array}, "exec_identity_mismatch"},
      {{"invoke", "notes.add", "--operation-definition-file", broken}, "json_input_invalid"},
      {{"invoke", "notes.add", "--operation-definition-file", f.missing()}, "json_input_read_failed"},
      {{"invoke", "add", "--limits-json", R"({"timeout_ms":5})", "--idempotency-key", "key-0001"},
       with_key("add") + R"( limits={"timeout_ms":5} key=key-0001)"},
      // The input is checked before the definition file is opened.
      {{"invoke", "add", "--input-json", "1", "--operation-definition-file", f.missing()},
       "gateway_input_invalid"},
  };
  for (const auto& [words, wanted] : table) EXPECT_EQ(shown(build(words)), wanted) << joined(words);

  // `invoke` and the gateway request it stands for build the same interaction.
  EXPECT_EQ(shown(build({"invoke", "orders.place", "--input-json", R"({"qty":3})"})),
            shown(build({"gateway", "execute", "--surface-kind", "operation", "--surface-key",
                         "orders.place", "--action", "invoke", "--input-json", R"({"qty":3})"})));
  // `--input-stdin` takes the input object from the stdin text.
  EXPECT_EQ(shown(build({"invoke", "add", "--input-stdin"}, R"({"from":"stdin"})")),
            R"(exec write {"identity":{"kind":"current","operation_key":"add"},"input":{"from":"stdin"}})");
}

// `interaction <route>` sends a caller-supplied body as it is. The lane defaults to read, and the
// idempotency key is passed along.
TEST(RawInteractions, TheBodyIsRequiredAndSentAsAnObject) {
  Files f;
  std::string body = f.write("body.json", R"({"operation_key":"x","input":{}})");
  const std::pair<Words, std::string> table[] = {
      {{"interaction", "sql", "--body-json", R"({"sql":"select 1","parameters":[]})"},
       R"(sql read {"parameters":[],"sql":"select 1"})"},
      {{"interaction", "exec", "--lane", "write", "--idempotency-key", "abcd1234", "--body-file", body},
       R"(exec write {"input":{},"operation_key":"x"} key=abcd1234)"},
      {{"interaction", "sql"}, "body_required"},
      {{"interaction", "sql", "--body-json", "[]"}, "body_invalid"},
      {{"interaction", "sql", "--body-json", "{"}, "json_input_invalid"},
  };
  for (const auto& [words, wanted] : table) EXPECT_EQ(shown(build(words)), wanted) << joined(words);
}

// `model read` sends its body to the disclosure route on the read lane. A `--request-timeout-ms`
// within 1000 to 900000 inclusive adds fixed byte, row and statement limits together with that
// timeout.
TEST(ModelRead, TheBudgetIsCheckedBeforeTheBodyAndBecomesCoreLimits) {
  // Every row with a timeout shares these fixed limits; each row closes the string with its own
  // timeout and `}`.
  const std::string limits =
      R"( limits={"max_bytes":8388608,"max_rows":10000,"max_statements":64,"timeout_ms":)";
  const std::pair<Words, std::string> table[] = {
      {{"model", "read", "--body-json", "{}"}, "disclosure read {}"},
      {{"model", "read", "--request-timeout-ms", "120000", "--body-json", R"({"systems":["a"]})"},
       R"(disclosure read {"systems":["a"]})" + limits + "120000}"},
      {{"model", "read", "--request-timeout-ms", "1000", "--body-json", "{}"},
       "disclosure read {}" + limits + "1000}"},
      {{"model", "read", "--request-timeout-ms", "900000", "--body-json", "{}"},
       "disclosure read {}" + limits + "900000}"},
      {{"model", "read", "--request-timeout-ms", "999"}, "request_timeout_invalid"},
      {{"model", "read", "--request-timeout-ms", "900001", "--body-json", "[]"},
       "request_timeout_invalid"},
      {{"model", "read", "--request-timeout-ms=-1"}, "request_timeout_invalid"},
      {{"model", "read"}, "system_model_request_required"},
      {{"model", "read", "--body-json", "[]"}, "system_model_request_invalid"},
  };
  // The 999 and 900001 rows also lack a valid body, so their timeout code shows that the budget is
  // judged first.
  for (const auto& [words, wanted] : table) EXPECT_EQ(shown(build(words)), wanted) << joined(words);

  // The details report both bounds, the requested value even when negative, and the command that
  // asked.
  auto negative = build({"model", "read", "--request-timeout-ms=-1"});
  ASSERT_FALSE(negative);
  EXPECT_EQ(json::write_compact(json::Value(*negative.error().details)),
            R"({"maximum_ms":900000,"minimum_ms":1000,"operation":"branch model read","requested_ms":-1})");
  // A missing body names the three accepted body sources in its `reason` detail.
  auto missing = build({"model", "read"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().detail("reason")->as_string(),
            "provide --body-json, --body-file, or --body-stdin");
}

}  // namespace
}  // namespace velmora::gateway::gateway_test
