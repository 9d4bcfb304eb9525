/*
 * Renders a request-lookup answer as the plain-text report. `render` reads `data.diagnostics`,
 * prints its metadata and coverage warnings, then hands each row to `row_section`, failures first
 * and supplemental profiles after. Sections are built from small lookups (`get`, `at`,
 * `first_non_null`) that turn any absent or mistyped member into null, and from `field` and
 * `resource`, which print nothing for null, so missing evidence simply drops lines. Every label
 * and value goes through `printable` with fixed caps, long lists are cut to fixed counts, and the
 * lines are finally joined with newlines.
 */
#include "ops/diagnostics/diagnostics_report.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/text_escape.hpp"

namespace velmora::diagnostics_report {

namespace {

// Caps handed to `printable`: a label is cut to 128 characters and a value to 2048, so one
// oversized platform value cannot flood the report.
constexpr std::size_t kLabelChars = 128;
constexpr std::size_t kValueChars = 2048;
constexpr std::size_t kListLimit = 32;   // frames, checks, "Not captured" entries
constexpr std::size_t kSampleLimit = 10;  // statements, wait samples

// The first `limit` characters of the text, control characters and stray bytes written as
// escapes. Values come from the platform: nothing in them may steer the terminal.
std::string printable(std::string_view raw, std::size_t limit) {
  return text_escape::printable(raw, text_escape::Breaks::kEscape, limit);
}

// A member of an object; null for anything else or an absent member.
const json::Value* get(const json::Value* value, std::string_view key) {
  // Null in gives null out, which lets lookups chain without checks.
  return value ? value->find(key) : nullptr;
}

// Walks the keys one level at a time; a null at any step stays null, so at(&row, {"error",
// "code"}) is null when "error" is missing.
const json::Value* at(const json::Value* value, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) value = get(value, key);
  return value;
}

// A JSON null counts as absent, which lets `first_non_null` skip explicit nulls as well as missing
// members.
bool present(const json::Value* value) { return value && !value->is_null(); }

// Returns the first present value in argument order; callers list the most specific source first,
// such as execution before details.
const json::Value* first_non_null(std::initializer_list<const json::Value*> values) {
  for (const auto* v : values)
    if (present(v)) return v;
  return nullptr;
}

bool is_string(const json::Value* value, std::string_view text) {
  return value && value->is_string() && value->as_string() == text;
}

// Only a JSON true counts; the string "true" or a number does not.
bool is_true(const json::Value* value) { return value && value->is_bool() && value->as_bool(); }

const json::Array* array_of(const json::Value* value) {
  return value && value->is_array() ? &value->as_array() : nullptr;
}

// Prints the pairs in the listed order; a missing key or a null `from` leaves its line out.
void fields(Lines& lines, const json::Value* from,
            std::initializer_list<std::pair<std::string_view, std::string_view>> labelled_keys) {
  for (const auto& [label, key] : labelled_keys) field(lines, label, get(from, key));
}

// Empty when there is no category or it is not a string, which sends `cause_text` and
// `next_advice` to their fallbacks.
std::string_view category_of(const json::Value* execution) {
  const json::Value* category = get(execution, "category");
  return category && category->is_string() ? std::string_view(category->as_string()) : std::string_view();
}

// Unknown categories and the empty category fall through to the last sentence.
std::string_view cause_text(std::string_view category) {
  if (category == "database")
    return "Database execution failed; SQLSTATE and captured source locations are the available facts.";
  if (category == "constraint") return "PostgreSQL rejected a data constraint.";
  if (category == "sql_privilege")
    return "PostgreSQL rejected a SQL privilege check inside execution, such as a relation privilege or helper "
           "EXECUTE.";
  if (category == "unassigned_record")
    return "An authored function referenced a record before its tuple structure was assigned. This is not an IAM "
           "grant failure.";
  if (category == "row_level_security")
    return "PostgreSQL rejected a row-level security check inside execution, not the outer operation-invoke check.";
  if (category == "application_raised")
    return "An authored function raised the error. SQLSTATE alone does not prove a platform permission defect.";
  return "No specific execution cause was captured. Do not infer a missing grant from the HTTP status alone.";
}

// An unknown write outcome wins over any category: either error.outcome_unknown is true or
// details.outcome is "unknown". The "database" category has no advice of its own and gets the
// final sentence.
std::string_view next_advice(const json::Value& row, const json::Value* details, std::string_view category) {
  if (is_true(at(&row, {"error", "outcome_unknown"})) || is_string(get(details, "outcome"), "unknown"))
    return "Reconcile the retained operation/receipt before retrying. This error does not establish whether the "
           "write committed.";
  if (category == "constraint")
    return "Inspect the immutable constraint and function location; correct intended data or the authored "
           "transition, not the database schema directly.";
  if (category == "sql_privilege")
    return "Inspect the exact released effect/privilege declaration for the denied resource or helper under the "
           "captured effective principal. Do not substitute administrator execution.";
  if (category == "row_level_security")
    return "Inspect the reported policy and row-access declaration under the captured effective principal; do not "
           "widen outer grants blindly.";
  if (category == "application_raised")
    return "Inspect the immutable function body at the recorded location for its application guard. Correct the "
           "application contract or input through the normal authored path.";
  return "Inspect related retained operations using these request/attempt IDs. If the cause is unavailable, share "
         "this value-free evidence with Velmora support; do not guess or replay an uncertain write.";
}

void timing(Lines& lines, const json::Value* details) {
  const json::Value* timing = get(details, "application_timing");
  // Nothing at all is printed, coordinator figures and the closing caveat included, unless
  // application_timing is an object.
  if (!timing || !timing->is_object()) return;
  const json::Value* coordinator = get(details, "coordinator_timing");
  field(lines, "Coordinator queue wait (µs)", get(coordinator, "queue_wait_us"));
  field(lines, "Coordinator elapsed before attempt (µs)", get(coordinator, "elapsed_before_attempt_us"));
  fields(lines, timing,
         {{"Application phase", "phase"}, {"Attempt elapsed (µs)", "attempt_elapsed_us"},
          {"Capture complete", "capture_complete"}});
  // Each member gets one line in the answer's order, labelled with its key, e.g. key "compile"
  // gives "Timing compile (µs)"; nested objects and arrays are skipped by `field`.
  const json::Value* durations = get(timing, "durations_us");
  if (durations && durations->is_object())
    for (const auto& [key, value] : durations->members()) field(lines, "Timing " + *key + " (µs)", value);
  const json::Value* counters = get(timing, "counters");
  if (counters && counters->is_object())
    for (const auto& [key, value] : counters->members()) field(lines, "Count " + *key, value);
  lines.emplace_back(
      "Timings may overlap; do not add them. Coordinator elapsed includes earlier attempts. Core attempt time "
      "excludes final evidence delivery, network and CLI work. Partial capture is only the last recorded "
      "checkpoint; check the retained operation/receipt for the commit outcome.");
}

void frames(Lines& lines, const json::Value* execution) {
  const json::Array* list = array_of(get(execution, "frames"));
  // No header or trailing note when the list is missing or empty.
  if (!list || list->empty()) return;
  lines.emplace_back("Nested function locations (database-reported order):");
  // Numbered from 1; with 40 frames, entries 1 to 32 are printed and the rest are dropped.
  for (std::size_t n = 1; n <= std::min(list->size(), kListLimit); ++n) {
    const json::Value& frame = (*list)[n - 1];
    resource(lines, "  " + std::to_string(n) + ". Function", get(&frame, "function"));
    fields(lines, &frame,
           {{"     Source fingerprint", "source_fingerprint"}, {"     Source path", "source_path"},
            {"     Function body line", "body_line"}});
  }
  lines.emplace_back("  Body lines are relative to that immutable function body, not the whole source file.");
}

void checks(Lines& lines, const json::Value* details, const json::Value* execution) {
  if (const json::Array* list = array_of(get(details, "authorization_checks"))) {
    for (std::size_t i = 0; i < std::min(list->size(), kListLimit); ++i) {
      const json::Value* check = get(&(*list)[i], "check");
      // A check without a string name is still shown, as "Check unspecified", so its result is not
      // lost.
      std::string label = check && check->is_string() ? "Check " + check->as_string() : "Check unspecified";
      field(lines, label, get(&(*list)[i], "result"));
    }
  }
  // The two "Not captured" lists are capped separately, so up to 64 such lines can appear.
  for (const json::Value* unavailable : {get(execution, "unavailable"), get(details, "authority_evidence_unavailable")})
    if (const json::Array* list = array_of(unavailable))
      for (std::size_t i = 0; i < std::min(list->size(), kListLimit); ++i) field(lines, "Not captured", &(*list)[i]);
}

// A missing, non-numeric or non-u64 time counts as 0, so such statements sort after all timed
// ones.
std::uint64_t total_time(const json::Value& statement) {
  const json::Value* v = statement.find("total_time_us");
  if (!v || !v->is_number()) return 0;
  return v->as_u64().value_or(0);
}

void runtime_flow(Lines& lines, const json::Value* details) {
  const json::Value* flow = get(details, "runtime_flow");
  if (const json::Array* statements = array_of(get(flow, "statements"))) {
    // The count covers every statement, while only the ten slowest are listed below.
    lines.emplace_back("Enhanced profile: " + std::to_string(statements->size()) +
                       " statement shapes, slowest first (complete list in JSON).");
    // Slowest first, equal times in the answer's order: the position is part of the key, so a
    // plain sort gives that order (the library's stable sort instantiates a deprecated call).
    std::vector<std::pair<std::uint64_t, std::size_t>> order;  // (total time, position)
    for (std::size_t i = 0; i < statements->size(); ++i) order.emplace_back(total_time((*statements)[i]), i);
    // Example: times 5, 9, 5 at positions 0, 1, 2 give the order (9, 1), (5, 0), (5, 2).
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    // The fields are read from the original statements through their saved positions.
    for (std::size_t i = 0; i < std::min(order.size(), kSampleLimit); ++i)
      fields(lines, &(*statements)[order[i].second],
             {{"  Query ID", "query_id"}, {"    Parent query ID", "parent_query_id"},
              {"    Total time (us)", "total_time_us"}, {"    Self time (us)", "self_time_us"},
              {"    SQLSTATE", "last_sqlstate"}});
    field(lines, "Profile capture complete", get(flow, "capture_complete"));
    const json::Value* identity = get(flow, "statement_identity_complete");
    // Only an explicit false adds the note; a missing or non-boolean flag says nothing.
    if (identity && identity->is_bool() && !identity->as_bool())
      lines.emplace_back(
          "Some statement identities were unavailable from PostgreSQL; timings do not identify those statements.");
  }
  // Printed whether or not statements were returned.
  field(lines, "Wait sampling", get(flow, "wait_capture_status"));
  if (const json::Array* waits = array_of(at(flow, {"telemetry", "waits"}))) {
    lines.emplace_back("Wait observations: " + std::to_string(waits->size()) +
                       " samples (sampled observations, not exact wait durations).");
    // An empty sample list still prints the count line, then this caution.
    if (waits->empty())
      lines.emplace_back("No wait samples were observed; this does not establish that the operation never waited.");
    for (std::size_t i = 0; i < std::min(waits->size(), kSampleLimit); ++i)
      fields(lines, &(*waits)[i],
             {{"  Offset (us)", "offset_us"}, {"    State", "state"}, {"    Wait type", "wait_event_type"},
              {"    Wait event", "wait_event"}});
  }
}

void row_section(Lines& lines, const json::Value& row) {
  // Profile rows leave out the error code, outcome, cause and next-step lines, since they are
  // timing evidence rather than failures.
  const bool profile = is_profile(row);
  const json::Value* details = row.find("details");
  const json::Value* execution = get(details, "execution");
  const json::Value* authority = get(details, "authority");
  const std::string_view category = category_of(execution);

  // A blank line separates each row's section from the previous one.
  lines.emplace_back();
  if (profile) lines.emplace_back("Supplemental enhanced profile (timing evidence, not a separate failure)");
  fields(lines, &row,
         {{"Request", "request_id"}, {"Attempt", "attempt_id"}, {"Operation", "operation_id"},
          {"Platform operation", "platform_operation_id"}, {"Callable", "operation_key"}, {"Branch", "branch_id"},
          {"Occurred", "occurred_at"}, {"Expires", "expires_at"}});
  timing(lines, details);
  // The stage comes from details.failure_stage, falling back to the row's phase.
  field(lines, "Stage", first_non_null({get(details, "failure_stage"), row.find("phase")}));
  if (!profile) {
    field(lines, "Error code", at(&row, {"error", "code"}));
    field(lines, "Outcome", get(details, "outcome"));
  }
  // Revisions come from details.head; without a head object none of these lines print.
  fields(lines, get(details, "head"),
         {{"Head revision", "revision"}, {"Composition revision", "composition_revision"},
          {"Configuration revision", "configuration_revision"}, {"Policy revision", "policy_revision"},
          {"Snapshot fingerprint", "snapshot_fingerprint"}});
  // The execution's own configuration is preferred over the one in details; its callable is
  // printed as a resource below.
  const json::Value* configuration =
      first_non_null({get(execution, "configuration"), get(details, "configuration")});
  fields(lines, configuration,
         {{"Configuration ID", "configuration_id"}, {"Configuration fingerprint", "configuration_fingerprint"}});
  resource(lines, "Selected callable", get(configuration, "callable"));
  field(lines, "SQLSTATE", first_non_null({get(execution, "sqlstate"), get(details, "sqlstate")}));
  if (!profile) lines.push_back("Cause: " + std::string(cause_text(category)));

  resource(lines, "Denied resource", get(execution, "resource"));
  const json::Value* structural = get(execution, "structural_cause");
  fields(lines, structural,
         {{"Structural cause", "message"}, {"Source identifier", "source_identifier"},
          {"Suggested correction", "remedy"}});
  resource(lines, "Denied helper", get(execution, "denied_function"));
  fields(lines, execution, {{"Policy", "policy"}, {"Constraint", "constraint"}});
  frames(lines, execution);

  // Principals are looked up in execution, then authority, then the row itself; the first non-null
  // wins.
  field(lines, "Initiating principal",
        first_non_null({get(execution, "initiating_principal_id"), get(authority, "initiating_principal_id"),
                        row.find("actor_principal_id")}));
  field(lines, "Effective principal",
        first_non_null({get(execution, "effective_principal_id"), get(authority, "effective_principal_id"),
                        row.find("effective_principal_id")}));
  fields(lines, authority,
         {{"Execution lane", "lane"}, {"Authority basis", "explanation_basis"},
          {"Captured policy revision", "policy_revision"}});
  checks(lines, details, execution);

  fields(lines, row.find("counters"),
         {{"Service time (us)", "service_us"}, {"Model time (us)", "model_us"}, {"Compile time (us)", "compile_us"}});
  // Counters and transaction timings are read from the row itself, not from details.
  fields(lines, row.find("transaction"),
         {{"Pool wait (us)", "pool_wait_us"}, {"Admission (us)", "admission_us"}, {"Database (us)", "database_us"},
          {"Commit (us)", "commit_us"}});
  // Statement and wait evidence is printed for failures too whenever the answer carries it.
  runtime_flow(lines, details);
  if (!profile) lines.push_back("Next: " + std::string(next_advice(row, details, category)));
}

}  // namespace

