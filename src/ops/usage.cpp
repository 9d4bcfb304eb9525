/*
 * Turns the options of `ops usage resources` into one POST: `path_with` picks the platform path or
 * a resolved diagnostics scope's path, `body` merges the options into the user's JSON object, and
 * `resources` sends both through the platform request road. `resources` resolves any named
 * session, signs in, then builds path and body, so a body error surfaces only after those steps
 * pass.
 */
#include "ops/usage.hpp"

#include "help/help.hpp"
#include "net/cli_session.hpp"
#include "net/platform_request.hpp"
#include "net/transport.hpp"
#include "ops/diagnostics_scope.hpp"

namespace velmora::usage {

namespace {

using usage_args::UsageResourcesArgs;

// Built for the cases where a body field exists but has the wrong shape to take an option, naming
// that field and what it had to be.
CliError body_invalid(std::string field, std::string reason) {
  return CliError("usage_body_invalid", "Resource usage body is invalid", 400, ExitKind::kUsage)
      .with_detail("field", std::move(field))
      .with_detail("reason", std::move(reason));
}

// The scope error of the options, renamed for this command with every detail kept.
CliError scope_invalid(const CliError& original) {
  CliError e("usage_scope_invalid", "Usage scope is invalid", 400, ExitKind::kUsage);
  e.details = original.details;
  return e;
}

}  // namespace

Result<std::string> path_with(const UsageResourcesArgs& a,
                              const std::function<Result<state::SessionTargetState>()>& selected_target) {
  // With --platform the scope options are never read and `selected_target` is never called; the
  // parser already rejects any of them alongside it.
  if (a.platform) return transport::platform_path({"platform", "usage", "resources"});
  diagnostics_scope::DiagnosticsScopeArgs scope_args{a.org, a.project, a.instance, a.branch, std::nullopt};
  auto scope = diagnostics_scope::DiagnosticsScope::resolve_with(scope_args, selected_target, true);
  if (!scope) {
    // Only errors whose code starts with "diagnostics_" are renamed; an error from reading the
    // selected target keeps its own code.
    if (scope.error().code.starts_with("diagnostics_")) return fail(scope_invalid(scope.error()));
    return fail(std::move(scope.error()));
  }
  auto segments = scope->segments();
  // The two words go after every scope segment, so the path always ends in "usage/resources".
  segments.insert(segments.end(), {"usage", "resources"});
  return diagnostics_scope::path_of(segments);
}

Result<std::string> path(const UsageResourcesArgs& args, const runtime::Runtime& rt) {
  // The target is read lazily: the lambda runs only if scope resolution asks for it.
  return path_with(args, [&rt] { return rt.selected_target(); });
}

Result<void> set(json::Value& object, std::string_view key, json::Value value, std::string_view flag) {
  // A present key counts as taken whatever it holds, so an option never overwrites what the body
  // set.
  if (object.find(key)) {
    return fail(CliError("usage_argument_conflict", "A resource usage field is set by both the body and a flag",
                         400, ExitKind::kUsage)
                    .with_detail("field", std::string(key))
                    .with_detail("flag", std::string(flag)));
  }
  object.set(std::string(key), std::move(value));
  return {};
}

Result<json::Value> body(UsageResourcesArgs a, const input::StdinText& stdin_text) {
  auto parsed = input::parse_optional_object(a.body.source(), stdin_text, "usage_body_invalid",
                                             "Resource usage body must be a JSON object");
  if (!parsed) return fail(std::move(parsed.error()));
  json::Value out = std::move(*parsed);

  auto put = [&out](std::string_view key, json::Value value, std::string_view flag) {
    return set(out, key, std::move(value), flag);
  };
  json::Value time = json::Value::object();
  if (a.last) time.set("last", std::move(*a.last));
  if (a.from_time) time.set("from", std::move(*a.from_time));
  if (a.until_time) time.set("until", std::move(*a.until_time));
  // The three time options land in one "time" object, so a body carrying "time" conflicts with any
  // of them rather than being merged; the flag detail names all three since any could be the
  // cause.
  if (time.size() > 0) {
    if (auto r = put("time", std::move(time), "--last, --from or --until"); !r) return fail(std::move(r.error()));
  }
  if (a.bucket) {
    if (auto r = put("bucket", std::move(*a.bucket), "--bucket"); !r) return fail(std::move(r.error()));
  }
  if (!a.group_by.empty()) {
    if (auto r = put("group_by", json::Value(a.group_by), "--group-by"); !r) return fail(std::move(r.error()));
  }
  if (!a.meters.empty()) {
    if (auto r = put("meters", json::Value(a.meters), "--meter"); !r) return fail(std::move(r.error()));
  }
  if (a.order_by) {
    json::Value order = json::Value::object();
    order.set("meter", std::move(*a.order_by));
    // Descending unless --ascending: --order-by cpu gives {"meter": "cpu", "descending": true}.
    order.set("descending", !a.ascending);
    if (auto r = put("order_by", std::move(order), "--order-by"); !r) return fail(std::move(r.error()));
  }
  if (a.limit) {
    if (auto r = put("limit", *a.limit, "--limit"); !r) return fail(std::move(r.error()));
  }
  if (a.after) {
    if (auto r = put("after", std::move(*a.after), "--after"); !r) return fail(std::move(r.error()));
  }

  // Without filter options the body's "filter", of whatever type, goes out untouched.
  if (a.kinds.empty() && !a.work && a.exclude_kinds.empty()) return out;
  if (!out.find("filter")) out.set("filter", json::Value::object());
  json::Value* filter = out.find("filter");
  // Unlike the top-level fields, "filter" is merged: the body's own filter keys stay, and only a
  // key set by both is a conflict.
  if (!filter->is_object())
    return fail(body_invalid("filter", "must be an object to take --kind, --work or --exclude-kind"));
  if (!a.kinds.empty()) {
    if (auto r = set(*filter, "resource_kinds", json::Value(a.kinds), "--kind"); !r) return fail(std::move(r.error()));
  }
  if (a.work) {
    json::Value work = json::Value::array();
    // One value wrapped in a list: --work customer gives "work": ["customer"].
    work.push_back(std::move(*a.work));
    if (auto r = set(*filter, "work", std::move(work), "--work"); !r) return fail(std::move(r.error()));
  }
  if (!a.exclude_kinds.empty()) {
    // Exclusions are appended, not conflicted: a body with one exclude entry plus --exclude-kind
    // files,pool sends two entries, the second {"resource_kinds": ["files", "pool"]}.
    if (!filter->find("exclude")) filter->set("exclude", json::Value::array());
    json::Value* exclude = filter->find("exclude");
    if (!exclude->is_array())
      return fail(body_invalid("filter.exclude", "must be a list of filters to take --exclude-kind"));
    json::Value entry = json::Value::object();
    entry.set("resource_kinds", json::Value(a.exclude_kinds));
    exclude->push_back(std::move(entry));
  }
  return out;
}

Result<output::CommandOutput> bare_group(runtime::Runtime& rt) {
  // Resolving the session first makes a bad --session fail even though only help is shown.
  if (auto resolved = cli_session::resolve_cli_session_target_if_present(rt); !resolved)
    return fail(std::move(resolved.error()));
  return help::render_topic({"ops", "usage"});
}

Result<output::CommandOutput> resources(runtime::Runtime& rt, const usage_args::UsageResourcesArgs& args,
                                        const input::StdinText& stdin_text) {
  if (auto resolved = cli_session::resolve_cli_session_target_if_present(rt); !resolved)
    return fail(std::move(resolved.error()));
  if (auto signed_in = rt.ensure_auth(); !signed_in) return fail(std::move(signed_in.error()));
  auto endpoint = path(args, rt);
  if (!endpoint) return fail(std::move(endpoint.error()));
  auto payload = body(args, stdin_text);
  if (!payload) return fail(std::move(payload.error()));
  return platform_request::execute(
      rt, platform_request::PlatformRequest{http::Method::kPost, std::move(*endpoint), std::nullopt,
                                            std::move(*payload)});
}

}  // namespace velmora::usage
