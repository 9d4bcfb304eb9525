/*
 * Runs each `branch composition` sub-command as one platform request below the selected branch's
 * Core path. Each executor first builds a Step (method, suffix, optional body, extra headers,
 * whether it drops grants). send then resolves the session target, removes the session's cached
 * Core grant for steps that change the composition, and sends the request with a 300 s timeout.
 * Because send looks at the step's error before it resolves the session, a bad operation id or
 * body fails before any session work. plan posts once with "prefer: respond-async", then reads the
 * planning status until preparation ends or the wait runs out, and returns the last answer it
 * received.
 */
#include "branch/composition.hpp"

#include <chrono>
#include <utility>

#include "core/poll.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/state.hpp"
#include "net/cli_session.hpp"
#include "net/core_grant.hpp"
#include "net/platform_request.hpp"
#include "net/transport.hpp"
#include "cli/args.hpp"

namespace velmora::composition {

namespace {

using Output = Result<output::CommandOutput>;

// Composition requests can take long on the service's side; the status requests of the plan
// wait are short reads.
constexpr std::chrono::seconds kRequestTimeout{300};
constexpr std::chrono::seconds kStatusTimeout{60};
// These two values are given to poll::Schedule::every as the interval and the overall bound of the
// plan wait, while kStatusTimeout limits each status read within it.
constexpr std::chrono::seconds kPlanningWait{900};
constexpr std::chrono::seconds kPollInterval{1};

CliError operation_id_invalid(std::string message) {
  return CliError("operation_id_invalid", std::move(message), 400, ExitKind::kUsage);
}

// Builds root, then the escaped id, then the suffix. For example, "/planning/", an id and
// "/cancel" give "/planning/<escaped id>/cancel". ids::parse_uuid only checks the id; it is not
// replaced by a canonical form. A non-UUID fails with operation_id_invalid, so no request is sent.
Result<std::string> operation_scoped(std::string_view root, std::string_view operation_id,
                                     std::string_view suffix) {
  if (!ids::parse_uuid(operation_id)) return fail(operation_id_invalid("Provide the Core operation UUID"));
  std::string path(root);
  path += transport::path_segment(operation_id);
  path += suffix;
  return path;
}

// A missing or non-string status (nullopt) counts as finished, so an answer without a readable
// status ends the plan wait at once rather than polling until exhaustion.
bool still_preparing(const std::optional<std::string>& status) {
  return status && (*status == "queued" || *status == "planning" || *status == "recovering");
}

// One request of the family, checked locally: where below the branch's Core path it goes, what
// it carries, and whether it changes the composition under the session's cached admissions.
struct Step {
  http::Method method = http::Method::kGet;
  std::string suffix;
  std::optional<json::Body> body;
  http::HeaderMap headers;
  // When true, send removes the session's core grant before it sends the request, so the grant is
  // gone even if the request then fails.
  bool drops_grants = false;
};

Step get(std::string suffix) { return {http::Method::kGet, std::move(suffix), std::nullopt, {}, false}; }

Step post(std::string suffix, json::Body body, bool drops_grants = false) {
  return {http::Method::kPost, std::move(suffix), std::move(body), {}, drops_grants};
}

Result<Step> post_body(std::string suffix, const args::JsonBodyArgs& options,
                       const input::StdinText& stdin_text, bool drops_grants = false) {
  // Sent as given: checked, never built into a tree.
  auto body = args::json_body_text(options, stdin_text);
  // Errors from reading the body options or standard input are returned here, before the session
  // is resolved.
  if (!body) return fail(std::move(body.error()));
  return post(std::move(suffix), std::move(*body).into_body(), drops_grants);
}

// A sub-command on one operation: its path first, then its body.
Result<Step> on_operation(Result<std::string> path, const args::JsonBodyArgs& options,
                          const input::StdinText& stdin_text, bool drops_grants = false) {
  if (!path) return fail(std::move(path.error()));
  return post_body(std::move(*path), options, stdin_text, drops_grants);
}

// A GET carries no body; any other method posts an empty JSON object, which is how cancel-plan
// reaches "/planning/{id}/cancel".
Result<Step> on_operation(Result<std::string> path, http::Method method) {
  if (!path) return fail(std::move(path.error()));
  if (method == http::Method::kGet) return get(std::move(*path));
  return post(std::move(*path), json::Value::object());
}

// The Core path of the session's branch: "/api/orgs/{org}/projects/{project}/instances/
// {instance}/branches/{branch}/core", each key escaped.
Result<std::string> core_base(runtime::Runtime& rt) {
  auto target = cli_session::resolve_selected_target(rt);
  if (!target) return fail(std::move(target.error()));
  return transport::selected_instance_path(*target, "core");
}

Output send(runtime::Runtime& rt, Result<Step> step) {
  if (!step) return fail(std::move(step.error()));
  auto base = core_base(rt);
  if (!base) return fail(std::move(base.error()));
  if (step->drops_grants) {
    // The composition changes under the session's admissions: the next interaction must be
    // admitted afresh, whatever the platform answers now.
    if (auto dropped = core_grant::remove_session(rt, *rt.session); !dropped)
      return fail(std::move(dropped.error()));
  }
  // The full path is the Core base plus the step's suffix, for example ".../core" + "/model". The
  // step's headers travel separately; only plan_status sets any.
  platform_request::PlatformRequest request{step->method, *base + step->suffix, std::nullopt,
                                            std::move(step->body)};
  return platform_request::execute_with_headers_and_timeout(rt, request, step->headers,
                                                            kRequestTimeout);
}

}  // namespace

Result<std::string> planning_path(std::string_view operation_id, std::string_view suffix) {
  return operation_scoped("/planning/", operation_id, suffix);
}

Result<std::string> operation_path(std::string_view operation_id, std::string_view suffix) {
  return operation_scoped("/operations/", operation_id, suffix);
}

// The answer is read through a JSON pointer, so any answer without a string at that pointer yields
// nullopt, including errors and other shapes.
std::optional<std::string> planning_status(const passthrough::RawApiResponse& answer) {
  const json::Value* status = json::pointer(answer.value(), "/data/planning/status");
  if (!status || !status->is_string()) return std::nullopt;
  return status->as_string();
}

// The comparison is exact, so the default "full" view adds no header at all.
http::HeaderMap representation_headers(std::string_view view) {
  http::HeaderMap headers;
  if (view == "receipt-v1") headers.emplace_back("x-velmora-plan-representation", "receipt-v1");
  return headers;
}

Result<output::CommandOutput> plan(runtime::Runtime& rt, const composition_args::PlanningArgs& args,
                                   const input::StdinText& stdin_text) {
  // Sent as given: only its operation id is read out of it.
  auto body = args::json_body_text(args.body, stdin_text);
  if (!body) return fail(std::move(body.error()));
  // The id is read out of the user's own request body. It must be a JSON string here, and
  // planning_path then requires a UUID; both checks come before the session is resolved.
  const std::optional<json::Value> id = body->find("operation_id");
  if (!id || !id->is_string())
    return fail(operation_id_invalid("Provide the stable Core operation UUID in the request"));
  const std::string operation_id = id->as_string();
  // The status path is built before the plan is posted, so a bad id can never queue a plan that
  // this command could not then follow.
  auto status_path = planning_path(operation_id, "");
  if (!status_path) return fail(std::move(status_path.error()));

  auto base = core_base(rt);
  if (!base) return fail(std::move(base.error()));

  http::HeaderMap headers = representation_headers(args.view);
  // The same header map, including "prefer: respond-async", is reused on every status read of the
  // wait below.
  headers.emplace_back("prefer", "respond-async");

  platform_request::PlatformRequest request{http::Method::kPost, *base + "/plan", std::nullopt,
                                            std::move(*body).into_body()};
  // Queued without a wait, the answer is only printed.
  if (args.no_wait)
    return platform_request::execute_with_headers_and_timeout(rt, request, headers, kRequestTimeout);
  // The raw answer is kept, not printed, so its planning status can be inspected and the same
  // answer returned when preparation already ended.
  auto answer = platform_request::raw_with_headers_and_timeout(rt, request, headers, kRequestTimeout);
  if (!answer) return fail(std::move(answer.error()));

  // The plan is queued once; from here on only its status is read. The notices name the
  // operation so that an interrupted or exhausted wait can be resumed with planning-status.
  system::System& sys = rt.system();
  const platform_request::PlatformRequest status_request{http::Method::kGet, *base + *status_path,
                                                         std::nullopt, std::nullopt};
  // Holds the last status that was announced. It starts empty, so the first preparing status
  // always produces a notice.
  std::string announced;
  // The first poll reuses the POST's answer instead of issuing a status read, so a plan that is
  // done at once costs no extra request.
  bool first = true;
  auto waited = poll::until(sys, poll::Schedule::every(kPollInterval, kPlanningWait),
                            [&](const poll::Deadline&) -> Result<bool> {
    if (!first) {
      answer = platform_request::raw_with_headers_and_timeout(rt, status_request, headers,
                                                              kStatusTimeout);
      if (!answer) return fail(std::move(answer.error()));
    }
    first = false;
    auto status = planning_status(*answer);
    if (!still_preparing(status)) return true;
    // A notice is printed only when the status changes. For example, queued, queued, then planning
    // prints two notices.
    if (*status != announced) {
      sys.notice("Planning " + operation_id + ": " + *status +
                 ". Reconnect with branch composition planning-status " + operation_id + ".");
      announced = *status;
    }
    return false;
  });
  // A failed status read ends the wait with that error; the answers received earlier are not
  // printed.
  if (!waited) return fail(std::move(waited.error()));
  // Running out of time is not an error: the notice is printed and the last status answer is still
  // returned.
  if (*waited == poll::End::kExhausted)
    sys.notice("The durable operation is still running; no replacement was submitted. Inspect " +
               operation_id + " with planning-status.");
  return passthrough::raw_json_output(std::move(*answer));
}

// A GET with no body or extra headers, for example suffix "/foundation"; it never drops grants.
Result<output::CommandOutput> read(runtime::Runtime& rt, std::string_view suffix) {
  return send(rt, get(std::string(suffix)));
}

// An empty object is posted and the session's grant is dropped first, since bootstrapping changes
// the composition.
Result<output::CommandOutput> bootstrap(runtime::Runtime& rt) {
  return send(rt, post("/bootstrap", json::Value::object(), true));
}

Result<output::CommandOutput> post_body(runtime::Runtime& rt, std::string_view suffix,
                                        const args::JsonBodyArgs& body,
                                        const input::StdinText& stdin_text,
                                        bool changes_composition) {
  return send(rt, post_body(std::string(suffix), body, stdin_text, changes_composition));
}

Result<output::CommandOutput> plan_status(runtime::Runtime& rt,
                                          const composition_args::PlanningStatusArgs& args) {
  auto step = on_operation(planning_path(args.operation_id, ""), http::Method::kGet);
  // Headers are set only when the path is valid; otherwise the step carries the error and send
  // returns it unchanged.
  if (step) step->headers = representation_headers(args.view);
  return send(rt, std::move(step));
}

Result<output::CommandOutput> cancel_plan(runtime::Runtime& rt,
                                          const composition_args::OperationIdArgs& args) {
  return send(rt, on_operation(planning_path(args.operation_id, "/cancel"), http::Method::kPost));
}

Result<output::CommandOutput> operation(runtime::Runtime& rt,
                                        const composition_args::OperationIdArgs& args,
                                        std::string_view suffix) {
  return send(rt, on_operation(operation_path(args.operation_id, suffix), http::Method::kGet));
}

Result<output::CommandOutput> decide(runtime::Runtime& rt,
                                     const composition_args::OperationBodyArgs& args,
                                     std::string_view word, const input::StdinText& stdin_text) {
  // For example, "apply" becomes "/operations/<id>/apply". Only the word "apply" drops the
  // session's grant, so review and abandon leave it in place.
  const std::string suffix = std::string("/").append(word);
  return send(rt, on_operation(operation_path(args.operation_id, suffix), args.body, stdin_text,
                               word == "apply"));
}

}  // namespace velmora::composition
