/*
 * Checks render, which turns a diagnostics answer into text. The output has a header, metadata
 * lines and coverage warnings, then one block per ordinary row, then supplemental profile blocks,
 * then a fixed closing paragraph. field, which writes one "label: value" line into a Lines buffer,
 * is tested on its own for escaping and length limits. Missing, empty or non-array rows all end in
 * the no-evidence text.
 */
#include "ops/diagnostics/diagnostics_report.hpp"

#include <gtest/gtest.h>

#include "support/json_text.hpp"

// The readable report of one request's retained evidence, byte for byte.
namespace velmora::diagnostics_report::diagnostics_report_test {
namespace {

using testing::parse_json;

// Its leading newline puts a blank line between the closing text and whatever precedes it.
constexpr const char* kClosing =
    "\nMissing details mean unavailable evidence, not a passed check. This command never replays work or changes "
    "grants. Use --format json for complete structured evidence.\n";
constexpr const char* kNoEvidence =
    "No retained evidence was returned. This does not prove the request did not run or commit.\n";

TEST(DiagnosticsReport, EmptyAnswersWarningsAndScalarFields) {
  // A null answer and an empty rows array give the same report, so an answer without diagnostics
  // reads like one with no rows.
  const std::string empty = std::string("Request diagnostics\n") + kNoEvidence + kClosing;
  EXPECT_EQ(render(json::Value()), empty);
  EXPECT_EQ(render(parse_json(R"({"data":{"diagnostics":{"rows":[]}}})")), empty);
  // Scalars print as written, including true and 0, and null fields are left out. A degraded
  // collector adds a warning. The process-local warning appears with the recent_memory backend
  // here and not with the durable backend below. Rows given as an object count as no evidence.
  EXPECT_EQ(render(parse_json(R"({"data":{"diagnostics":{"metadata":{"backend":"recent_memory","evidence_status":true,
              "failure_retention_days":null,"profile_retention_days":0,"collector":{"degraded":true}},"rows":{}}}})")),
            std::string("Request diagnostics\n"
                        "Backend: recent_memory\n"
                        "Evidence: true\n"
                        "Profile retention (days): 0\n"
                        "Coverage warning: the collector has omitted evidence; this is not a complete history.\n"
                        "Coverage warning: process-local evidence can disappear on restart or eviction.\n") +
                kNoEvidence + kClosing);
}

TEST(DiagnosticsReport, FieldsEscapeControlsAndCutLongValues) {
  Lines lines;
  // A null pointer, a JSON null, an array and an object all add no line, because field writes only
  // scalar values.
  field(lines, "A\tB", nullptr);
  for (const char* value : {"null", "[1]", "{}"}) {
    const json::Value v = parse_json(value);
    field(lines, "X", &v);
  }
  EXPECT_TRUE(lines.empty());
  // Control characters and stray bytes are written as escapes, so the evidence stays whole
  // and nothing in it reaches the terminal.
  json::Value text("a\nb\tc\x1b[31m\xc2\x85\xc2\xa0" "d\x7f\xff");
  field(lines, "L\x01", &text);
  EXPECT_EQ(lines.back(), "L\\u{1}: a\\nb\\tc\\u{1b}[31m\\u{85}\xc2\xa0" "d\\u{7f}\\xff");
  json::Value number = json::Value::number_text("1.50");
  field(lines, "N", &number);
  // A number keeps its source text, so 1.50 is not shortened to 1.5.
  EXPECT_EQ(lines.back(), "N: 1.50");
  // Characters, not bytes: 3000 two-byte characters keep 2048 of them.
  std::string long_value;
  for (int i = 0; i < 3000; ++i) long_value += "\xc3\xa9";
  json::Value long_text(long_value);
  field(lines, std::string(200, 'k'), &long_text);
  // A 200-character label keeps 128 characters. The value keeps 2048 of its 3000 two-byte
  // characters, which is 4096 bytes.
  EXPECT_EQ(lines.back(), std::string(128, 'k') + ": " + long_value.substr(0, 4096));
}

