/*
 * Reads the service record and its environment, then the selected branch's Core document when the
 * session names a branch, and assembles one report with fixed advice texts. For `doctor` or `logs`
 * it first checks the user path, then builds a shell or Python argv in which user values travel
 * only as arguments. It submits that argv as an "exec" command to the environment, but only when
 * the environment state is "running". The command's exit status sets the closing observation.
 * Failed reads, missing records and invalid paths return errors; a stopped environment or a
 * failing probe still returns the report.
 */
#include "tenancy/service_diagnostics.hpp"

#include "core/ids.hpp"
#include "net/transport.hpp"
#include "tenancy/environments.hpp"

namespace velmora::service_diagnostics {

namespace {

// Cap on the guest command's captured output (64 KiB), sent as max_output_bytes. The doctor's
// guest budget is 5 s, above the 3 s urllib timeout inside the probe script.
constexpr std::uint64_t kMaxOutputBytes = 65536;
constexpr std::uint64_t kProbeBudgetMs = 5000;

// The timed tail exits 124 when its interval ran out and 143 when it was terminated: both are
// an ordinary end of a bounded follow.
constexpr std::string_view kFollowScript =
    R"(timeout "$1" tail -n "$2" -f -- "$3"; code=$?; test "$code" -eq 0 || test "$code" -eq 124 || test "$code" -eq 143)";
// Takes the same argv as the follow script, so "$1" (the seconds) is passed but not read here.
constexpr std::string_view kTailScript = R"(tail -n "$2" -- "$3")";
// No proxy and no redirects: the probe must observe the service's own listener.
constexpr std::string_view kProbeScript =
    "import urllib.request,sys; o=urllib.request.build_opener(urllib.request.ProxyHandler({}),type('NoRedirect',"
    "(urllib.request.HTTPRedirectHandler,),{'redirect_request':lambda *a:None})()); "
    "r=o.open(sys.argv[1],timeout=3); print('readiness_http='+str(r.status)); print(r.read(4096).decode())";

// Fixed texts copied verbatim into every report (authority, recovery) and into probe reports
// (probe_scope).
constexpr const char* kAuthority =
    "Caller invocation, service management and worker branch access are independent. Inbound context is not a "
    "credential.";
constexpr const char* kRecovery =
    "After dispatch failure inspect the durable workflow receipt. Reuse its stable identity; never blindly replay "
    "with a new identity.";
constexpr const char* kProbeScope =
    "Guest HTTP/process observation only. Worker authentication/permissions and business completion require a "
    "governed invocation and durable receipt readback.";

CliError invalid(const char* code, const char* message) { return CliError(code, message, 400, ExitKind::kUsage); }

// Any other status, including "unknown" when the record has no effective_status, gets the generic
// advice.
std::string_view attachment_advice(std::string_view status) {
  if (status == "stale_attachment")
    return "Read current environment and service generations, then explicitly reconnect. Do not replace the "
           "implementation merely to reconnect.";
  if (status == "attached")
    return "Run doctor and an actual governed invocation; attachment alone does not establish application or worker "
           "readiness.";
  return "Inspect allowed_actions and environment state before starting or changing this registration.";
}

json::Value member_or_null(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v ? *v : json::Value();
}

// A missing or non-numeric member gives none; callers turn that into service_response_invalid or
// environment_response_invalid.
std::optional<std::uint64_t> unsigned_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->as_u64();
}

// The branch's configuration objects that declare this service as their implementation.
json::Value bindings(const json::Value& branch_answer, const json::Value& service, std::string_view service_id) {
  json::Value out = json::Value::array();
  const json::Value* objects = json::pointer(branch_answer, "/data/configuration_management/objects");
  if (!objects || !objects->is_object()) return out;
  for (const auto& [key, object] : objects->members()) {
    const json::Value* id = json::pointer(*object, "/declaration/implementation/service_id");
    if (!id || !id->is_string() || id->as_string() != service_id) continue;
    const json::Value* impl = json::pointer(*object, "/declaration/implementation");
    const json::Value none;
    const json::Value& implementation = impl ? *impl : none;
    const bool matches = member_or_null(implementation, "generation") == member_or_null(service, "generation") &&
                         member_or_null(implementation, "revision_id") == member_or_null(service, "revision_id");
    json::Value entry = json::Value::object();
    entry.set("declaration", member_or_null(*object, "declaration"));
    entry.set("declaration_key", member_or_null(*object, "declaration_key"));
    entry.set("owner", member_or_null(*object, "owner"));
    entry.set("implementation_matches", matches);
    out.push_back(std::move(entry));
  }
  return out;
}

// Stands in for the probe when the environment is not running, so the report still answers.
json::Value not_started() {
  json::Value probe = json::Value::object();
  probe.set("status", "not_started");
  probe.set("reason", "environment_not_running");
  probe.set("next_action", "Start the environment explicitly, then inspect readiness and reconnect.");
  return probe;
}

}  // namespace

