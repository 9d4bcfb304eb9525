/*
 * Builds the platform requests of the diagnostics commands and sends them. Each builder resolves
 * the scope against the selected target, checks its identifiers, filters or input in a fixed order
 * and returns the first failure. It then yields a PlatformRequest of method, path, optional query
 * and optional body, with the path under the scope's segments and "diagnostics". Profile-session
 * paths need a branch scope, and arming a session may also read an expected-head JSON file and
 * chooses between two body shapes. prepare resolves the target and authentication; send then runs
 * the request, either in the usual way or rendered as a text report.
 */
#include "ops/diagnostics/diagnostics.hpp"

#include <sys/stat.h>

#include <vector>

#include "core/file_read.hpp"
#include "net/cli_session.hpp"
#include "net/passthrough.hpp"
#include "net/platform_request.hpp"
#include "ops/diagnostics/diagnostics_filters.hpp"
#include "ops/diagnostics/diagnostics_report.hpp"

namespace velmora::diagnostics {

namespace {

using namespace diagnostics_args;

// The 64 KiB cap on the expected-head file, used both for the size check and as the read limit.
constexpr std::size_t kHeadLimit = 65536;

// Joins the scope's segments, then "diagnostics", then rest, through path_of.
std::string path_below(const DiagnosticsScope& scope, std::initializer_list<std::string_view> rest) {
  std::vector<std::string> segments = scope.segments();
  segments.emplace_back("diagnostics");
  for (auto s : rest) segments.emplace_back(s);
  return diagnostics_scope::path_of(segments);
}

// Every builder resolves its scope through here, so all of them pass the same flag to
// resolve_with.
Result<DiagnosticsScope> resolve(const DiagnosticsScopeArgs& scope, const SelectedTarget& target) {
  return DiagnosticsScope::resolve_with(scope, target, true);
}

// The value trimmed, or "diagnostics_argument_invalid" naming `field`.
Result<std::string> required_text(std::string_view field, std::string_view value) {
  return input::required_text("diagnostics_argument_invalid", "Diagnostics argument is invalid", field, value);
}

// The scope, the record id, then the filters: a GET of one record.
Result<PlatformRequest> lookup_request(const DiagnosticsScopeArgs& scope_args, std::string_view id_field,
                                       std::string_view id, std::string_view collection,
                                       const DiagnosticsFilterArgs& filters, const SelectedTarget& target) {
  // Checks run in the order scope, id, filters; the first failure is returned and later inputs are
  // not examined.
  auto scope = resolve(scope_args, target);
  if (!scope) return fail(std::move(scope.error()));
  auto checked = required_text(id_field, id);
  if (!checked) return fail(std::move(checked.error()));
  auto query = diagnostics_filters::query_filters(filters);
  if (!query) return fail(std::move(query.error()));
  // Example: collection "events" and id "e1" give the scope's segments followed by "diagnostics",
  // "events" and "e1".
  return PlatformRequest{http::Method::kGet, lookup_path(*scope, collection, *checked), std::move(*query)};
}

// Every expected-head problem is a usage error with status 400.
CliError head_invalid(std::string message) {
  return CliError("diagnostics_head_invalid", std::move(message), 400, ExitKind::kUsage);
}

// The head object the captured request must run against, read whole from a small file.
Result<json::Value> expected_head(const std::filesystem::path& path) {
  // The size is checked before reading, so an oversized file fails without being read; a missing
  // path fails here too.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) > kHeadLimit)
    return fail(head_invalid("Expected-head file must be readable and no larger than 64 KiB"));
  // Only a regular file: a FIFO would hold the command forever. The file may have grown since
  // it was measured: the read stops at the limit.
  auto text = file_read::read_whole(path, {.regular_only = true, .max_bytes = kHeadLimit});
  // too_large covers a file that grew past the limit between the size check and the read.
  if (!text && text.error().too_large)
    return fail(head_invalid("Expected-head file must be no larger than 64 KiB"));
  // An unreadable file, a non-regular file and bytes that are not UTF-8 all get the same message.
  if (!text || !json::is_valid_utf8(*text)) return fail(head_invalid("Cannot read the expected-head JSON file"));
  auto parsed = json::parse(*text);
  if (!parsed) return fail(head_invalid("Expected-head file must contain JSON"));
  // Only a JSON object is accepted, and it goes into the body as the expected head.
  if (!parsed->is_object()) return fail(head_invalid("Expected-head file must contain the exact observed head object"));
  return std::move(*parsed);
}

Result<std::optional<std::string>> optional_text(std::string_view field, const std::optional<std::string>& given) {
  return input::optional_text("diagnostics_argument_invalid", "Diagnostics argument is invalid", field, given);
}

// Absent text becomes JSON null, so the member is still written.
json::Value text_or_null(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value();
}

}  // namespace

// ----- paths -----

std::string query_path(const DiagnosticsScope& scope, std::string_view kind) { return path_below(scope, {kind}); }

// The record id becomes one more segment after the collection.
std::string lookup_path(const DiagnosticsScope& scope, std::string_view collection, std::string_view id) {
  return path_below(scope, {collection, id});
}

// Only a Branch level has profile sessions; other levels fail before any path is built. Example:
// session "s1" with action "execute" appends "diagnostics", "profile-sessions", "s1" and "execute"
// to the scope's segments.
Result<std::string> profile_session_path(const DiagnosticsScope& scope, std::optional<std::string_view> session_id,
                                         std::optional<std::string_view> action) {
  if (!std::holds_alternative<diagnostics_scope::Branch>(scope.level))
    return fail(CliError("diagnostics_profile_scope_invalid", "Diagnostics profiling requires a branch scope", 400,
                         ExitKind::kUsage));
  std::vector<std::string> segments = scope.segments();
  segments.insert(segments.end(), {"diagnostics", "profile-sessions"});
  if (session_id) segments.emplace_back(*session_id);
  if (action) segments.emplace_back(*action);
  return diagnostics_scope::path_of(segments);
}

// ----- builders -----

namespace {

// A GET of one kind under the scope, with the filters as the only query and no body.
Result<PlatformRequest> query_request(std::string_view kind, const DiagnosticsQueryArgs& a,
                                      const SelectedTarget& target) {
  auto scope = resolve(a.scope, target);
  if (!scope) return fail(std::move(scope.error()));
  auto query = diagnostics_filters::query_filters(a.filters);
  if (!query) return fail(std::move(query.error()));
  return PlatformRequest{http::Method::kGet, query_path(*scope, kind), std::move(*query), std::nullopt};
}

// A GET or DELETE of one session: the session id is required and the scope must be a branch.
Result<PlatformRequest> session_request(const DiagnosticsProfileSessionArgs& a, http::Method method,
                                        const SelectedTarget& target) {
  auto scope = resolve(a.scope, target);
  if (!scope) return fail(std::move(scope.error()));
  auto id = required_text("session_id", a.session_id);
  if (!id) return fail(std::move(id.error()));
  auto path = profile_session_path(*scope, *id, std::nullopt);
  if (!path) return fail(std::move(path.error()));
  return PlatformRequest{method, std::move(*path), std::nullopt, std::nullopt};
}

}  // namespace

Result<PlatformRequest> timeline_request(const DiagnosticsQueryArgs& a, const SelectedTarget& target) {
  return query_request("timeline", a, target);
}

Result<PlatformRequest> errors_request(const DiagnosticsQueryArgs& a, const SelectedTarget& target) {
  return query_request("errors", a, target);
}

Result<PlatformRequest> event_request(const DiagnosticsEventArgs& a, const SelectedTarget& target) {
  return lookup_request(a.scope, "event_id", a.event_id, "events", a.filters, target);
}

Result<PlatformRequest> attempt_request(const DiagnosticsAttemptArgs& a, const SelectedTarget& target) {
  return lookup_request(a.scope, "attempt_id", a.attempt_id, "attempts", a.filters, target);
}

Result<PlatformRequest> profile_request(const DiagnosticsAttemptArgs& a, const SelectedTarget& target) {
  return lookup_request(a.scope, "attempt_id", a.attempt_id, "profiles", a.filters, target);
}

Result<PlatformRequest> request_lookup(const DiagnosticsRequestArgs& a, const SelectedTarget& target) {
  // The lookup takes no filters: none were parsed for it.
  return lookup_request(a.scope, "request_id", a.target_request_id, "requests", DiagnosticsFilterArgs{}, target);
}

// The three optional texts and the head file are all checked before the body is built. The branch
// requirement is checked only afterwards, when the path is made, so head-file errors appear first.
Result<PlatformRequest> profile_arm_request(const DiagnosticsProfileArmArgs& a, const SelectedTarget& target) {
  auto scope = resolve(a.scope, target);
  if (!scope) return fail(std::move(scope.error()));
  auto operation_key = optional_text("operation_key", a.operation_key);
  if (!operation_key) return fail(std::move(operation_key.error()));
  auto source_attempt_id = optional_text("source_attempt_id", a.source_attempt_id);
  if (!source_attempt_id) return fail(std::move(source_attempt_id.error()));
  auto principal_id = optional_text("principal_id", a.principal_id);
  if (!principal_id) return fail(std::move(principal_id.error()));
  std::optional<json::Value> head;
  if (a.expected_head_file) {
    auto read = expected_head(*a.expected_head_file);
    if (!read) return fail(std::move(read.error()));
    head = std::move(*read);
  }

  json::Value body = json::Value::object();
  body.set("mode", a.mode);
  body.set("operation_key", text_or_null(*operation_key));
  body.set("expires_in_seconds", a.expires_in_seconds);
  // With neither a principal nor a head, the body takes the capture-and-replay form: principal_id
  // and expected_head are sent as null, along with the source attempt and the input-capture
  // settings.
  if (!*principal_id && !head) {
    body.set("principal_id", nullptr);
    body.set("expected_head", nullptr);
    body.set("source_attempt_id", text_or_null(*source_attempt_id));
    body.set("capture_input", a.capture_input);
    body.set("input_byte_limit", a.input_byte_limit);
  } else {
    // A native enhanced capture: the next real request of one principal against one head,
    // never combined with the older capture-and-replay workflow.
    if (!*principal_id || !head || a.mode != "enhanced" || *source_attempt_id || a.capture_input)
      return fail(CliError("diagnostics_profile_invalid",
                           "Native enhanced capture requires both --principal-id and --expected-head-file, mode "
                           "enhanced, and no input capture or replay source",
                           400, ExitKind::kUsage));
    // In the native form, source_attempt_id, capture_input and input_byte_limit are left out of
    // the body altogether.
    body.set("principal_id", **principal_id);
    body.set("expected_head", std::move(*head));
  }
  auto path = profile_session_path(*scope, std::nullopt, std::nullopt);
  if (!path) return fail(std::move(path.error()));
  return PlatformRequest{http::Method::kPost, std::move(*path), std::nullopt, std::move(body)};
}

Result<PlatformRequest> profile_session_request(const DiagnosticsProfileSessionArgs& a,
                                                const SelectedTarget& target) {
  return session_request(a, http::Method::kGet, target);
}

Result<PlatformRequest> profile_cancel_request(const DiagnosticsProfileSessionArgs& a, const SelectedTarget& target) {
  return session_request(a, http::Method::kDelete, target);
}

Result<PlatformRequest> profile_execute_request(const DiagnosticsProfileExecuteArgs& a,
                                                const input::StdinText& stdin_text, const SelectedTarget& target) {
  auto scope = resolve(a.scope, target);
  if (!scope) return fail(std::move(scope.error()));
  auto id = required_text("session_id", a.session_id);
  if (!id) return fail(std::move(id.error()));
  // The object comes from a.body.source() together with stdin_text; a missing input and a
  // non-object each carry their own error code.
  auto object = input::parse_required_object(a.body.source(), stdin_text, "diagnostics_profile_input_required",
                                             "Diagnostics profile input is required",
                                             "diagnostics_profile_input_invalid",
                                             "Diagnostics profile input must be a JSON object");
  if (!object) return fail(std::move(object.error()));
  auto path = profile_session_path(*scope, *id, "execute");
  if (!path) return fail(std::move(path.error()));
  // The object is sent wrapped as {"input": ...} and posted to the session's "execute" path.
  json::Value body = json::Value::object();
  body.set("input", std::move(*object));
  return PlatformRequest{http::Method::kPost, std::move(*path), std::nullopt, std::move(body)};
}

// ----- the command -----

Result<void> prepare(runtime::Runtime& rt) {
  // A session target is resolved, when present, before authentication is ensured; a failure in
  // either step stops the command.
  if (auto resolved = cli_session::resolve_cli_session_target_if_present(rt); !resolved)
    return fail(std::move(resolved.error()));
  return rt.ensure_auth();
}

// Without a text report, platform_request::execute handles the answer. With one, the raw answer is
// taken: a success status is rendered as text by diagnostics_report, and any other status is
// passed through as raw JSON, so the platform's error body reaches the output.
Result<output::CommandOutput> send(runtime::Runtime& rt, const PlatformRequest& request, bool text_report) {
  if (!text_report) return platform_request::execute(rt, request);
  auto answer = platform_request::raw(rt, request);
  if (!answer) return fail(std::move(answer.error()));
  if (http::is_success(answer->status))
    return output::CommandOutput::text(diagnostics_report::render(answer->value()), ExitKind::kSuccess);
  return passthrough::raw_json_output(std::move(*answer));
}

// Preparation runs first, so target and authentication errors are reported before the
// not-implemented error.
Result<output::CommandOutput> bare_group(const args::Invocation& inv) {
  if (auto ready = prepare(inv.rt); !ready) return fail(std::move(ready.error()));
  return fail(CliError::not_implemented("diagnostics"));
}

}  // namespace velmora::diagnostics
