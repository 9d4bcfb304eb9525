/*
 * Sends environment requests below the session's selected instance and parses every answer as
 * JSON, turning a status of 400 or more into a remote error that carries the parsed answer.
 * Lifecycle commands go through a queue: submit posts a Submission to the environment's "commands"
 * path and, when asked to wait, reads the command id from the answer and polls that command's
 * status until its state leaves the pending set or the request cap is reached. The builders turn
 * parsed arguments into PlatformRequest or Submission values, and execute, send and submit_command
 * print the final JSON compactly.
 */
#include "tenancy/environments.hpp"

#include <array>

#include "core/poll.hpp"
#include "net/answer_member.hpp"
#include "net/platform_request.hpp"
#include "net/transport.hpp"

namespace velmora::environments {

using platform_request::PlatformRequest;

namespace {

// A command in any of these states is still waited on; any other state string ends the wait.
constexpr std::array<std::string_view, 4> kPendingStates = {"requested", "queued", "running",
                                                            "pending"};

CliError response_invalid(std::string message) {
  return CliError("environment_response_invalid", std::move(message), 400, ExitKind::kUsage);
}

// Both parts are appended as given, without escaping: ("e1", "commands") gives
// "environments/e1/commands", an empty rest gives "environments/e1". submit escapes the command id
// itself before passing it here.
std::string environment_path(std::string_view id, std::string_view rest = {}) {
  std::string path("environments/");
  path += id;
  if (!rest.empty()) {
    path += '/';
    path += rest;
  }
  return path;
}

PlatformRequest get(std::string path) { return {http::Method::kGet, std::move(path)}; }

PlatformRequest with_body(http::Method method, std::string path, json::Value body) {
  return PlatformRequest{method, std::move(path)}.with_body(std::move(body));
}

}  // namespace

// ----- requests below the instance -----

Result<json::Value> request(runtime::Runtime& rt, PlatformRequest relative) {
  auto sent = resource_group::below_selected_instance(rt, std::move(relative));
  if (!sent) return fail(std::move(sent.error()));
  auto answer = platform_request::raw(rt, *sent);
  if (!answer) return fail(std::move(answer.error()));
  // The road already refuses a body that is not JSON; parse again rather than trust it.
  auto parsed = json::parse(answer->body);
  // Parsing runs before the status check, so an error answer that is not JSON is reported as
  // response_invalid, not as a rejected request.
  if (!parsed) return fail(response_invalid("Expected a JSON response"));
  if (answer->status >= 400)
    return fail(CliError("environment_request_failed",
                         "Environment request rejected; inspect the structured response",
                         answer->status, ExitKind::kRemote)
                    .with_detail("response", std::move(*parsed)));
  return std::move(*parsed);
}

Result<json::Value> request(runtime::Runtime& rt, http::Method method,
                            std::string_view relative_path,
                            const std::optional<json::Value>& body) {
  return request(rt, PlatformRequest{method, std::string(relative_path), std::nullopt, body});
}

// ----- the command queue -----

json::Value Submission::body() const {
  // A non-object input is replaced by an empty object so the two keys can be added; e.g. input
  // {"a": 1} for "stop" gives {"input": {"a": 1, "expected_revision": R, "request_id": ID},
  // "operation": "stop"}.
  json::Value in = input.is_object() ? input : json::Value::object();
  in.set("request_id", request_id);
  in.set("expected_revision", expected_revision);
  json::Value out = json::Value::object();
  out.set("input", std::move(in));
  out.set("operation", operation);
  return out;
}

namespace {

// The message forbids a replacement because the pending command may still run and a second one
// would duplicate it.
CliError command_pending(std::string_view command_id) {
  return CliError("environment_command_pending",
                  "Command " + std::string(command_id) +
                      " remains pending; inspect it with environments command. Do not "
                      "submit a replacement.",
                  400, ExitKind::kUsage);
}

}  // namespace

Result<std::string> submitted_command_id(const json::Value& submission_answer) {
  return answer_member::required_text(json::pointer(submission_answer, "/data/command/id"),
                                      [] { return response_invalid("Missing submitted command identity"); });
}

bool is_pending(const json::Value& status_answer) {
  const json::Value* state = json::pointer(status_answer, "/data/command/state");
  // A missing or non-string state counts as finished, so an unexpected answer ends the wait
  // instead of polling on.
  if (!state || !state->is_string()) return false;
  for (auto pending : kPendingStates)
    if (state->as_string() == pending) return true;
  return false;
}

Result<json::Value> wait_for_command(system::System& sys, std::string_view command_id,
                                     const std::function<Result<json::Value>()>& status) {
  std::uint32_t sent = 0;
  json::Value last;
  // The schedule itself never ends; the cap lives in `sent`. With a cap of 3, calls one to three
  // each send a status request and the fourth fails with command_pending.
  auto waited = poll::until(sys, poll::Schedule::every(kPollInterval, poll::kUnbounded),
                            [&](const poll::Deadline&) -> Result<bool> {
                              // The pause after the last pending answer is kept before giving up,
                              // so the whole wait lasts as long as it always has.
                              if (sent == kMaxStatusRequests) return fail(command_pending(command_id));
                              ++sent;
                              auto answer = status();
                              if (!answer) return fail(std::move(answer.error()));
                              last = std::move(*answer);
                              // True stops the polling; `last` then holds the finished answer that
                              // is returned.
                              return !is_pending(last);
                            });
  if (!waited) return fail(std::move(waited.error()));
  return last;
}

Result<json::Value> submit(runtime::Runtime& rt, const Submission& submission) {
  auto answer = request(rt, http::Method::kPost,
                        environment_path(submission.environment_id, "commands"), submission.body());
  // A failed post, or a submission without wait, returns the post's answer as it is.
  if (!answer || !submission.wait) return answer;
  auto command_id = submitted_command_id(*answer);
  if (!command_id) return fail(std::move(command_id.error()));
  // The id comes from the platform: one escaped segment, so it can only name a command.
  const std::string status_path = environment_path(
      submission.environment_id, "commands/" + transport::path_segment(*command_id));
  // The lambda holds rt and status_path by reference; the wait runs to completion inside this
  // call, so both outlive it.
  return wait_for_command(rt.system(), *command_id, [&] {
    return request(rt, http::Method::kGet, status_path, std::nullopt);
  });
}

// ----- the executor -----

PlatformRequest access_request(const environments_args::AccessArgs& args) {
  PlatformRequest r = get(environment_path(args.id, "access-policy"));
  // The principal, when given, goes in the query rather than the path.
  if (args.principal) r.query = json::Value(json::Object{{"principal_id", *args.principal}});
  return r;
}

PlatformRequest os_updates_mode_request(const environments_args::OsUpdatesModeArgs& args) {
  // Built directly rather than as a Submission: the "os_updates" operation goes to the "manage"
  // path and is never waited on.
  json::Value input = json::Value::object();
  input.set("expected_revision", args.expected_revision);
  input.set("os_updates", args.mode);
  input.set("request_id", args.operation_id);
  json::Value b = json::Value::object();
  b.set("input", std::move(input));
  b.set("operation", "os_updates");
  return with_body(http::Method::kPost, environment_path(args.id, "manage"), std::move(b));
}

PlatformRequest os_updates_install_request(const environments_args::OsUpdatesInstallArgs& args) {
  return with_body(http::Method::kPost, environment_path(args.id, "os-updates"),
                   json::Value(json::Object{{"request_id", args.operation_id}}));
}

Submission submission(std::string operation, const environments_args::Lifecycle& c,
                      json::Value input) {
  // Field order follows Submission: environment id, operation, input, request id, expected
  // revision, wait.
  return {c.id, std::move(operation), std::move(input), c.operation_id, c.expected_revision, c.wait};
}

Submission stop_submission(const environments_args::StopArgs& args) {
  json::Value input = json::Value::object();
  // Set only when asked, so a plain stop sends an empty input object.
  if (args.without_saving) input.set("discard_unsaved", true);
  return submission("stop", args.lifecycle, std::move(input));
}

Submission exec_submission(const environments_args::ExecArgs& args) {
  json::Value input = json::Value::object();
  input.set("argv", json::Value(args.argv));
  input.set("max_output_bytes", args.max_output_bytes);
  input.set("timeout_ms", args.timeout_ms);
  return submission("exec", args.lifecycle, std::move(input));
}

namespace {

// Printed as it stands: compact, keys in byte order, numbers as the platform wrote them, and
// no line feed of its own.
Result<output::CommandOutput> print(Result<json::Value> answer) {
  if (!answer) return fail(std::move(answer.error()));
  return output::CommandOutput::text(json::write_compact(*answer), ExitKind::kSuccess);
}

}  // namespace

Result<output::CommandOutput> execute(runtime::Runtime& rt, const resource_group::Route& route,
                                      const resource_group::RouteArgs& args,
                                      const input::StdinText& stdin_text) {
  // A bad route or body fails here, before any session or instance work.
  auto built = resource_group::route_request(route, args, stdin_text);
  if (!built) return fail(std::move(built.error()));
  return send(rt, std::move(*built));
}

Result<output::CommandOutput> send(runtime::Runtime& rt, PlatformRequest request) {
  return print(environments::request(rt, std::move(request)));
}

Result<output::CommandOutput> submit_command(runtime::Runtime& rt, const Submission& submission) {
  return print(submit(rt, submission));
}

}  // namespace velmora::environments