TEST(DiagnosticsReport, AFailureRowInFull) {
  // Where a fact appears twice, the expected text shows which copy is used. Stage comes from
  // failure_stage rather than phase, the configuration from execution rather than details, and the
  // effective principal from the row. Fields with no line are never printed: the actor principal,
  // the null model_us counter, and a check whose name and result are not strings.
  const json::Value answer = parse_json(R"({"data":{"diagnostics":{"metadata":{"backend":"durable"},"rows":[{
    "request_id":"r-1","attempt_id":"a-1","operation_id":"op-1","platform_operation_id":"pop-1",
    "operation_key":"orders/place","branch_id":"b-1","occurred_at":"2026-01-01T00:00:00Z","phase":"commit",
    "actor_principal_id":"actor-row","effective_principal_id":"eff-row",
    "error":{"code":"P0001","outcome_unknown":false},
    "counters":{"service_us":10,"model_us":null,"compile_us":3},
    "transaction":{"pool_wait_us":1,"admission_us":2,"database_us":4,"commit_us":5},
    "details":{"outcome":"failed","failure_stage":"execute",
      "head":{"revision":7,"composition_revision":"c7","snapshot_fingerprint":"sha"},
      "configuration":{"configuration_id":"cfg-details"},
      "sqlstate":"23505",
      "authority":{"initiating_principal_id":"init-auth","lane":"write","explanation_basis":"grant","policy_revision":3},
      "authorization_checks":[{"check":"invoke","result":"allowed"},{"result":"denied"},{"check":1,"result":null}],
      "authority_evidence_unavailable":["grants"],
      "execution":{"category":"constraint",
        "configuration":{"configuration_id":"cfg-1","configuration_fingerprint":"fp",
          "callable":{"key":"place","system_id":"sys","installation_id":"inst","release":"r1"}},
        "resource":{"key":"orders"},
        "structural_cause":{"message":"dup","source_identifier":"orders_pk","remedy":"use another id"},
        "denied_function":null,"policy":"p1","constraint":"orders_pk",
        "frames":[{"function":{"key":"f1","system_id":"s1"},"source_fingerprint":"h1","source_path":"a.sql","body_line":4},
                  {"function":null,"source_path":"b.sql"}],
        "unavailable":["locks"]}}}]}}})");
  // A check with no name prints as "unspecified". A frame with a null function prints only its
  // source path. The execution's unavailable list comes before the authority's.
  EXPECT_EQ(render(answer),
            "Request diagnostics\n"
            "Backend: durable\n"
            "\n"
            "Request: r-1\n"
            "Attempt: a-1\n"
            "Operation: op-1\n"
            "Platform operation: pop-1\n"
            "Callable: orders/place\n"
            "Branch: b-1\n"
            "Occurred: 2026-01-01T00:00:00Z\n"
            "Stage: execute\n"
            "Error code: P0001\n"
            "Outcome: failed\n"
            "Head revision: 7\n"
            "Composition revision: c7\n"
            "Snapshot fingerprint: sha\n"
            "Configuration ID: cfg-1\n"
            "Configuration fingerprint: fp\n"
            "Selected callable: place\n"
            "  System ID: sys\n"
            "  Installation ID: inst\n"
            "  Release: r1\n"
            "SQLSTATE: 23505\n"
            "Cause: PostgreSQL rejected a data constraint.\n"
            "Denied resource: orders\n"
            "Structural cause: dup\n"
            "Source identifier: orders_pk\n"
            "Suggested correction: use another id\n"
            "Policy: p1\n"
            "Constraint: orders_pk\n"
            "Nested function locations (database-reported order):\n"
            "  1. Function: f1\n"
            "  System ID: s1\n"
            "     Source fingerprint: h1\n"
            "     Source path: a.sql\n"
            "     Function body line: 4\n"
            "     Source path: b.sql\n"
            "  Body lines are relative to that immutable function body, not the whole source file.\n"
            "Initiating principal: init-auth\n"
            "Effective principal: eff-row\n"
            "Execution lane: write\n"
            "Authority basis: grant\n"
            "Captured policy revision: 3\n"
            "Check invoke: allowed\n"
            "Check unspecified: denied\n"
            "Not captured: locks\n"
            "Not captured: grants\n"
            "Service time (us): 10\n"
            "Compile time (us): 3\n"
            "Pool wait (us): 1\n"
            "Admission (us): 2\n"
            "Database (us): 4\n"
            "Commit (us): 5\n"
            "Next: Inspect the immutable constraint and function location; correct intended data or the authored "
            "transition, not the database schema directly.\n" +
                std::string(kClosing));
}

