/*
 * Helpers keep the plumbing out of the tests. query() prepends the family words and, by default, a
 * session flag. admitted() spells out an expected admission body. sent() folds the recorded
 * requests into the last admission, the last interaction and an interaction count. Files gives
 * each case its own temporary directory, plus an entry count used to prove that no stray file is
 * left. Each case builds a fresh CoreHome and serves only the route it expects, so any other
 * request shows up in unexpected().
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/atomic_file.hpp"
#include "support/core_platform.hpp"
#include "support/temp_dir.hpp"
#include "support/words.hpp"

// Whole `branch query` invocations against the fake platform playing the session, the
// admissions and the branch's Core engine: each sub-command's route, lane and body, the local
// refusals that send nothing, Core's answers passed through, and constraint packs saved to
// new files.
namespace velmora::branch_query_test {
namespace {

using testing::Answer;
using testing::CoreHome;
using testing::joined;
using testing::RecordedRequest;
using testing::Words;

testing::Run query(CoreHome& core, Words words, bool with_session = true) {
  words.insert(words.begin(), {"branch", "query"});
  if (with_session) words.insert(words.begin(), {"--session", "s1"});
  return core.home.run(std::move(words));
}

// For example, admitted("query","read") gives {"channels":["query"],"lane":"read"}.
std::string admitted(std::string_view channel, std::string_view lane) {
  return R"({"channels":[")" + std::string(channel) + R"("],"lane":")" + std::string(lane) + "\"}";
}

struct Sent {
  std::string admission;
  RecordedRequest interaction;
  int interactions = 0;
};

// Keeps the last admission and the last interaction. The count lets tests require exactly one
// interaction even when the last one looks right.
Sent sent(const CoreHome& core) {
  Sent out;
  for (const auto& r : core.platform.requests()) {
    if (r.path == CoreHome::admission_path()) out.admission = r.body;
    if (r.path.starts_with("/v1/interaction/")) {
      out.interaction = r;
      ++out.interactions;
    }
  }
  return out;
}

// Reads in binary mode, so file bytes, newlines included, are compared exactly.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Files {
  test_support::TempDir dir;

  // Writes the bytes, replacing any earlier content, and returns the full path for use as an
  // argument.
  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
  // Counts every entry in the directory, so a temporary file left behind by a save raises the
  // count.
  std::size_t count() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++n;
    return n;
  }
};

struct Case {
  Words words;
  std::string route;
  std::string admission;
  std::string body;
  std::string stdin_text = "";
};

TEST(BranchQuery, EachSubCommandSendsItsBodyOnItsRouteAndLane) {
  Files f;
  const std::string doc = R"({"binding":{"system":"s"},"query":{"from":"o"},"max_result_rows":5})";
  // The same document with its keys sorted, which is how it is expected on the wire.
  const std::string doc_sent = R"({"binding":{"system":"s"},"max_result_rows":5,"query":{"from":"o"}})";
  const std::string file = f.write("doc.json", doc);
  const std::string mutation = R"({"binding":{},"operations":[{"op":"insert"}]})";
  // Start defaults to limit 100, --max-objects becomes the limit, and an empty --system is still
  // sent. Describe and constraints requests go out with their keys sorted. Pack defaults to
  // max_bytes 1048576, keeps its actions in the given order and object text unchanged, and sends
  // empty actions for --query alone.
  const Case cases[] = {
      {{"start"}, "query/describe", admitted("disclosure", "read"), R"({"limit":100})"},
      {{"start", "--object", "A", "--system", "S", "--max-objects", "5"}, "query/describe",
       admitted("disclosure", "read"), R"({"limit":5,"object":"A","system":"S"})"},
      {{"start", "--system", "", "--max-objects", "100"}, "query/describe",
       admitted("disclosure", "read"), R"({"limit":100,"system":""})"},
      {{"describe", "--request-json", R"({"object":"o","limit":3})"}, "query/describe",
       admitted("disclosure", "read"), R"({"limit":3,"object":"o"})"},
      {{"describe", "--request-stdin"}, "query/describe", admitted("disclosure", "read"),
       R"({"system":"x"})", R"({"system": "x"})"},
      {{"run", "--document-json", doc}, "query", admitted("query", "read"), doc_sent},
      {{"run", "--document-file", file}, "query", admitted("query", "read"), doc_sent},
      {{"run", "--document-stdin"}, "query", admitted("query", "read"), doc_sent, doc},
      // Validation and explanation send the same body on the same route.
      {{"validate", "--document-json", doc}, "query/explain", admitted("query", "read"), doc_sent},
      {{"explain", "--document-json", doc}, "query/explain", admitted("query", "read"), doc_sent},
      {{"mutate", "--document-json", mutation}, "mutation", admitted("mutation", "write"),
       mutation},
      // The plan of a mutation is still asked for on the write lane.
      {{"mutate", "--document-json", mutation, "--explain"}, "mutation/explain",
       admitted("mutation", "write"), mutation},
      {{"constraints", "--request-stdin"}, "query/constraints", admitted("disclosure", "read"),
       R"({"actions":["a"],"max_bytes":10,"objects":["o"],"relationships":[]})",
       R"({"objects":["o"],"relationships":[],"actions":["a"],"max_bytes":10})"},
      {{"pack", "--object", "O", "--query"}, "query/constraints", admitted("disclosure", "read"),
       R"({"actions":[],"max_bytes":1048576,"objects":["O"]})"},
      {{"pack", "--object", " O ", "--action", "b", "--action", "a", "--max-schema-bytes", "4096"},
       "query/constraints", admitted("disclosure", "read"),
       R"({"actions":["b","a"],"max_bytes":4096,"objects":[" O "]})"},
  };
  for (const auto& c : cases) {
    CoreHome core;
    core.serve_interaction(c.route, CoreHome::lean_answer());
    core.home.sys.stdin_text = c.stdin_text;
    testing::Run run = query(core, c.words);
    EXPECT_EQ(run.exit_code, 0) << joined(c.words) << run.text;
    EXPECT_EQ(run.text, CoreHome::lean_answer().body + "\n") << joined(c.words);
    Sent s = sent(core);
    EXPECT_EQ(s.admission, c.admission) << joined(c.words);
    EXPECT_EQ(s.interactions, 1) << joined(c.words);
    EXPECT_EQ(s.interaction.path, CoreHome::interaction_path(c.route)) << joined(c.words);
    EXPECT_EQ(s.interaction.compact_body(), c.body) << joined(c.words);
    EXPECT_FALSE(s.interaction.header("idempotency-key")) << joined(c.words);
    EXPECT_TRUE(core.platform.unexpected().empty()) << joined(c.words);
  }
}

TEST(BranchQuery, LocalRefusalsComeBeforeTheSessionAndSendNothing) {
  Files f;
  struct Refusal {
    Words words;
    const char* code;
    int exit_code;
    const char* reason = nullptr;
    std::string stdin_text = "";
  };
  // The reason given for a missing document lists its three sources. The next line gives the same
  // for requests.
  const char* documents = "provide --document-json, --document-file, or --document-stdin";
  const char* requests = "provide --request-json, --request-file, or --request-stdin";
  // Two --object flags for start are refused, and so is a pack with neither --query nor --action.
  // Missing inputs and wrong JSON kinds give exit 2, and input that does not parse or cannot be
  // read gives exit 3.
  const Refusal cases[] = {
      {{"start", "--object", "A", "--object", "B"}, "query_object_limit", 2},
      {{"run"}, "query_document_required", 2, documents},
      {{"validate", "--document-json", "[]"}, "query_document_invalid", 2},
      {{"explain", "--document-json", "{"}, "json_input_invalid", 3},
      {{"run", "--document-stdin"}, "json_input_invalid", 3},
      {{"run", "--document-file", (f.dir / "missing.json").string()}, "json_input_read_failed", 3},
      {{"mutate", "--explain"}, "semantic_mutation_document_required", 2, documents},
      {{"mutate", "--document-json", "1"}, "semantic_mutation_document_invalid", 2},
      {{"describe"}, "semantic_interaction_request_required", 2, requests},
      {{"describe", "--request-json", "\"x\""}, "semantic_interaction_request_invalid", 2},
      {{"constraints"}, "constraints_request_required", 2, requests},
      {{"constraints", "--request-json", "[]"}, "constraints_request_invalid", 2},
      {{"pack", "--object", "O"}, "query_pack_selection_required", 2},
  };
  // Every refusal is checked with and without a session, and no request is made in either case.
  // This shows the local checks run before the session is looked up.
  for (bool with_session : {false, true}) {
    for (const auto& c : cases) {
      CoreHome core;
      core.home.sys.stdin_text = c.stdin_text;
      testing::Run run = query(core, c.words, with_session);
      EXPECT_EQ(run.at({"error", "code"}), c.code) << joined(c.words) << run.text;
      EXPECT_EQ(run.exit_code, c.exit_code) << joined(c.words);
      if (c.reason) { EXPECT_EQ(run.at({"error", "details", "reason"}), c.reason) << joined(c.words); }
      EXPECT_TRUE(core.platform.requests().empty()) << joined(c.words);
    }
  }

  // The source of a document that does not parse is named.
  CoreHome core;
  // details.source tells which input failed to parse: "inline" for --document-json and "stdin" for
  // --document-stdin.
  EXPECT_EQ(query(core, {"run", "--document-json", "{"}).at({"error", "details", "source"}), "inline");
  EXPECT_EQ(query(core, {"run", "--document-stdin"}).at({"error", "details", "source"}), "stdin");
  // Once the document is good, the missing session is what is reported.
  testing::Run no_session = query(core, {"run", "--document-json", "{}"}, false);
  EXPECT_EQ(no_session.at({"error", "code"}), "cli_session_required");
}

TEST(BranchQuery, BareGroupPrintsItsPageWithoutReadingOrSending) {
  CoreHome core;
  // stdin holds text, but the bare group prints its page without reading it or sending anything.
  core.home.sys.stdin_text = "never read";
  testing::Run run = query(core, {});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.text.starts_with("# ")) << run.text.substr(0, 80);
  EXPECT_TRUE(core.platform.requests().empty());
}

TEST(BranchQuery, CoreAnswersArePrintedAsSentWithTheExitOfTheirStatus) {
  struct Printed {
    Answer answer;
    int exit_code;
  };
  // The spacing and a number too large for a 64-bit integer must reach the output byte for byte.
  Answer spaced = CoreHome::lean_answer(R"({ "z" : 1, "a" : [1.0, 10000000000000000000001] })");
  const Printed cases[] = {
      {spaced, 0},
      {Answer::json(403, R"({"error":{"code":"denied","z":1,"a":2}})"), 4},
      {Answer::json(422, R"({"error":{"code":"query_invalid"}})"), 6},
  };
  for (const auto& c : cases) {
    CoreHome core;
    core.serve_interaction("query", c.answer);
    testing::Run run = query(core, {"run", "--document-json", "{}"});
    EXPECT_EQ(run.text, c.answer.body + "\n");
    EXPECT_EQ(run.exit_code, c.exit_code);
    // No meta object is added to Core's answer here.
    EXPECT_EQ(run.find({"meta"}), nullptr);
  }
}

// ----- saved packs -----

struct Saved {
  testing::Run run;
  std::filesystem::path file;
};

TEST(BranchQueryPack, APackIsSavedSortedAndPrettyWithItsReport) {
  struct Pack {
    Words words;
    std::string value;
    std::string file_text;
    std::string fingerprint;
  };
  // The pack's value is written with its keys sorted and two-space indentation, with no trailing
  // newline. The reported fingerprint is the value's fingerprint field as compact JSON text. It is
  // "null" when that field is absent or the value itself is null.
  const Pack cases[] = {
      {{"pack", "--object", "O", "--query"}, R"({"b":1,"a":{"fingerprint":"x"}})",
       "{\n  \"a\": {\n    \"fingerprint\": \"x\"\n  },\n  \"b\": 1\n}", "null"},
      {{"constraints", "--request-json", R"({"objects":["o"]})"},
       R"({"fingerprint":"sha256:ab","rules":[]})",
       "{\n  \"fingerprint\": \"sha256:ab\",\n  \"rules\": []\n}", "sha256:ab"},
      {{"pack", "--object", "O", "--action", "a"}, R"({"fingerprint":{"v":1}})",
       "{\n  \"fingerprint\": {\n    \"v\": 1\n  }\n}", R"({"v":1})"},
      {{"constraints", "--request-json", "{}"}, "null", "null", "null"},
  };
  for (const auto& c : cases) {
    Files f;
    const std::string out = (f.dir / "pack.json").string();
    Words words = c.words;
    words.insert(words.end(), {"--output-file", out});
    CoreHome core;
    core.serve_interaction("query/constraints", CoreHome::lean_answer(c.value));
    testing::Run run = query(core, words);
    ASSERT_EQ(run.exit_code, 0) << joined(words) << run.text;
    EXPECT_EQ(slurp(out), c.file_text) << joined(words);
    // Bytes equals the file length. For example, the "null" case reports 4.
    EXPECT_EQ(run.at({"data", "bytes"}), std::to_string(c.file_text.size()));
    EXPECT_EQ(run.at({"data", "fingerprint"}), c.fingerprint);
    EXPECT_EQ(run.at({"data", "output_file"}), out);
    EXPECT_EQ(run.at({"data", "written"}), "true");
    EXPECT_EQ(run.at({"meta", "http_status"}), "200");
    struct stat st{};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // The saved file gets the mode that atomic_file gives to new files.
    EXPECT_EQ(st.st_mode & 0777, atomic_file::new_file_mode());
    EXPECT_EQ(f.count(), 1u) << "a temporary file was left behind";
  }
}

TEST(BranchQueryPack, AnExistingFileOrAMissingDirectoryIsNeverTouched) {
  Files f;
  const std::string existing = f.write("pack.json", "keep me");
  const std::string empty = f.write("empty.json", "");
  // An existing file, an empty existing file and a path under a missing directory are all refused
  // with exit 3.
  for (const std::string& out :
       {existing, empty, (f.dir / "missing" / "pack.json").string()}) {
    CoreHome core;
    core.serve_interaction("query/constraints", CoreHome::lean_answer(R"({"a":1})"));
    testing::Run run = query(core, {"pack", "--object", "O", "--query", "--output-file", out});
    EXPECT_EQ(run.at({"error", "code"}), "constraint_file_create_failed") << out;
    EXPECT_EQ(run.at({"error", "message"}), "Use a new writable output path");
    EXPECT_EQ(run.exit_code, 3);
    // The request was sent: the path is judged only when there is a pack to save.
    EXPECT_EQ(sent(core).interactions, 1);
  }
  // The existing files keep their contents, and the count of 2 shows no temporary file was added.
  EXPECT_EQ(slurp(existing), "keep me");
  EXPECT_EQ(slurp(empty), "");
  EXPECT_EQ(f.count(), 2u);
}

TEST(BranchQueryPack, NoFileIsWrittenForAnErrorAnswerOrAMissingPack) {
  // A committed answer whose pack is missing.
  Answer no_value = CoreHome::lean_answer("0");
  // Nine characters is the length of "value":0. Replacing them renames the key, so the answer
  // succeeds but carries no pack.
  const auto at = no_value.body.find(R"("value":0)");
  ASSERT_NE(at, std::string::npos);
  no_value.body.replace(at, 9, R"("other":0)");

  {
    Files f;
    const std::string out = (f.dir / "pack.json").string();
    CoreHome core;
    Answer denied = Answer::json(403, R"({"error":{"code":"denied"}})");
    core.serve_interaction("query/constraints", denied);
    testing::Run run = query(core, {"constraints", "--request-json", "{}", "--output-file", out});
    EXPECT_EQ(run.text, denied.body + "\n");
    EXPECT_EQ(run.exit_code, 4);
    // A denied answer is printed as received with exit 4, and no file is created.
    EXPECT_EQ(f.count(), 0u);
  }
  {
    Files f;
    const std::string out = (f.dir / "pack.json").string();
    CoreHome core;
    core.serve_interaction("query/constraints", no_value);
    testing::Run run = query(core, {"pack", "--object", "O", "--query", "--output-file", out});
    EXPECT_EQ(run.at({"error", "code"}), "constraint_response_invalid") << run.text;
    EXPECT_EQ(run.at({"error", "message"}), "Core omitted the constraint pack");
    // A success without a pack gives exit 6, and again no file is created.
    EXPECT_EQ(run.exit_code, 6);
    EXPECT_EQ(f.count(), 0u);
  }
}

// A success that holds no pack to save is named as such, for both commands: the check of the
// answer's form does not hide it. Printed instead of saved, the same answers stay doubtful
// outcomes, and a pack for another target is never saved.
TEST(BranchQueryPack, ASuccessWithoutAPackIsAnInvalidConstraintAnswer) {
  Answer no_value = CoreHome::lean_answer("0");
  no_value.body.replace(no_value.body.find(R"("value":0)"), 9, R"("other":0)");
  Answer not_json = CoreHome::lean_answer("0");
  not_json.body = "<html>gateway</html>";
  Answer not_utf8 = not_json;
  not_utf8.body = "{\"value\":\"\xff\"}";
  Answer array = CoreHome::lean_answer("0");
  array.body = R"([{"value":1}])";
  Answer plain_no_value = Answer::json(200, R"({"rows":[]})");
  Answer other_target = CoreHome::lean_answer(R"({"a":1})");
  // The text "target":[" is eleven characters long, so the offset lands on the first character of
  // the first target. Changing it to "0" points the answer at another target.
  other_target.body.replace(other_target.body.find(R"("target":[")") + 11, 1, "0");
  struct Refused {
    Answer answer;
    std::string code;
    std::string message;
  };
  const Refused cases[] = {
      {no_value, "constraint_response_invalid", "Core omitted the constraint pack"},
      {plain_no_value, "constraint_response_invalid", "Core omitted the constraint pack"},
      {array, "constraint_response_invalid", "Core omitted the constraint pack"},
      {not_json, "constraint_response_invalid", "Core returned invalid JSON"},
      {not_utf8, "constraint_response_invalid", "Core returned invalid JSON"},
      {other_target, "core_outcome_unknown", ""},
  };
  const Words commands[] = {{"pack", "--object", "O", "--query"},
                            {"constraints", "--request-json", "{}"}};
  for (const auto& c : cases) {
    for (const Words& command : commands) {
      SCOPED_TRACE(joined(command) + " <- " + c.answer.body);
      Files f;
      const std::string out = (f.dir / "pack.json").string();
      Words words = command;
      words.insert(words.end(), {"--output-file", out});
      CoreHome core;
      core.serve_interaction("query/constraints", c.answer);
      testing::Run saved = query(core, words);
      EXPECT_EQ(saved.at({"error", "code"}), c.code) << saved.text;
      // An empty message means only the code is checked. That applies to core_outcome_unknown,
      // which has no fixed message.
      if (!c.message.empty()) {
        EXPECT_EQ(saved.at({"error", "message"}), c.message);
        // Each invalid-answer refusal reports status 502 and carries no details.
        EXPECT_EQ(saved.at({"error", "status"}), "502");
        EXPECT_EQ(saved.find({"error", "details"}), nullptr);
      }
      EXPECT_EQ(saved.exit_code, 6);
      EXPECT_EQ(f.count(), 0u);
      // The request was still sent exactly once before the answer was judged.
      EXPECT_EQ(sent(core).interactions, 1);

      // The same answer without --output-file is not reported as an invalid constraint answer, but
      // still ends with exit 6.
      CoreHome printing;
      printing.serve_interaction("query/constraints", c.answer);
      testing::Run printed = query(printing, command);
      EXPECT_NE(printed.at({"error", "code"}), "constraint_response_invalid") << printed.text;
      EXPECT_EQ(printed.exit_code, 6);
    }
  }
}

TEST(BranchQueryPack, WithoutAnOutputFileThePackIsPrintedAsReceived) {
  CoreHome core;
  Answer answer = CoreHome::lean_answer(R"({"b": 1, "a": 2})");
  core.serve_interaction("query/constraints", answer);
  testing::Run run = query(core, {"pack", "--object", "O", "--query"});
  // With no output file, the pack is printed exactly as received, keys unsorted and spacing kept.
  EXPECT_EQ(run.text, answer.body + "\n");
  EXPECT_EQ(run.exit_code, 0);
}

}  // namespace
}  // namespace velmora::branch_query_test
