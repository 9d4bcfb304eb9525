/*
 * Drives the velmora command line's "branch auth connect" subcommands against a fake platform and
 * checks both the requests it sent and the journal directory it left behind. The fixture stores a
 * credential, maps each "METHOD path" to an answer that can be replaced, and wraps the prepare,
 * plan, apply, status and revise invocations. Tests compare recorded requests with journal files
 * read back as raw bytes or parsed JSON. A whole-directory snapshot shows that a refused or failed
 * step changed nothing. Each test starts from the session, core, applications and contract answers
 * set in SetUp, then overrides routes with serve as the platform's state is meant to change.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <map>
#include <sstream>

#include "branch/auth/connect/auth_connect_journal.hpp"
#include "support/child_process.hpp"
#include "support/fake_platform.hpp"
#include "support/invocation.hpp"
#include "support/session_home.hpp"
#include "support/words.hpp"

// The connect workflow end to end: prepare writes a journal, plan/apply/status resume from the
// files present, revise writes a successor; every request body is saved before it is sent and
// every answer after it arrived, and the platform is only ever asked what the journal allows.
namespace velmora::branch_auth_connect_test {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::FakePlatform;
using testing::Home;
using testing::joined;
using testing::kSessionPath;
using testing::RecordedRequest;
using Words = std::vector<std::string>;

// The target that setup.json and client.ts are expected to hold (org acme, project p1, instance
// i1, branch main) repeats the segments of this path.
constexpr const char* kBranch = "/api/orgs/acme/projects/p1/instances/i1/branches/main";
// Bundle verify and publish go under the project's core path, not under the branch.
constexpr const char* kOwner = "/api/orgs/acme/projects/p1/core";
constexpr const char* kProjectId = "0190a0b0-0000-7000-8000-0000000000f1";
// The fingerprint of the only system in the core answer; plan sends it back in the
// x-velmora-readable-releases header as a one-element JSON array.
const std::string kRelease = "sha256:" + std::string(64, 'a');

std::string core_answer(const std::string& identity = R"({"generation":1,"id":"br-1"})") {
  return R"({"data":{"head":{"identity":)" + identity + R"(,"revision":7},"snapshot":{"composition":{"systems":{)"
         R"("81820337-088d-5296-bcc8-f23c79746e5c":{"fingerprint":")" + kRelease + R"("}}}}}})";
}

// The smallest intent that prepare accepts. Tests vary it by inserting a field right after the
// opening brace, at index 1, so the added field comes first.
const char* kIntent = R"({"application":"shop-web","kind":"browser","origin":"https://shop.example",
    "entry":"shopper","access":{"entries":[{"key":"shopper","lane":"read"}]},
    "credential_policy":{"email_verification":"optional"}})";

// Opens the file in binary mode so comparisons with stored journal bytes and request bodies are
// exact. For a file that cannot be opened the result is an empty string, not an exception.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Dereferences the parse result without checking it, so it is used only on files the test expects
// to hold valid JSON.
json::Value file_json(const fs::path& path) { return *json::parse(contents(path)); }

// Every file of a directory with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = contents(e.path());
  return out;
}

// Each test gets its own fake platform and temporary home. The journal path is only a name;
// prepare creates the directory, the fixture does not.
class ConnectWorkflow : public ::testing::Test {
 protected:
  FakePlatform platform;
  Home home;
  // Declared after home because its initializer reads home.dir, and members are initialized in
  // declaration order.
  fs::path journal = home.dir / "journal";
  // The answer each route gives now; a test changes it as the platform's state moves on.
  std::map<std::string, Answer> answers;

  void serve(const std::string& method, const std::string& path, Answer answer) {
    const std::string key = method + " " + path;
    bool known = answers.count(key) > 0;
    answers[key] = std::move(answer);
    if (!known) platform.on(method, path, [this, key](const RecordedRequest&) { return answers.at(key); });
  }

  void SetUp() override {
    home.store_credential("prod", platform.base_url(), "tok-secret");
    // Session lookups go to kSessionPath; sent() drops them, so the order checks cover only the
    // connect command's own calls.
    serve("GET", kSessionPath, Answer::json(200, testing::session_answer({.project_id = kProjectId})));
    serve("GET", std::string(kBranch) + "/core", Answer::json(200, core_answer()));
    serve("GET", std::string(kBranch) + "/auth/applications", Answer::json(200, R"({"data":{"items":[]}})"));
    serve("GET", std::string(kBranch) + "/auth/contract",
                Answer::json(200, R"({"data":{"branch_auth_contract":{"sdk":{"core_origin":"https://core.example"}}}})"));
  }

  // Adds --session s1 by default. with_session false lets a test check the refusals that come
  // before any session lookup.
  testing::Run connect(Words words, bool with_session = true) {
    Words line = with_session ? Words{"--session", "s1", "branch", "auth", "connect"}
                              : Words{"branch", "auth", "connect"};
    line.insert(line.end(), words.begin(), words.end());
    return home.run(line);
  }

  testing::Run prepare(const fs::path& dir, const std::string& intent = kIntent) {
    return connect({"prepare", "--directory", dir.string(), "--body-json", intent});
  }

  // The publish body is later expected to echo this verify answer: attempt_id att-1,
  // expected_source sha256:src and expected_bundle sha256:bun.
  void serve_bundle_stages() {
    serve("POST", std::string(kOwner) + "/bundles/verify",
                Answer::json(200, R"({"data":{"receipt":{"attempt_id":"att-1"},"bundle":{"source_fingerprint":"sha256:src","fingerprint":"sha256:bun"}}})"));
    serve("POST", std::string(kOwner) + "/bundles/publish",
                Answer::json(200, R"({"data":{"bundle":{"fingerprint":"sha256:pub"}}})"));
  }

  // The default plan has fingerprint sha256:plan-1 and requires the acknowledgement "drop", which
  // apply must send back. Tests pass a plan still in state "planning" to check the resume path.
  void serve_plan_stages(Answer plan = Answer::json(
                             200, R"({"data":{"plan":{"fingerprint":"sha256:plan-1","required_acknowledgements":["drop"]}}})")) {
    serve_bundle_stages();
    serve("POST", std::string(kBranch) + "/core/plan", std::move(plan));
  }

  // Uses the operation_id that prepare minted in setup.json, so it works only after a successful
  // prepare; the apply and status routes sit under this path.
  std::string operation_path() {
    return std::string(kBranch) + "/core/operations/" + file_json(journal / "setup.json").find("operation_id")->as_string();
  }

  // "METHOD path" of every request after the session lookups.
  std::vector<std::string> sent() {
    // Keeps the order in which requests were recorded, so equality checks also check their
    // sequence.
    std::vector<std::string> out;
    for (const auto& r : platform.requests())
      if (r.path != kSessionPath) out.push_back(r.method + " " + r.path);
    return out;
  }

  std::vector<RecordedRequest> sent_to(const std::string& path) {
    // Matches the path exactly and ignores the method.
    std::vector<RecordedRequest> out;
    for (auto& r : platform.requests())
      if (r.path == path) out.push_back(std::move(r));
    return out;
  }
};

TEST_F(ConnectWorkflow, PrepareWritesAJournalAndNothingRemote) {
  testing::Run run = prepare(journal);
  ASSERT_EQ(run.exit_code, 0) << run.text;
  EXPECT_EQ(run.at({"data", "data", "directory"}), journal.string());
  EXPECT_EQ(run.at({"data", "data", "remote_writes"}), "false");
  EXPECT_EQ(run.at({"data", "data", "reused_application"}), "false");
  EXPECT_EQ(run.at({"data", "data", "principal"}), "null");
  EXPECT_EQ(run.at({"data", "data", "sdk", "coreOrigin"}), "https://core.example");
  // Three reads in this order and no POST, which matches remote_writes false.
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET " + std::string(kBranch) + "/core",
                                              "GET " + std::string(kBranch) + "/auth/applications",
                                              "GET " + std::string(kBranch) + "/auth/contract"}));

  auto files = snapshot(journal);
  for (const char* name : {".lock", "setup.json", "intent.json", "bundle.json", "source.package.json",
                           "inspected-composition.json", "client.ts"})
    EXPECT_TRUE(files.count(name)) << name;
  EXPECT_EQ(files.size(), 7u);
  json::Value setup = file_json(journal / "setup.json");
  EXPECT_EQ(setup.find("schema")->as_string(), "velmora.connect-app.v1");
  EXPECT_EQ(setup.find("endpoint")->as_string(), platform.base_url());
  EXPECT_EQ(json::write_compact(*setup.find("target")), R"({"branch":"main","instance":"i1","org":"acme","project":"p1"})");
  EXPECT_EQ(json::write_compact(*setup.find("expected_identity")), R"({"generation":1,"id":"br-1"})");
  // source.package.json holds bundle.json's exact bytes as a string, so the package sent to verify
  // matches the file on disk.
  EXPECT_EQ(file_json(journal / "source.package.json").find("files")->find("bundle.json")->as_string(),
            files["bundle.json"]);
  EXPECT_EQ(file_json(journal / "bundle.json").find("owner")->as_string(), std::string("project:") + kProjectId);
  EXPECT_NE(files["client.ts"].find("coreOrigin: \"https://core.example\","), std::string::npos);

  // A second prepare into the same directory writes nothing and says why.
  testing::Run again = prepare(journal);
  EXPECT_EQ(again.at({"error", "message"}),
            "Choose a new setup directory under an existing parent; retain old journals for recovery.");
  EXPECT_EQ(again.at({"error", "details", "reason"}), "File exists (os error 17)");
  EXPECT_EQ(snapshot(journal), files);
  // Two prepares mint different identities.
  ASSERT_EQ(prepare(home.dir / "second").exit_code, 0);
  json::Value other = file_json(home.dir / "second" / "setup.json");
  // Each of these four values is minted anew by every prepare, so two journals never share them.
  for (const char* id : {"operation_id", "composition_owner", "bundle_application", "publication_key"})
    EXPECT_NE(*other.find(id), *setup.find(id)) << id;
}

// True when every object in the pretty JSON text has its keys in byte order: the text is what
// writing its own generic reading gives.
bool keys_in_byte_order(const std::string& text) {
  // Round-trips the text through json::parse and write_pretty. Any difference from the file,
  // whether in key order, spacing or a trailing newline, makes this false, as does text that does
  // not parse.
  auto parsed = json::parse(text);
  return parsed && json::write_pretty(*parsed) == text;
}

TEST_F(ConnectWorkflow, EveryObjectOfTheJournalHasItsKeysInByteOrder) {
  testing::Run run = prepare(journal);
  ASSERT_EQ(run.exit_code, 0) << run.text;
  const std::string target = R"({"branch":"main","instance":"i1","org":"acme","project":"p1"})";
  // The command's printed output carries the target with its keys already sorted.
  EXPECT_NE(run.text.find(R"("target":)" + target), std::string::npos) << run.text;
  for (const char* name : {"setup.json", "intent.json", "bundle.json", "source.package.json", "inspected-composition.json"})
    EXPECT_TRUE(keys_in_byte_order(contents(journal / name))) << name << "\n" << contents(journal / name);
  // client.ts embeds the same sorted target object on its own line.
  EXPECT_NE(contents(journal / "client.ts").find("\n  target: " + target + ",\n"), std::string::npos)
      << contents(journal / "client.ts");

  // A journal written with the target's keys in declared order is still planned.
  std::string setup = contents(journal / "setup.json");
  const std::string sorted = "\"target\": {\n    \"branch\": \"main\",\n    \"instance\": \"i1\",\n"
                             "    \"org\": \"acme\",\n    \"project\": \"p1\"\n  }";
  // The same target with keys in the order org, project, instance, branch. plan still succeeds, so
  // the target is not matched by its byte layout.
  const std::string declared = "\"target\": {\n    \"org\": \"acme\",\n    \"project\": \"p1\",\n"
                               "    \"instance\": \"i1\",\n    \"branch\": \"main\"\n  }";
  ASSERT_NE(setup.find(sorted), std::string::npos) << setup;
  setup.replace(setup.find(sorted), sorted.size(), declared);
  fs::remove(journal / "setup.json");
  std::ofstream(journal / "setup.json", std::ios::binary) << setup;
  serve_plan_stages();
  testing::Run planned = connect({"plan", "--directory", journal.string()});
  EXPECT_EQ(planned.exit_code, 0) << planned.text;
}

TEST_F(ConnectWorkflow, APrepareCutShortLeavesNoJournalAndTheNextOneTakesTheDirectory) {
  // What runs that died while writing left beside the journal: a staging directory whose lock
  // nobody holds. A live run's staging directory is locked; a user's directory has another name.
  const fs::path dead = home.dir / ".velmora-connect-0190a0b0-0000-7000-8000-000000000001.staging";
  const fs::path live = home.dir / ".velmora-connect-0190a0b0-0000-7000-8000-000000000002.staging";
  const fs::path users = home.dir / "velmora-connect-mine.staging";
  // Each directory gets an empty .lock and a setup.json cut off after "{", so it looks like a
  // half-written journal.
  for (const fs::path& dir : {dead, live, users}) {
    fs::create_directory(dir);
    std::ofstream(dir / ".lock");
    std::ofstream(dir / "setup.json") << "{";
  }
  // held keeps live's lock for the rest of the test, so prepare finds that staging directory
  // locked.
  auto held = auth_connect_journal::lock(live);
  ASSERT_TRUE(held);

  testing::Run run = prepare(journal);
  ASSERT_EQ(run.exit_code, 0) << run.text;
  EXPECT_EQ(snapshot(journal).size(), 7u);
  // Only the unlocked staging directory is removed. The locked one and the user's directory, which
  // lacks the leading dot, keep their files.
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live / "setup.json"));
  EXPECT_TRUE(fs::exists(users / "setup.json"));
  // After prepare, live is the only ".velmora-connect-" entry left in home, so prepare left no
  // staging directory of its own.
  for (const auto& e : fs::directory_iterator(home.dir.path()))
    EXPECT_TRUE(e.path() == live || !e.path().filename().string().starts_with(".velmora-connect-")) << e.path();
}

TEST_F(ConnectWorkflow, APrepareKilledOrOutOfSpaceWhileWritingLeavesNoJournal) {
  // A Core answer too large for the child's file-size limit: the journal's fifth file, the
  // inspected composition, is the write that is cut short.
  std::string padding = R"("padding":")";
  padding.append(256 * 1024, 'x');
  padding += R"(",)";
  std::string large = core_answer();
  // Inserted right after `{"data":{`, so the padding becomes the first key of data and the body
  // stays valid JSON ending in ",".
  large.insert(std::string_view(R"({"data":{)").size(), padding);
  // The two passes differ only in file_size_limit_kills. The first pass expects the child to end
  // on SIGXFSZ; the second expects exit code 3 with code auth_connect_journal_io printed as JSON.
  for (bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "killed" : "out of space");
    serve("GET", std::string(kBranch) + "/core", Answer::json(200, large));
    testing::ChildOptions options;
    // The child runs outside home.run, so the state directory, HOME and the no-browser setting are
    // passed to it explicitly.
    options.env = {{"VELMORA_CLI_STATE_DIR", home.state_dir().string()},
                   {"HOME", (home.dir / "home").string()},
                   {"VELMORA_CLI_NO_BROWSER", "1"}};
    options.args = {"--session", "s1", "branch", "auth", "connect", "prepare", "--directory", journal.string(),
                    "--body-json", kIntent};
    options.file_size_limit = 64 * 1024;
    options.file_size_limit_kills = killed;
    testing::ChildResult cut = testing::run_velmora(options);
    if (killed) {
      EXPECT_EQ(cut.term_signal, SIGXFSZ) << cut.stdout_text;
    } else {
      EXPECT_EQ(cut.exit_code, 3);
      auto printed = json::parse(cut.stdout_text);
      ASSERT_TRUE(printed) << cut.stdout_text;
      EXPECT_EQ(json::pointer(*printed, "/error/code")->as_string(), "auth_connect_journal_io");
    }
    // In both cases the target directory never appears, so the partial files were written
    // somewhere else.
    EXPECT_FALSE(fs::exists(journal));

    // The next prepare into the same directory makes the whole journal, and nothing of the
    // cut run stays beside it.
    serve("GET", std::string(kBranch) + "/core", Answer::json(200, core_answer()));
    testing::Run again = prepare(journal);
    ASSERT_EQ(again.exit_code, 0) << again.text;
    EXPECT_EQ(snapshot(journal).size(), 7u);
    for (const auto& e : fs::directory_iterator(home.dir.path()))
      EXPECT_FALSE(e.path().filename().string().starts_with(".velmora-connect-")) << e.path();
    // Clears the directory so the next pass prepares into a path that does not exist yet.
    fs::remove_all(journal);
  }
}

TEST_F(ConnectWorkflow, PrepareRefusesBeforeWritingAnything) {
  std::string signup = kIntent;
  signup.insert(1, R"("signup_enabled":true,)");
  // "Prepare starts with enrollment disabled." is exactly 40 characters; only that first sentence
  // of a longer message is pinned.
  EXPECT_EQ(prepare(journal, signup).at({"error", "message"}).substr(0, 40), "Prepare starts with enrollment disabled.");
  EXPECT_EQ(connect({"prepare", "--directory", journal.string(), "--body-json", kIntent}, false).at({"error", "message"}),
            "Pass an explicit task --session.");
  // Both refusals above come before any request, including the session lookup.
  EXPECT_TRUE(platform.requests().empty());
  testing::Run bad = prepare(journal, R"({"application":"shop-web"})");
  EXPECT_EQ(bad.at({"error", "message"}), "Invalid connect intent; see help connect-app.");
  // The reason is the intent parser's own text, naming the first missing field.
  EXPECT_EQ(bad.at({"error", "details", "reason"}), "missing field `kind`");
  EXPECT_EQ(bad.exit_code, 3);

  // A 404 while prepare reads gives exit 6, code auth_connect_remote_failed, the platform's body
  // under details.response, and no journal directory.
  serve("GET", std::string(kBranch) + "/auth/applications", Answer::json(404, R"({"error":{"code":"not_found"}})"));
  testing::Run remote = prepare(journal);
  EXPECT_EQ(remote.at({"error", "code"}), "auth_connect_remote_failed");
  EXPECT_EQ(remote.at({"error", "details", "response", "error", "code"}), "not_found");
  EXPECT_EQ(remote.exit_code, 6);
  EXPECT_FALSE(fs::exists(journal));
  // Restores the applications answer so the next failure comes only from the missing parent.
  serve("GET", std::string(kBranch) + "/auth/applications", Answer::json(200, R"({"data":{"items":[]}})"));
  EXPECT_EQ(prepare(home.dir / "no" / "parent").at({"error", "details", "reason"}),
            "No such file or directory (os error 2)");
}

TEST_F(ConnectWorkflow, PlanApplyAndStatusResumeFromTheFilesPresent) {
  ASSERT_EQ(prepare(journal).exit_code, 0);
  serve_plan_stages();
  // Clears the prepare requests so sent() shows only what plan does.
  platform.clear_requests();
  testing::Run planned = connect({"plan", "--directory", journal.string()});
  ASSERT_EQ(planned.exit_code, 0) << planned.text;
  EXPECT_EQ(planned.at({"data", "data", "planning", "data", "plan", "fingerprint"}), "sha256:plan-1");
  const std::string b = kBranch, o = kOwner;
  // The core is read twice, once before verify and again right before asking for the plan.
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET " + b + "/core", "POST " + o + "/bundles/verify",
                                              "POST " + o + "/bundles/publish", "GET " + b + "/core",
                                              "POST " + b + "/core/plan"}));
  auto verify = sent_to(o + "/bundles/verify");
  EXPECT_EQ(verify[0].header("x-velmora-readable-releases"), "[\"" + kRelease + "\"]");
  // The verify body is source.package.json itself, compared in compact form.
  EXPECT_EQ(verify[0].compact_body(), json::write_compact(file_json(journal / "source.package.json")));
  json::Value setup = file_json(journal / "setup.json");
  EXPECT_EQ(sent_to(o + "/bundles/publish")[0].compact_body(),
            R"({"attempt_id":"att-1","expected_bundle":"sha256:bun","expected_source":"sha256:src","idempotency_key":")" +
                setup.find("publication_key")->as_string() + "\"}");
  json::Value plan_request = file_json(journal / "plan-request.json");
  // The plan request body equals plan-request.json, and its operation_id is the one minted by
  // prepare.
  EXPECT_EQ(sent_to(b + "/core/plan")[0].compact_body(), json::write_compact(plan_request));
  EXPECT_EQ(*plan_request.find("operation_id"), *setup.find("operation_id"));
  EXPECT_EQ(json::write_compact(*plan_request.find("expected_head")),
            R"({"identity":{"generation":1,"id":"br-1"},"revision":7})");
  for (const char* name : {"verification.json", "publication-request.json", "publication.json", "plan.json"})
    EXPECT_TRUE(fs::exists(journal / name)) << name;

  // Planned: a re-run only matches the journal and prints the saved plan.
  platform.clear_requests();
  // With plan.json present, a re-run only reads the core to match the journal and prints the saved
  // plan, with no next step.
  testing::Run again = connect({"plan", "--directory", journal.string()});
  EXPECT_EQ(again.at({"data", "data", "plan", "fingerprint"}), "sha256:plan-1");
  EXPECT_EQ(again.at({"data", "next"}), "<absent>");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET " + b + "/core"}));

  // Apply only the exact fingerprint; nothing is written before it matches.
  testing::Run wrong = connect({"apply", "--directory", journal.string(), "--confirm", "SHA256:PLAN-1"});
  EXPECT_EQ(wrong.at({"error", "message"}), "--confirm must equal the exact reviewed plan fingerprint.");
  EXPECT_FALSE(fs::exists(journal / "apply-request.json"));
  // The first apply gets 202 and the second gets 200. Both applies send byte-identical bodies, and
  // apply-response.json keeps the first answer.
  platform.on_sequence("POST", operation_path() + "/apply",
                       {Answer::json(202, R"({"data":{"first":true}})"), Answer::json(200, R"({"data":{"second":true}})")});
  testing::Run applied = connect({"apply", "--directory", journal.string(), "--confirm", "sha256:plan-1"});
  ASSERT_EQ(applied.exit_code, 0) << applied.text;
  EXPECT_EQ(applied.at({"data", "data", "result", "data", "first"}), "true");
  // A second apply with the same confirmation still exits 0.
  EXPECT_EQ(connect({"apply", "--directory", journal.string(), "--confirm", "sha256:plan-1"}).exit_code, 0);
  auto applies = sent_to(operation_path() + "/apply");
  ASSERT_EQ(applies.size(), 2u);
  EXPECT_EQ(applies[0].body, applies[1].body);
  EXPECT_EQ(applies[0].compact_body(), R"({"acknowledgements":["drop"],"expected_plan":"sha256:plan-1"})");
  EXPECT_EQ(json::write_compact(file_json(journal / "apply-response.json")), R"({"data":{"first":true}})");

  // status reads the operation and the applications, and reports login qualification as
  // not_tested.
  serve("GET", operation_path(), Answer::json(200, R"({"data":{"operation":{"status":"completed"}}})"));
  testing::Run status = connect({"status", "--directory", journal.string()});
  ASSERT_EQ(status.exit_code, 0) << status.text;
  EXPECT_EQ(status.at({"data", "data", "operation", "data", "operation", "status"}), "completed");
  EXPECT_EQ(status.at({"data", "data", "applications", "data", "items"}), "[]");
  EXPECT_EQ(status.at({"data", "data", "qualification", "login"}), "not_tested");
  EXPECT_EQ(status.at({"data", "data", "sdk", "application"}), "shop-web");
}

TEST_F(ConnectWorkflow, AnUnfinishedPlanIsAskedAgainWithTheSameRequest) {
  ASSERT_EQ(prepare(journal).exit_code, 0);
  // This plan answer is still planning and has no fingerprint. publish returns 409, so the first
  // run stops after verification and saves the publication request but not publication.json.
  serve_plan_stages(Answer::json(200, R"({"data":{"plan":{"state":"planning"}}})"));
  serve("POST", std::string(kOwner) + "/bundles/publish", Answer::json(409, R"({"error":{"code":"busy"}})"));
  testing::Run busy = connect({"plan", "--directory", journal.string()});
  EXPECT_EQ(busy.at({"error", "code"}), "auth_connect_remote_failed");
  EXPECT_EQ(busy.exit_code, 6);
  EXPECT_TRUE(fs::exists(journal / "verification.json"));
  EXPECT_TRUE(fs::exists(journal / "publication-request.json"));
  EXPECT_FALSE(fs::exists(journal / "publication.json"));

  // Serves publish with 200 again; verify keeps its answer but must not be called.
  serve_plan_stages(Answer::json(200, R"({"data":{"plan":{"state":"planning"}}})"));
  platform.clear_requests();
  testing::Run planning = connect({"plan", "--directory", journal.string()});
  ASSERT_EQ(planning.exit_code, 0) << planning.text;
  // verification.json already exists, so verify is skipped on resume.
  EXPECT_TRUE(sent_to(std::string(kOwner) + "/bundles/verify").empty());  // verified once only
  EXPECT_FALSE(fs::exists(journal / "plan.json"));
  // A fingerprint that is no usable text is refused and leaves the journal re-plannable.
  serve("POST", std::string(kBranch) + "/core/plan", Answer::json(200, R"({"data":{"plan":{"fingerprint":""}}})"));
  EXPECT_EQ(connect({"plan", "--directory", journal.string()}).at({"error", "status"}), "502");
  EXPECT_FALSE(fs::exists(journal / "plan.json"));
  auto plans = sent_to(std::string(kBranch) + "/core/plan");
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0].body, plans[1].body);
  // Without plan.json, apply fails as a journal error whatever --confirm holds.
  EXPECT_EQ(connect({"apply", "--directory", journal.string(), "--confirm", "x"}).at({"error", "code"}),
            "auth_connect_journal_io");
}

TEST_F(ConnectWorkflow, AReRunThatWouldSendAnotherRequestIsRefused) {
  ASSERT_EQ(prepare(journal).exit_code, 0);
  serve_bundle_stages();  // the publication fails: no plan is asked for
  serve("POST", std::string(kOwner) + "/bundles/publish", Answer::json(503, R"({"error":{"code":"later"}})"));
  EXPECT_EQ(connect({"plan", "--directory", journal.string()}).exit_code, 6);
  // Taken before the setup is changed, to show later that publication-request.json kept its bytes.
  auto saved = snapshot(journal);
  // The setup is changed behind the journal's back: the rebuilt publication request differs.
  json::Value setup = file_json(journal / "setup.json");
  // A new publication_key makes the rebuilt publication request differ from the saved one.
  setup.set("publication_key", "0190a0b0-0000-7000-8000-00000000beef");
  fs::remove(journal / "setup.json");
  std::ofstream(journal / "setup.json") << json::write_pretty(setup);
  platform.clear_requests();
  testing::Run refused = connect({"plan", "--directory", journal.string()});
  EXPECT_EQ(refused.at({"error", "message"}),
            "An existing journal artifact differs; refusing to overwrite retained evidence.");
  // The refusal comes before publish is sent again.
  EXPECT_TRUE(sent_to(std::string(kOwner) + "/bundles/publish").empty());
  EXPECT_EQ(contents(journal / "publication-request.json"), saved["publication-request.json"]);
}

TEST_F(ConnectWorkflow, AJournalIsResumedOnlyWhereItWasMade) {
  // Without a directory, plan refuses before a session is even required.
  EXPECT_EQ(connect({"plan", "--directory", journal.string()}, false).at({"error", "message"}),
            "Setup directory does not exist; run connect prepare first.");
  ASSERT_EQ(prepare(journal).exit_code, 0);
  {
    // The lock is held only inside this block, so the status call inside is refused while later
    // calls can proceed.
    auto held = auth_connect_journal::lock(journal);
    ASSERT_TRUE(held);
    EXPECT_EQ(connect({"status", "--directory", journal.string()}).at({"error", "message"}),
              "Another connect command owns this setup directory; wait for it to finish.");
  }
  // Same id, but a higher generation counts as a changed branch identity.
  serve("GET", std::string(kBranch) + "/core", Answer::json(200, core_answer(R"({"generation":2,"id":"br-1"})")));
  EXPECT_EQ(connect({"plan", "--directory", journal.string()}).at({"error", "message"}),
            "Branch identity changed. Do not resume this journal against a restored/recreated branch.");

  // Evidence edited by hand is never used.
  serve("GET", std::string(kBranch) + "/core", Answer::json(200, core_answer()));
  // The hand-written bundle no longer matches the bytes embedded in source.package.json.
  fs::remove(journal / "bundle.json");
  std::ofstream(journal / "bundle.json") << "{}";
  EXPECT_EQ(connect({"plan", "--directory", journal.string()}).at({"error", "message"}),
            "Saved source and bundle differ. Restore the reviewed artifacts; do not silently change a pending intent.");
  // A journal cut short while it was created is refused clearly, never half-used.
  fs::remove(journal / "source.package.json");
  EXPECT_EQ(connect({"plan", "--directory", journal.string()}).at({"error", "code"}), "auth_connect_journal_io");

  // Another endpoint is refused before any connect request (and becomes the profile's).
  platform.clear_requests();
  // The only change is a trailing "/" on the base URL, and that alone is refused.
  testing::Run elsewhere = home.run({"--base-url", platform.base_url() + "/", "--session", "s1", "branch", "auth",
                                     "connect", "status", "--directory", journal.string()});
  EXPECT_EQ(elsewhere.at({"error", "message"}),
            "Connect journal belongs to a different endpoint or selected target; use its original explicit session.");
  // No connect request is sent; session lookups are excluded by sent().
  EXPECT_EQ(sent(), std::vector<std::string>{});

}

TEST_F(ConnectWorkflow, ReviseWritesASuccessorAndLeavesThePredecessorAlone) {
  ASSERT_EQ(prepare(journal).exit_code, 0);
  serve_plan_stages();
  ASSERT_EQ(connect({"plan", "--directory", journal.string()}).exit_code, 0);
  serve("GET", operation_path(), Answer::json(200, R"({"data":{"operation":{"status":"running"}}})"));
  auto before = snapshot(journal);
  fs::path next = home.dir / "next";
  auto revise = [&](const std::string& version, const std::string& intent = kIntent) {
    return connect({"revise", "--directory", journal.string(), "--next-directory", next.string(), "--version",
                    version, "--body-json", intent});
  };
  // A version equal to the prepared one is refused, a two-part version gets its own message, and a
  // valid version waits on the running operation.
  EXPECT_EQ(revise("1.0.0").at({"error", "message"}), "Use a newer stable three-part bundle version for a revised intent.");
  EXPECT_EQ(revise("1.0").at({"error", "message"}), "Use a stable three-part numeric version, for example 1.0.1.");
  EXPECT_EQ(revise("1.0.1").at({"error", "message"}),
            "Finish or reconcile the original composition operation before preparing its successor.");
  EXPECT_FALSE(fs::exists(next));

  serve("GET", operation_path(), Answer::json(200, R"({"data":{"operation":{"status":"completed"}}})"));
  const std::string installed = R"({"data":{"items":[{"application":{"application_key":"shop-web","signup_enabled":false,
      "delivery_binding":{"kind":"smtp"},"credential_policy":{"email_verification":"optional"}}}]}})";
  serve("GET", std::string(kBranch) + "/auth/applications", Answer::json(200, installed));
  testing::Run revised = revise("1.0.10");
  ASSERT_EQ(revised.exit_code, 0) << revised.text;
  EXPECT_EQ(revised.at({"data", "data", "directory"}), next.string());
  // Revise leaves every byte of the predecessor journal unchanged.
  EXPECT_EQ(snapshot(journal), before);

  json::Value old_setup = file_json(journal / "setup.json"), new_setup = file_json(next / "setup.json");
  // A new operation and publication key, linked back through predecessor_operation_id; owner,
  // application, identity, target and endpoint are kept.
  EXPECT_NE(*new_setup.find("operation_id"), *old_setup.find("operation_id"));
  EXPECT_NE(*new_setup.find("publication_key"), *old_setup.find("publication_key"));
  EXPECT_EQ(*new_setup.find("predecessor_operation_id"), *old_setup.find("operation_id"));
  for (const char* kept : {"composition_owner", "bundle_application", "expected_identity", "target", "endpoint"})
    EXPECT_EQ(*new_setup.find(kept), *old_setup.find(kept)) << kept;
  json::Value old_bundle = file_json(journal / "bundle.json"), new_bundle = file_json(next / "bundle.json");
  const std::string values = "/bundle/datasets/website/records/application/values";
  // The bundle and record ids stay the same across revisions; only the version changes.
  for (const std::string& pointer :
       std::vector<std::string>{"/bundle/id", values + "/id", "/bundle/datasets/website/records/origin/values/id",
                                "/bundle/datasets/website/records/origin/values/application_id"})
    EXPECT_EQ(*json::pointer(new_bundle, pointer), *json::pointer(old_bundle, pointer)) << pointer;
  EXPECT_EQ(json::pointer(new_bundle, "/bundle/version")->as_string(), "1.0.10");
  json::Value intent = file_json(next / "intent.json");
  EXPECT_EQ(json::write_compact(*intent.find("delivery_binding")), R"({"kind":"smtp"})");
  EXPECT_EQ(*intent.find("signup_enabled"), json::Value(false));
  EXPECT_EQ(file_json(next / "source.package.json").find("files")->find("bundle.json")->as_string(),
            contents(next / "bundle.json"));
  for (const char* name : {"setup.json", "intent.json", "bundle.json", "source.package.json", "inspected-composition.json"})
    EXPECT_TRUE(keys_in_byte_order(contents(next / name))) << name;
  // With signup still off, revise never calls the Auth doctor.
  EXPECT_TRUE(sent_to(std::string(kBranch) + "/auth/applications/shop-web/doctor").empty());

  // Switching signup on asks the Auth doctor first.
  std::string signup = kIntent;
  signup.insert(1, R"("signup_enabled":true,)");
  // The doctor answers with exit class invalid_policy instead of reporting readiness.
  serve("POST", std::string(kBranch) + "/auth/applications/shop-web/doctor",
              Answer::json(200, R"({"data":{"branch_auth_doctor":{"exit":{"class":"invalid_policy"}}}})"));
  fs::path third = home.dir / "third";
  // Revising the successor in turn needs its own operation, by its new id, to be completed.
  serve("GET", std::string(kBranch) + "/core/operations/" + new_setup.find("operation_id")->as_string(),
        Answer::json(200, R"({"data":{"operation":{"status":"completed"}}})"));
  testing::Run refused = connect({"revise", "--directory", next.string(), "--next-directory", third.string(),
                                  "--version", "1.1.0", "--body-json", signup});
  EXPECT_EQ(refused.at({"error", "message"}), "Auth doctor did not report readiness; enrollment remains unchanged.");
  EXPECT_FALSE(fs::exists(third));
  auto doctor = sent_to(std::string(kBranch) + "/auth/applications/shop-web/doctor");
  ASSERT_EQ(doctor.size(), 1u);
  // Exactly one doctor call, carrying the intent's origin and require_delivery false; the third
  // directory is never created.
  EXPECT_EQ(doctor[0].compact_body(), R"({"origin":"https://shop.example","require_delivery":false})");
}

}  // namespace
}  // namespace velmora::branch_auth_connect_test