// Only strings, numbers and booleans print; null, arrays and objects leave no line. Numbers are
// printed from their stored text, and both label and value are escaped and capped.
void field(Lines& lines, std::string_view label, const json::Value* value) {
  if (!value) return;
  std::string text;
  if (value->is_string()) text = value->as_string();
  else if (value->is_number()) text = value->number_text_ref();
  else if (value->is_bool()) text = value->as_bool() ? "true" : "false";
  else return;
  lines.push_back(printable(label, kLabelChars) + ": " + printable(text, kValueChars));
}

// Skips absent or null resources; the key comes first, then the indented identifiers.
void resource(Lines& lines, std::string_view label, const json::Value* value) {
  if (!present(value)) return;
  field(lines, label, get(value, "key"));
  fields(lines, value,
         {{"  System ID", "system_id"}, {"  Installation ID", "installation_id"}, {"  Release", "release"}});
}

// Either the event_type or the event_name member marks a row as a profile.
bool is_profile(const json::Value& row) {
  return is_string(row.find("event_type"), "interaction.profile") ||
         is_string(row.find("event_name"), "interaction.profile");
}

std::string render(const json::Value& answer) {
  Lines lines{"Request diagnostics"};
  const json::Value* diagnostics = at(&answer, {"data", "diagnostics"});
  const json::Value* metadata = get(diagnostics, "metadata");
  fields(lines, metadata,
         {{"Backend", "backend"}, {"Evidence", "evidence_status"},
          {"Failure retention (days)", "failure_retention_days"},
          {"Profile retention (days)", "profile_retention_days"}});
  // Only a JSON true at metadata.collector.degraded adds the warning.
  if (is_true(at(metadata, {"collector", "degraded"})))
    lines.emplace_back("Coverage warning: the collector has omitted evidence; this is not a complete history.");
  if (is_string(get(metadata, "backend"), "recent_memory"))
    lines.emplace_back("Coverage warning: process-local evidence can disappear on restart or eviction.");

  const json::Array* rows = array_of(get(diagnostics, "rows"));
  // Missing, non-array and empty rows all give the same caution; otherwise each row matches
  // exactly one of the two passes, so it is rendered once.
  if (!rows || rows->empty()) {
    lines.emplace_back("No retained evidence was returned. This does not prove the request did not run or commit.");
  } else {
    // Failures first, then the supplemental profiles, each in the answer's order.
    for (const bool profiles : {false, true})
      for (const auto& row : *rows)
        if (is_profile(row) == profiles) row_section(lines, row);
  }
  // The closing caveat follows a blank line whether or not rows were found.
  lines.emplace_back();
  lines.emplace_back(
      "Missing details mean unavailable evidence, not a passed check. This command never replays work or changes "
      "grants. Use --format json for complete structured evidence.");

  // Every line, the last too, ends with a newline.
  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace velmora::diagnostics_report
