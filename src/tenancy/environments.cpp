#include "tenancy/environments.hpp"

#include <array>

#include "help/help.hpp"
#include "net/answer_member.hpp"
#include "net/cli_session.hpp"
#include "net/platform_request.hpp"
#include "net/transport.hpp"
#include "cli/args.hpp"

namespace velmora::environments {

namespace {

using environments_args::EnvironmentCommand;
using environments_args::EnvironmentSub;

constexpr std::array<std::string_view, 4> kPendingStates = {"requested", "queued", "running",
                                                            "pending"};

CliError response_invalid(std::string message) {
  return CliError("environment_response_invalid", std::move(message), 400, ExitKind::kUsage);
}

std::string environment_path(std::string_view id, std::string_view rest = {}) {
  std::string path("environments/");
  path += id;
  if (!rest.empty()) {
    path += '/';
    path += rest;
  }
  return path;
}

EnvironmentRequest get(std::string path) { return {http::Method::kGet, std::move(path), {}, {}}; }

EnvironmentRequest with_body(http::Method method, std::string path, json::Value body) {
  return {method, std::move(path), std::move(body), {}};
}

Submission lifecycle(const EnvironmentCommand& c, std::string operation, json::Value input) {
  return {c.id, std::move(operation), std::move(input), c.lifecycle.operation_id,
          c.lifecycle.expected_revision, c.lifecycle.wait};
}

}  // namespace

// ----- requests below the instance -----

Result<json::Value> request_query(runtime::Runtime& rt, http::Method method,
                                  std::string_view relative_path,
                                  const std::optional<json::Value>& body,
                                  const std::optional<json::Value>& query) {
  auto target = cli_session::resolve_selected_target(rt);
  if (!target) return fail(std::move(target.error()));
  std::string path = transport::platform_path(
      {"orgs", target->org, "projects", target->project, "instances", target->instance});
  path += "/";
  path += relative_path;
  auto answer = platform_request::raw(rt, {method, std::move(path), query, body});
  if (!answer) return fail(std::move(answer.error()));
  // The road already refuses a body that is not JSON; parse again rather than trust it.
  auto parsed = json::parse(answer->body);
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
  return request_query(rt, method, relative_path, body, std::nullopt);
}

// ----- the command queue -----

json::Value Submission::body() const {
  json::Value in = input.is_object() ? input : json::Value::object();
  in.set("request_id", request_id);
  in.set("expected_revision", expected_revision);
  json::Value out = json::Value::object();
  out.set("input", std::move(in));
  out.set("operation", operation);
  return out;
}

Result<std::string> submitted_command_id(const json::Value& submission_answer) {
  return answer_member::required_text(json::pointer(submission_answer, "/data/command/id"),
                                      [] { return response_invalid("Missing submitted command identity"); });
}

bool is_pending(const json::Value& status_answer) {
  const json::Value* state = json::pointer(status_answer, "/data/command/state");
  if (!state || !state->is_string()) return false;
  for (auto pending : kPendingStates)
    if (state->as_string() == pending) return true;
  return false;
}

Result<json::Value> wait_for_command(system::System& sys, std::string_view command_id,
                                     const std::function<Result<json::Value>()>& status) {
  for (std::uint32_t sent = 0; sent < kMaxStatusRequests;) {
    ++sent;
    auto answer = status();
    if (!answer) return fail(std::move(answer.error()));
    if (!is_pending(*answer)) return std::move(*answer);
    sys.sleep(kPollInterval);
  }
  return fail(CliError("environment_command_pending",
                       "Command " + std::string(command_id) +
                           " remains pending; inspect it with environments command. Do not "
                           "submit a replacement.",
                       400, ExitKind::kUsage));
}

Result<json::Value> submit(runtime::Runtime& rt, const Submission& submission) {
  auto answer = request(rt, http::Method::kPost,
                        environment_path(submission.environment_id, "commands"), submission.body());
  if (!answer || !submission.wait) return answer;
  auto command_id = submitted_command_id(*answer);
  if (!command_id) return fail(std::move(command_id.error()));
  // The id comes from the platform: one escaped segment, so it can only name a command.
  const std::string status_path = environment_path(
      submission.environment_id, "commands/" + transport::path_segment(*command_id));
  return wait_for_command(rt.system(), *command_id, [&] {
    return request(rt, http::Method::kGet, status_path, std::nullopt);
  });
}

// ----- the executor -----

Result<Plan> plan(const EnvironmentCommand& c, const input::StdinText& stdin_text) {
  // The verbs that send the user's JSON object, read and judged here.
  auto user_body = [&](http::Method method, std::string path) -> Result<Plan> {
    auto b = args::json_body(c.body, stdin_text);
    if (!b) return fail(std::move(b.error()));
    return with_body(method, std::move(path), std::move(*b));
  };
  switch (c.sub) {
    case EnvironmentSub::kList: return get("environments");
    case EnvironmentSub::kCreate: return user_body(http::Method::kPost, "environments");
    case EnvironmentSub::kShow: return get(environment_path(c.id));
    case EnvironmentSub::kAccess: {
      EnvironmentRequest r = get(environment_path(c.id, "access-policy"));
      if (c.principal) r.query = json::Value(json::Object{{"principal_id", *c.principal}});
      return r;
    }
    case EnvironmentSub::kSetAccess:
      return user_body(http::Method::kPut, environment_path(c.id, "access-policy"));
    case EnvironmentSub::kAccessDefaults: return get("environments/access-defaults");
    case EnvironmentSub::kSetAccessDefaults:
      return user_body(http::Method::kPut, "environments/access-defaults");
    case EnvironmentSub::kStart: return lifecycle(c, "start", json::Value::object());
    case EnvironmentSub::kStop: {
      json::Value input = json::Value::object();
      if (c.without_saving) input.set("discard_unsaved", true);
      return lifecycle(c, "stop", std::move(input));
    }
    case EnvironmentSub::kSync: return lifecycle(c, "sync", json::Value::object());
    case EnvironmentSub::kExec: {
      json::Value input = json::Value::object();
      input.set("argv", json::Value(c.argv));
      input.set("max_output_bytes", c.max_output_bytes);
      input.set("timeout_ms", c.timeout_ms);
      return lifecycle(c, "exec", std::move(input));
    }
    case EnvironmentSub::kCommand: return get(environment_path(c.id, "commands/" + c.command_id));
    case EnvironmentSub::kJobs: return get(environment_path(c.id, "jobs"));
    case EnvironmentSub::kRun: return user_body(http::Method::kPost, environment_path(c.id, "jobs"));
    case EnvironmentSub::kJob: return get(environment_path(c.id, "jobs/" + c.job_id));
    case EnvironmentSub::kCancel:
      return with_body(http::Method::kPost, environment_path(c.id, "jobs/" + c.job_id + "/cancel"),
                       json::Value::object());
    case EnvironmentSub::kInput:
      return user_body(http::Method::kPost, environment_path(c.id, "jobs/" + c.job_id + "/input"));
    case EnvironmentSub::kOsUpdates: return get(environment_path(c.id, "os-updates"));
    case EnvironmentSub::kSetOsUpdates: {
      json::Value input = json::Value::object();
      input.set("expected_revision", c.lifecycle.expected_revision);
      input.set("os_updates", c.mode);
      input.set("request_id", c.lifecycle.operation_id);
      json::Value b = json::Value::object();
      b.set("input", std::move(input));
      b.set("operation", "os_updates");
      return with_body(http::Method::kPost, environment_path(c.id, "manage"), std::move(b));
    }
    case EnvironmentSub::kInstallOsUpdates:
      return with_body(http::Method::kPost, environment_path(c.id, "os-updates"),
                       json::Value(json::Object{{"request_id", c.lifecycle.operation_id}}));
  }
  return get("environments");
}

Result<output::CommandOutput> execute(runtime::Runtime& rt,
                                      const environments_args::EnvironmentArgs& args,
                                      const input::StdinText& stdin_text) {
  if (!args.command) return help::render_topic({"service-operations"});
  auto planned = plan(*args.command, stdin_text);
  if (!planned) return fail(std::move(planned.error()));
  Result<json::Value> answer;
  if (const auto* r = std::get_if<EnvironmentRequest>(&*planned))
    answer = request_query(rt, r->method, r->path, r->body, r->query);
  else
    answer = submit(rt, std::get<Submission>(*planned));
  if (!answer) return fail(std::move(answer.error()));
  // Printed as it stands: compact, keys in byte order, numbers as the platform wrote them,
  // and no line feed of its own.
  return output::CommandOutput::text(json::write_compact(*answer), ExitKind::kSuccess);
}

}  // namespace velmora::environments