// For example, "/var/log/app.log" passes, while "/tmp/app.log" and "/var/log/../etc/passwd" fail.
Result<void> check_log_path(std::string_view path) {
  if (!path.starts_with("/var/log/") || path.find("/../") != std::string_view::npos ||
      path.find('\0') != std::string_view::npos)
    return fail(invalid("service_log_path_invalid", "Choose an absolute /var/log/ path"));
  return {};
}

Result<void> check_health_path(std::string_view path) {
  if (!path.starts_with('/') || path.starts_with("//") || path.find_first_of("?#\r\n") != std::string_view::npos)
    return fail(invalid("service_health_path_invalid", "Choose a relative readiness path without query or fragment"));
  return {};
}

GuestCommand logs_command(const Logs& logs) {
  // The shell sees "service-logs" as $0, then the seconds, the lines and the path: the values
  // travel as arguments and are never spliced into the script.
  std::vector<std::string> argv{"sh", "-c", std::string(logs.follow ? kFollowScript : kTailScript), "service-logs",
                                std::to_string(logs.seconds), std::to_string(logs.lines), logs.path};
  // Seconds are widened to 64 bits before multiplying. For example, 15 s gives a 17000 ms budget.
  // The plain tail also gets this budget, though it does not wait.
  return {json::Value(argv), std::uint64_t{logs.seconds} * 1000 + 2000};
}

GuestCommand doctor_command(std::uint64_t port, std::string_view health_path) {
  // The URL is the script's sys.argv[1], so the health path never becomes Python source.
  std::vector<std::string> argv{"python3", "-c", std::string(kProbeScript),
                                "http://127.0.0.1:" + std::to_string(port) + std::string(health_path)};
  return {json::Value(argv), kProbeBudgetMs};
}