TEST(DiagnosticsReport, ProfileRowsComeLastWithTheirTimings) {
  // Rows whose event_type or event_name is interaction.profile are held back. Each is printed
  // after all other rows under its own supplemental heading, in answer order, A before C.
  const json::Value answer = parse_json(R"({"data":{"diagnostics":{"rows":[
    {"event_type":"interaction.profile","request_id":"A","phase":"run",
     "details":{"coordinator_timing":{"queue_wait_us":5},
       "application_timing":{"phase":"done","capture_complete":false,"durations_us":{"b":2,"a":1},"counters":{"rows":9}},
       "runtime_flow":{"statements":[{"query_id":"q5","total_time_us":5},{"query_id":"qx"},{"query_id":"q9","total_time_us":9,"last_sqlstate":"00000"}],
         "capture_complete":true,"statement_identity_complete":false,"wait_capture_status":"sampled",
         "telemetry":{"waits":[]}}}},
    {"request_id":"B","error":{"outcome_unknown":true},"details":{"execution":{"category":"constraint"}}},
    {"event_name":"interaction.profile","request_id":"C"},
    {"request_id":"D","details":{"outcome":"ok","execution":{"category":"database"}}}]}}})");
  const std::string generic =
      "Next: Inspect related retained operations using these request/attempt IDs. If the cause is unavailable, share "
      "this value-free evidence with Velmora support; do not guess or replay an uncertain write.\n";
  // B's error marks the outcome unknown, which replaces its constraint advice with the reconcile
  // advice. D's database category gets the generic advice.
  EXPECT_EQ(render(answer),
            "Request diagnostics\n"
            "\n"
            "Request: B\n"
            "Cause: PostgreSQL rejected a data constraint.\n"
            "Next: Reconcile the retained operation/receipt before retrying. This error does not establish whether "
            "the write committed.\n"
            "\n"
            "Request: D\n"
            "Outcome: ok\n"
            "Cause: Database execution failed; SQLSTATE and captured source locations are the available facts.\n" +
                generic +
                "\n"
                "Supplemental enhanced profile (timing evidence, not a separate failure)\n"
                "Request: A\n"
                "Coordinator queue wait (µs): 5\n"
                "Application phase: done\n"
                "Capture complete: false\n"
                "Timing a (µs): 1\n"
                "Timing b (µs): 2\n"
                "Count rows: 9\n"
                "Timings may overlap; do not add them. Coordinator elapsed includes earlier attempts. Core attempt "
                "time excludes final evidence delivery, network and CLI work. Partial capture is only the last "
                "recorded checkpoint; check the retained operation/receipt for the commit outcome.\n"
                "Stage: run\n"
                "Enhanced profile: 3 statement shapes, slowest first (complete list in JSON).\n"
                "  Query ID: q9\n"
                "    Total time (us): 9\n"
                "    SQLSTATE: 00000\n"
                "  Query ID: q5\n"
                "    Total time (us): 5\n"
                "  Query ID: qx\n"
                "Profile capture complete: true\n"
                "Some statement identities were unavailable from PostgreSQL; timings do not identify those "
                "statements.\n"
                "Wait sampling: sampled\n"
                "Wait observations: 0 samples (sampled observations, not exact wait durations).\n"
                "No wait samples were observed; this does not establish that the operation never waited.\n"
                "\n"
                "Supplemental enhanced profile (timing evidence, not a separate failure)\n"
                "Request: C\n" +
                kClosing);
}

TEST(DiagnosticsReport, StatementsOfEqualTimeKeepTheAnswersOrder) {
  const std::string report = render(parse_json(R"({"data":{"diagnostics":{"rows":[
    {"event_type":"interaction.profile","request_id":"A","details":{"runtime_flow":{"statements":[
      {"query_id":"a","total_time_us":3},{"query_id":"b"},{"query_id":"c","total_time_us":7},
      {"query_id":"d","total_time_us":3},{"query_id":"e"}]}}}]}}})"));
  std::string order;
  for (auto at = report.find("  Query ID: "); at != std::string::npos; at = report.find("  Query ID: ", at + 1))
    order += report[at + 12];
  // Timed statements sort by descending time, keeping answer order on ties, and untimed ones
  // follow in answer order: c(7), a(3), d(3), b, e.
  EXPECT_EQ(order, "cadbe");
}

TEST(DiagnosticsReport, ListsAreBounded) {
  json::Value frames = json::Value::array();
  json::Value statements = json::Value::array();
  json::Value waits = json::Value::array();
  // 40 frames, 12 statements and 40 wait samples all exceed the printing limits checked below,
  // while the headline counts still report the full totals.
  for (int i = 1; i <= 40; ++i) {
    frames.push_back(json::Value(json::Object{{"body_line", i}}));
    if (i <= 12) statements.push_back(json::Value(json::Object{{"total_time_us", i}}));
    waits.push_back(json::Value(json::Object{{"offset_us", i}}));
  }
  json::Value flow(json::Object{{"statements", statements},
                                {"telemetry", json::Value(json::Object{{"waits", waits}})}});
  json::Value execution(json::Object{{"frames", frames}});
  json::Value row(json::Object{
      {"details", json::Value(json::Object{{"execution", execution}, {"runtime_flow", flow}})}});
  json::Value answer(json::Object{
      {"data", json::Value(json::Object{{"diagnostics", json::Value(json::Object{{"rows", json::Array{row}}})}})}});
  const std::string report = render(answer);
  auto count = [&](std::string_view needle) {
    std::size_t n = 0;
    for (auto at = report.find(needle); at != std::string::npos; at = report.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("     Function body line: "), 32u);
  // The frame list stops after frame 32, and the note on relative body lines follows it directly.
  EXPECT_NE(report.find("Function body line: 32\n  Body lines are relative"), std::string::npos);
  EXPECT_NE(report.find("Enhanced profile: 12 statement shapes"), std::string::npos);
  EXPECT_EQ(count("    Total time (us): "), 10u);
  EXPECT_NE(report.find("    Total time (us): 12\n"), std::string::npos);
  // Because statements print slowest first, the 10 printed are times 12 down to 3, so times 2 and
  // 1 are cut.
  EXPECT_EQ(report.find("    Total time (us): 2\n"), std::string::npos);
  EXPECT_NE(report.find("Wait observations: 40 samples"), std::string::npos);
  EXPECT_EQ(count("  Offset (us): "), 10u);
}

}  // namespace
}  // namespace velmora::diagnostics_report::diagnostics_report_test
