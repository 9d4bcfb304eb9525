/*
 * Sends one Core interaction from start to finish. raw_with_options checks the idempotency key and
 * the route's channel, acquires a grant from an admission body and calls send. send posts the body
 * to /v1/interaction/<branch>/<route>, streams the answer into an AnswerSink and checks that a
 * success is the lean committed form for the grant's identity. An answer that refresh_admission
 * recognises gets one discard, one re-acquire and one re-send with the same admission body. The
 * execute entry points render answers through printed_answer, and native_facade and the knowledge
 * calls build Exec bodies on top of them.
 */
#include "net/core_transport.hpp"

#include <chrono>
#include <set>

#include "core/ids.hpp"
#include "net/core_routes.hpp"
#include "net/http.hpp"
#include "net/internal_api.hpp"

namespace velmora::core_transport {

namespace {

using namespace std::chrono_literals;

// Sent as the requested representation and required back in the answer's header: AnswerSink::head
// compares against it, and send refuses a success whose answer header does not carry it.
constexpr std::string_view kLean = "lean-v1";
constexpr std::string_view kRepresentationHeader = "x-velmora-representation";

// "exec" and "ontology" run installed operations and may take long; every other route,
// the sub-routes of "ontology" included, answers within 30 s.
std::chrono::seconds time_limit(std::string_view route) {
  return route == "exec" || route == "ontology" ? 130s : 30s;
}

// A present key on any other route is refused (raw_with_options turns false into a usage error),
// not silently dropped.
bool idempotency_key_allowed(std::string_view key, std::string_view route) {
  if (route != "exec" && route != "ontology") return false;
  // Inclusive bounds: a 7-character key fails here, while an 8-character key such as "order.42"
  // goes on to the character check.
  if (key.size() < 8 || key.size() > 128) return false;
  for (char c : key) {
    // ASCII ranges only, so any byte of a multi-byte UTF-8 character fails every test and refuses
    // the key.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == ':' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The pointer aims into the object's own storage and lives only as long as it does; null when the
// object is null, the key is absent or the member is not a string.
const std::string* text_member(const json::Value* object, std::string_view key) {
  const json::Value* v = object ? object->find(key) : nullptr;
  return v && v->is_string() ? &v->as_string() : nullptr;
}

// False for a null object, a missing member or a non-string, so callers can chain lookups without
// checking each level for null.
bool text_is(const json::Value* object, std::string_view key, std::string_view expected) {
  const std::string* text = text_member(object, key);
  return text && *text == expected;
}

// Collects the answer up to the byte limit and records its status once the head is in.
class AnswerSink : public http::BodySink {
 public:
  // Keeps a reference to the runtime, so the sink must not outlive it.
  explicit AnswerSink(runtime::Runtime& rt) : rt_(rt) {}

  // The status is recorded as soon as the head arrives, before any body is read, so it is counted
  // even when the body later fails or overflows.
  Result<void> head(std::uint16_t status, const http::HeaderMap& headers) override {
    auto representation = http::header_value(headers, kRepresentationHeader);
    lean = representation && *representation == kLean;
    rt_.record_http_status(status);
    return {};
  }
  Result<void> write(std::string_view chunk) override {
    // Written as a subtraction because each accepted append keeps bytes.size() at most
    // kAnswerLimit, so the difference never wraps. With kAnswerLimit - 10 bytes held, a 10-byte
    // chunk fits exactly and an 11-byte chunk fails.
    if (chunk.size() > kAnswerLimit - bytes.size())
      return fail(uncertain("core_response_limit", "Core response exceeded its byte limit", 502));
    bytes.append(chunk);
    return {};
  }

  // Stays false unless head saw the representation header with exactly kLean.
  bool lean = false;
  std::string bytes;

 private:
  runtime::Runtime& rt_;
};

// An error passes through unchanged; an answer is printed with its status's exit kind.
Result<output::CommandOutput> rendered(Result<CoreAnswer> answer) {
  if (!answer) return fail(std::move(answer.error()));
  return interaction_output(*answer);
}

}  // namespace

bool is_lean_answer(const json::Value& doc, const namespace_connection::Identity& identity) {
  const json::Value* control = doc.is_object() ? doc.find("control") : nullptr;
  if (!control) return false;
  // Compared as one JSON array, so order matters: the same four ids in another order, or with an
  // extra element, fail.
  const json::Value expected_target(json::Array{identity.instance_id, identity.lineage_id,
                                                identity.branch_id, identity.incarnation_id});
  const json::Value* target = control->find("target");
  if (!target || !target->is_array() || !(*target == expected_target)) return false;
  if (!text_is(control, "outcome", "committed")) return false;
  const std::string* attempt = text_member(control, "attempt");
  // The attempt must parse as a UUID; any other string fails.
  if (!attempt || !ids::parse_uuid(*attempt)) return false;
  // Only presence is tested, so "value": null passes.
  return doc.find("value") != nullptr;
}

// Exit kind kRemote; the two details tell callers that the outcome is unknown and must not be
// retried automatically.
CliError uncertain(std::string code, std::string message, std::uint16_t status) {
  return CliError(std::move(code), std::move(message), status, ExitKind::kRemote)
      .with_detail("outcome", "unknown")
      .with_detail("retry_disposition", "never_automatic");
}

Result<url::Url> validate_base_url(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return fail(core_grant::invalid("Core endpoint is invalid"));
  const url::Url& u = *parsed;
  // HTTPS needs a non-empty host; plain HTTP is accepted only for a loopback host.
  bool scheme_ok = (u.scheme == "https" && !u.host.empty()) ||
                   (u.scheme == "http" && url::is_loopback_host(u.host));
  // The path must be exactly "/", because send replaces it whole with the interaction path; a base
  // such as "/api" is refused rather than silently dropped.
  if (!scheme_ok || !u.username.empty() || !u.password.empty() || u.query || u.fragment || u.path != "/")
    return fail(core_grant::invalid("Core endpoint must use HTTPS or loopback HTTP without credentials"));
  return std::move(*parsed);
}

// Every condition must hold: status 409, a JSON body, the stale-admission code, all four recovery
// details, a UUID attempt_id and one of the four reasons. Any mismatch leaves the 409 as an
// ordinary answer for the caller.
bool refresh_admission(const CoreAnswer& answer) {
  if (answer.status != 409) return false;
  auto doc = json::parse(answer.body);
  if (!doc) return false;
  const json::Value* error = doc->find("error");
  if (!text_is(error, "code", "interaction_admission_stale")) return false;
  // error cannot be null here, since text_is returned true for one of its members.
  const json::Value* details = error->find("details");
  if (!text_is(details, "recovery_protocol", "velmora.interaction-recovery.v1") ||
      !text_is(details, "outcome", "not_started") || !text_is(details, "failure_stage", "pre_execution") ||
      !text_is(details, "retry_disposition", "renew_admission_once"))
    return false;
  const std::string* attempt = text_member(details, "attempt_id");
  if (!attempt || !ids::parse_uuid(*attempt)) return false;
  const std::string* reason = text_member(details, "reason");
  return reason && (*reason == "endpoint_changed" || *reason == "admission_expired" ||
                    *reason == "admission_policy_changed" || *reason == "admission_projection_changed");
}

Result<CoreAnswer> send(runtime::Runtime& rt, const core_grant::Grant& grant, std::string_view route,
                        const json::Value& body, const std::vector<std::string>& includes,
                        const std::optional<std::string>& idempotency_key, SuccessCheck check) {
  // With a namespace connection the runtime's base URL is the endpoint; without one the grant's
  // own base URL is.
  const auto& connection = rt.namespace_connection;
  auto endpoint = validate_base_url(connection ? std::string_view(rt.base_url) : grant.base_url);
  if (!endpoint) return fail(std::move(endpoint.error()));
  url::Url target = std::move(*endpoint);
  // The branch id and route go into the path as they are.
  target.set_path("/v1/interaction/" + grant.branch_id + "/" + std::string(route));
  const auto limit = time_limit(route);

  // Checked before any network traffic, so "not_started" is certain and the caller knows nothing
  // reached Core.
  if (!grant.identity)
    return fail(core_grant::invalid(
                    "Core admission omitted the exact physical identity; no interaction was sent")
                    .with_detail("outcome", "not_started"));
  // The runtime's base URL is always validated as the canonical origin, even when the grant's
  // endpoint is the one used, so an invalid runtime URL fails every send.
  auto canonical = validate_base_url(rt.base_url);
  if (!canonical) return fail(std::move(canonical.error()));
  std::vector<url::Url> published;
  if (connection) {
    // The connection may rewrite the target from the identity, method and body; its published
    // route URLs then bound where request_route may send it.
    auto destination = connection->destination(grant.identity, "POST", target, body);
    if (!destination) return fail(std::move(destination.error()));
    target = std::move(*destination);
    published = connection->route_urls();
  }
  // Gives the final URL and, when routed internally, an origin value that is sent as a header
  // below.
  auto routed = internal_api::request_route(target, *canonical, connection ? &published : nullptr,
                                            rt.system());
  if (!routed) return fail(std::move(routed.error()));

  // A client of its own for this interaction: never following redirects, without proxies
  // while the internal origin variable is present, connecting within 10 s.
  http::ConnectionClient client(rt.system(), rt.system().env(internal_api::kOriginVariable).has_value());
  http::Request request;
  request.method = http::Method::kPost;
  request.url = std::move(routed->url);
  // Fresh per-request headers from the runtime, to which the bearer and content headers are added.
  request.headers = rt.next_headers();
  if (auto ok = http::insert_bearer(request.headers, &grant.token); !ok) return fail(std::move(ok.error()));
  request.headers.emplace_back("content-type", "application/json");
  if (routed->internal_origin) request.headers.emplace_back(internal_api::kOriginHeader, *routed->internal_origin);
  if (idempotency_key) request.headers.emplace_back("idempotency-key", *idempotency_key);
  request.headers.emplace_back(kRepresentationHeader, kLean);
  // A std::set removes duplicates and sorts: runtime includes {"b","a"} plus call includes
  // {"a","c"} give the header "a,b,c".
  std::set<std::string> include_set(rt.response_include.begin(), rt.response_include.end());
  include_set.insert(includes.begin(), includes.end());
  // The header is left out when both lists are empty.
  if (!include_set.empty()) {
    std::string joined;
    for (const auto& word : include_set) {
      if (!joined.empty()) joined += ',';
      joined += word;
    }
    request.headers.emplace_back("x-velmora-include", std::move(joined));
  }
  request.body = json::write_compact(body);
  // The total time limit depends on the route (130 s or 30 s); connecting gets 10 s of it whatever
  // the route.
  request.timeout = limit;
  request.connect_timeout = 10s;

  AnswerSink sink(rt);
  auto head = client.transfer(request, sink);
  // Removes the bearer from the request's headers right after the transfer, whether it succeeded
  // or not, before any return below.
  http::wipe_authorization(request.headers);
  if (!head) {
    auto& failure = head.error();
    // A local failure came from the client itself; only http_client_create_failed is remapped, to
    // an internal error that keeps its details, and the others are returned as they are.
    if (failure.local) {
      if (failure.local->code != "http_client_create_failed") return fail(std::move(*failure.local));
      CliError e("http_client_create_failed", "Could not initialize Core transport", 500, ExitKind::kInternal);
      e.details = std::move(failure.local->details);
      return fail(std::move(e));
    }
    // Both cases are uncertain 503 errors and differ only in their message: whether the head
    // arrived before the transfer broke.
    if (!failure.head_received)
      return fail(uncertain("core_outcome_unknown",
                            "Core did not return an outcome; the interaction was not retried", 503));
    return fail(uncertain("core_outcome_unknown",
                          "Core response was interrupted; the interaction was not retried", 503));
  }

  const std::uint16_t status = head->status;
  const bool success = http::is_success(status);
  std::optional<json::Value> doc;
  // Only success bodies are parsed; error bodies are passed on unparsed.
  if (success) {
    if (auto parsed = json::parse(sink.bytes)) doc = std::move(*parsed);
  }
  // A caller that reads the value itself names what a success without one lacks; every other
  // success must be the whole lean form.
  const bool has_value = doc && doc->is_object() && doc->find("value");
  // For example, a 200 whose body is not JSON under kCallerReadsValue skips every check below and
  // goes to the caller; under kWhole it fails as core_response_invalid or as an invalid lean
  // response.
  const bool left_to_caller = success && check == SuccessCheck::kCallerReadsValue && !has_value;
  if (!left_to_caller) {
    // Applies to error statuses too: a 500 with bytes that are not UTF-8 becomes
    // core_response_invalid instead of being passed through.
    if (!json::is_valid_utf8(sink.bytes))
      return fail(uncertain("core_response_invalid", "Core response was not UTF-8 JSON", 502));
    if (success && !doc)
      return fail(uncertain("core_outcome_unknown",
                            "Invalid lean response; the interaction was not retried", 502));
    // grant.identity was checked non-null before sending, so it can be dereferenced here.
    if (success && (!sink.lean || !is_lean_answer(*doc, *grant.identity)))
      return fail(uncertain("core_outcome_unknown",
                            "Lean response format or target differs; the interaction was not retried",
                            502));
  }
  // Core refused the credential: the next interaction is admitted afresh.
  if (status == 401 || status == 403) {
    // A failed discard replaces the answer with its own error.
    if (auto ok = core_grant::discard(rt, grant); !ok) return fail(std::move(ok.error()));
  }
  // The third field is left empty: the body goes on as the raw bytes received.
  return CoreAnswer{status, std::move(sink.bytes), json::Value()};
}

Result<CoreAnswer> raw_with_options(const std::optional<json::Value>& limits, runtime::Runtime& rt,
                                    std::string_view route, std::string_view lane,
                                    const json::Value& body, const std::vector<std::string>& includes,
                                    const std::optional<std::string>& idempotency_key,
                                    SuccessCheck check) {
  // Checked before the channel lookup and admission, so a bad key costs no grant.
  if (idempotency_key && !idempotency_key_allowed(*idempotency_key, route))
    return fail(CliError("idempotency_key_invalid",
                         "Use an 8\u2013128 character operation key (letters, digits, dot, underscore, "
                         "colon or hyphen) with Exec or ontology invocation",
                         400, ExitKind::kUsage));
  auto channel = core_routes::channel(route);
  if (!channel) return fail(CliError("channel_invalid", "Unknown interaction channel", 400, ExitKind::kUsage));

  // For a route whose channel is c on lane "write" this gives {"channels":[c],"lane":"write"},
  // with "limits" added when given.
  json::Object admission{{"channels", json::Value(json::Array{json::Value(*channel)})}, {"lane", lane}};
  if (limits) admission.emplace("limits", *limits);
  // Kept whole so that the renewal asks for exactly the same admission.
  const json::Value admission_body(std::move(admission));

  auto grant = core_grant::acquire(rt, admission_body);
  if (!grant) return fail(std::move(grant.error()));
  auto answer = send(rt, *grant, route, body, includes, idempotency_key, check);
  // Errors and ordinary answers are returned as they are; only a recognised stale-admission 409
  // goes on.
  if (!answer || !refresh_admission(*answer)) return answer;

  // Core has not started the interaction and asks for one renewed admission.
  if (auto ok = core_grant::discard(rt, *grant); !ok) return fail(std::move(ok.error()));
  auto renewed = core_grant::acquire(rt, admission_body);
  if (!renewed) return fail(std::move(renewed.error()));
  // The second answer is returned whatever it is, even another stale 409, so there are at most two
  // sends.
  return send(rt, *renewed, route, body, includes, idempotency_key, check);
}

namespace {

// The printed form of an answer, with the exit kind of its status unless the run did not
// succeed whatever the status: then it is never a success.
output::CommandOutput printed_answer(const CoreAnswer& answer, bool failed) {
  std::string text;
  // The parse only decides whether the body is printed verbatim; the parsed value is not kept.
  if (json::parse(answer.body)) {
    text = answer.body;
  } else {
    failed = true;  // the error printed in its place
    // The body may repeat submitted values, so only its size is shown.
    json::Object details{{"body_bytes", answer.body.size()}, {"http_status", answer.status}};
    json::Object error{{"code", "core_response_not_json"},
                       {"details", json::Value(std::move(details))},
                       {"message", "Core answered HTTP " + std::to_string(answer.status) +
                                       " with a body that isn't JSON; it isn't shown because it can "
                                       "repeat submitted values"},
                       {"status", answer.status}};
    text = json::write_compact(json::Value(json::Object{{"error", json::Value(std::move(error))}}));
  }
  // Only a success kind is raised to kRemote by failed; error kinds stay as they are. A 200 with a
  // non-JSON body exits kRemote, while a 404 keeps its own kind.
  ExitKind kind = passthrough::exit_kind_for_status(answer.status);
  if (failed && kind == ExitKind::kSuccess) kind = ExitKind::kRemote;
  return output::CommandOutput::text(passthrough::json_stdout(std::move(text)), kind);
}

}  // namespace

output::CommandOutput interaction_output(const CoreAnswer& answer) {
  return printed_answer(answer, false);
}

output::CommandOutput unfinished_output(const CoreAnswer& answer) {
  return printed_answer(answer, true);
}

Result<output::CommandOutput> execute(runtime::Runtime& rt, std::string_view route,
                                      std::string_view lane, const json::Value& body) {
  // No limits, includes or key, with the default whole-lean check.
  return rendered(raw_with_options(std::nullopt, rt, route, lane, body, {}, std::nullopt));
}

Result<output::CommandOutput> execute_with_idempotency(const std::optional<json::Value>& limits,
                                                       runtime::Runtime& rt, std::string_view route,
                                                       std::string_view lane, const json::Value& body,
                                                       const std::optional<std::string>& idempotency_key) {
  return rendered(raw_with_options(limits, rt, route, lane, body, {}, idempotency_key));
}

Result<output::CommandOutput> execute_with_limits(const std::optional<json::Value>& limits,
                                                  runtime::Runtime& rt, std::string_view route,
                                                  std::string_view lane, const json::Value& body) {
  return rendered(raw_with_options(limits, rt, route, lane, body, {}, std::nullopt));
}

Result<CoreAnswer> raw_with_detail(runtime::Runtime& rt, std::string_view route, std::string_view lane,
                                   const json::Value& body, const std::vector<std::string>& includes,
                                   SuccessCheck check) {
  // The only entry point that forwards includes and a SuccessCheck, and it returns the answer
  // unrendered.
  return raw_with_options(std::nullopt, rt, route, lane, body, includes, std::nullopt, check);
}

json::Value exec_body(std::string_view operation_key, json::Value input) {
  json::Object identity{{"kind", "current"}, {"operation_key", operation_key}};
  return json::Value(json::Object{{"identity", json::Value(std::move(identity))}, {"input", std::move(input)}});
}

namespace native_facade {

Result<output::CommandOutput> execute(runtime::Runtime& rt, std::string_view lane,
                                      std::string_view operation_key, const json::Value& input,
                                      const std::optional<std::string>& idempotency_key) {
  // Always the "exec" route, with no limits.
  return execute_with_idempotency(std::nullopt, rt, "exec", lane, exec_body(operation_key, input),
                                  idempotency_key);
}

Result<output::CommandOutput> filesystems(runtime::Runtime& rt, std::string_view lane,
                                          const json::Value& request) {
  const json::Value* operation = request.find("operation");
  const json::Value* input = request.find("input");
  if (!operation || !operation->is_string() || !input || !input->is_object())
    return fail(invalid_request());
  constexpr std::string_view kPrefix = "filesystem.";
  const std::string& op = operation->as_string();
  // "read" becomes "filesystem.read"; "filesystem.read" is kept as it is.
  std::string key = op.starts_with(kPrefix) ? op : std::string(kPrefix) + op;
  // The request's own "request_id" is the key; the filesystem commands carry it inside the
  // input, and a mutation sent without its key could be applied twice on a retry.
  std::optional<std::string> idempotency_key;
  // A top-level string request_id takes precedence over one inside input; non-string ids are
  // ignored, leaving no key. raw_with_options still applies the key's length and character rule.
  if (const json::Value* id = request.find("request_id"); id && id->is_string()) {
    idempotency_key = id->as_string();
  } else if (const json::Value* inner = input->find("request_id"); inner && inner->is_string()) {
    idempotency_key = inner->as_string();
  }
  // The input is sent whole, including any request_id it carries.
  return execute(rt, lane, key, *input, idempotency_key);
}

CliError invalid_request() {
  return CliError("filesystem_input_invalid", "Filesystem operation and object input are required.", 400,
                  ExitKind::kUsage);
}

}  // namespace native_facade

Result<output::CommandOutput> knowledge_publish(runtime::Runtime& rt, const json::Value& input) {
  return native_facade::execute(rt, "write", "knowledge.document.publish-from-file", input, std::nullopt);
}

Result<output::CommandOutput> knowledge_reconcile(runtime::Runtime& rt) {
  // An empty object as input, on the "write" lane and without a key.
  return native_facade::execute(rt, "write", "knowledge.release.reconcile", json::Value::object(),
                                std::nullopt);
}

}  // namespace velmora::core_transport