Result<json::Value> inspect(runtime::Runtime& rt, std::string_view service_id, const std::optional<Doctor>& doctor,
                            const std::optional<Logs>& logs) {
  using http::Method;
  auto service_answer = environments::request(rt, Method::kGet, "services/" + std::string(service_id), std::nullopt);
  if (!service_answer) return fail(std::move(service_answer.error()));
  const json::Value* service = json::pointer(*service_answer, "/data/service");
  // The service record is required; the environment_id check right below needs it.
  if (!service) return fail(invalid("service_response_invalid", "Missing service record"));
  const json::Value* environment_id = service->find("environment_id");
  if (!environment_id || !environment_id->is_string())
    return fail(invalid("service_response_invalid", "Missing environment identity"));

  // The identity comes from the platform: one escaped segment, so it can only name an
  // environment.
  auto environment_answer = environments::request(
      rt, Method::kGet, "environments/" + transport::path_segment(environment_id->as_string()), std::nullopt);
  if (!environment_answer) return fail(std::move(environment_answer.error()));
  const json::Value* environment = json::pointer(*environment_answer, "/data/environment");
  if (!environment) return fail(invalid("environment_response_invalid", "Missing environment record"));

  // A missing or non-text effective_status is reported as "unknown".
  const json::Value* effective = service->find("effective_status");
  const std::string status = effective && effective->is_string() ? effective->as_string() : "unknown";
  json::Value check = json::Value::object();
  check.set("stage", "attachment");
  check.set("status", status);
  check.set("next_action", attachment_advice(status));
  json::Value doc = json::Value::object();
  doc.set("service", *service);
  doc.set("environment", *environment);
  doc.set("checks", json::Array{std::move(check)});
  doc.set("authority", kAuthority);
  doc.set("recovery", kRecovery);

  // The target is resolved only after both records are read, so a session error surfaces after any
  // read error.
  auto target = rt.selected_target();
  if (!target) return fail(std::move(target.error()));
  if (target->branch) {
    auto branch_answer = environments::request(
        rt, Method::kGet, "branches/" + transport::path_segment(*target->branch) + "/core", std::nullopt);
    if (!branch_answer) return fail(std::move(branch_answer.error()));
    const json::Value* head = json::pointer(*branch_answer, "/data/head");
    json::Value selected = json::Value::object();
    selected.set("branch", *target->branch);
    selected.set("head", head ? *head : json::Value());
    selected.set("bindings_for_this_service", bindings(*branch_answer, *service, service_id));
    doc.set("selected_branch", std::move(selected));
  }
  // Without `doctor` or `logs`, the report has no probe, observation or probe_scope.
  if (!doctor && !logs) return doc;

  GuestCommand command;
  // When both are given, `logs` wins; the header allows at most one.
  if (logs) {
    // The path and port are checked before the environment state, so a bad path fails even when
    // the environment is stopped.
    if (auto ok = check_log_path(logs->path); !ok) return fail(std::move(ok.error()));
    command = logs_command(*logs);
  } else {
    if (auto ok = check_health_path(doctor->health_path); !ok) return fail(std::move(ok.error()));
    auto port = unsigned_member(*service, "port");
    if (!port) return fail(invalid("service_response_invalid", "Missing service port"));
    command = doctor_command(*port, doctor->health_path);
  }

  const json::Value* state = environment->find("state");
  // Anything other than the text "running" skips the guest command and returns the report without
  // an observation.
  if (!state || !state->is_string() || state->as_string() != "running") {
    doc.set("probe", not_started());
    return doc;
  }
  // The revision and a parsed environment UUID are required only when a command is actually
  // submitted.
  auto revision = unsigned_member(*environment, "revision");
  if (!revision) return fail(invalid("environment_response_invalid", "Missing revision"));
  auto environment_uuid = ids::parse_uuid(environment_id->as_string());
  if (!environment_uuid) return fail(invalid("environment_identity_invalid", "Expected an environment UUID"));

  json::Value input = json::Value::object();
  input.set("argv", std::move(command.argv));
  input.set("timeout_ms", command.timeout_ms);
  input.set("max_output_bytes", kMaxOutputBytes);
  // Each call submits under a fresh UUID, so a repeated inspect sends a new command rather than
  // reusing one.
  auto final_read = environments::submit(
      rt, environments::Submission{*environment_uuid, "exec", std::move(input), ids::new_uuid(), *revision, true});
  if (!final_read) return fail(std::move(final_read.error()));

  const json::Value* probe = json::pointer(*final_read, "/data/command");
  doc.set("probe", probe ? *probe : json::Value());
  // Success means a numeric exit status of exactly 0 under probe → result. A missing result counts
  // as failure. The follow script turns the timeout's 124 or 143 into 0, so a bounded follow that
  // runs out succeeds.
  const json::Value* exit_status = json::pointer(doc, "/probe/result/exit_status");
  const bool succeeded = exit_status && exit_status->is_number() && exit_status->as_i64() == std::int64_t{0};
  json::Value observation = json::Value::object();
  // Attachment is current only when the status is exactly "attached", independent of the probe
  // outcome.
  observation.set("attachment_current", status == "attached");
  observation.set("probe_succeeded", succeeded);
  observation.set("next_action",
                  succeeded ? "Verify selected binding and perform a governed invocation; recover its durable business "
                              "receipt."
                            : "Inspect guest startup/application logs. Restore the listener or readiness endpoint "
                              "before selecting or reconnecting this service.");
  doc.set("observation", std::move(observation));
  doc.set("probe_scope", kProbeScope);
  return doc;
}

}  // namespace velmora::service_diagnostics
