/*
 * Builds and sends the platform requests of the filesystem commands. Each request is assembled
 * whole as a `Call` first: identifiers are put in canonical form and request ids are chosen.
 * `send` then passes it to `request`, which attaches the stored bearer and unwraps the answer
 * through `answer_data`. Changes go through `mutation_request` or `change_call_request`, which
 * store the request id in the `Call`. As a result, a bad filesystem found after the id is chosen,
 * and any failure while sending, come back through `retry_error` with that id. `frame` and `scope`
 * run before any request and produce the collection path that every builder takes as its base.
 */
#include "filesystem/filesystem.hpp"

#include <utility>

#include "core/ascii.hpp"
#include "core/ids.hpp"
#include "core/state.hpp"
#include "net/api_envelope.hpp"
#include "net/cli_session.hpp"
#include "net/request_context.hpp"
#include "net/transport.hpp"

namespace velmora::filesystem {

namespace {

// The match ignores case, so "URN:UUID:abc" also counts as a URN and gets the length check in
// `identifier`.
bool has_urn_prefix(std::string_view text) { return ascii::starts_with_any_case(text, "urn:uuid:"); }

// Shared by the three upload recovery commands. Only the upload id is checked here; `call_request`
// checks the filesystem. None of them carries a request id, so their failures get no retry
// details.
Result<Call> upload_request(std::string_view base, const filesystem_args::Upload& args,
                            std::string_view operation) {
  auto upload = identifier(args.upload);
  if (!upload) return fail(std::move(upload.error()));
  return call_request(base, args.filesystem, operation, json::Object{{"upload_id", *upload}});
}

}  // namespace

// ----- identifiers and small pieces -----

CliError identifier_invalid() {
  // The first three errors are usage errors found before anything is sent; `invalid` is the only
  // one with status 502 and `ExitKind::kRemote`.
  return CliError("filesystem_identifier_invalid",
                  "Filesystem, upload and request identifiers must be UUIDs", 400, ExitKind::kUsage);
}

// Raised by `scope` when any one of --org, --project or --instance is absent.
CliError owner_required() {
  return CliError("filesystem_owner_required",
                  "Specify --org, --project and --instance for the standalone filesystem", 400,
                  ExitKind::kUsage);
}

// Raised by `scope` when a session target is selected and differs in org, project or instance.
CliError target_mismatch() {
  return CliError("filesystem_target_mismatch",
                  "Explicit filesystem ownership differs from the selected CLI session", 400,
                  ExitKind::kUsage);
}

CliError invalid() {
  return CliError("filesystem_response_invalid", "Filesystem response is invalid", 502,
                  ExitKind::kRemote);
}

// For example, "urn:uuid:" (9 characters) plus a 36-character hyphenated UUID gives 45. A URN that
// wraps the 32 bare digits is 41 characters long and is refused here, even if `parse_uuid` would
// take it.
Result<std::string> identifier(std::string_view text) {
  // The URN form is the hyphenated form behind its prefix, nothing shorter.
  if (has_urn_prefix(text) && text.size() != 45) return fail(identifier_invalid());
  // Whatever `parse_uuid` rejects is reported as the one `identifier_invalid` error; no other
  // detail is kept.
  auto canonical = ids::parse_uuid(text);
  if (!canonical) return fail(identifier_invalid());
  return std::move(*canonical);
}

Result<std::string> request_id(const std::optional<std::string>& key) {
  // A given key is validated and canonicalised, not used as typed. So a braced key and its
  // hyphenated spelling give the same request id when the command is repeated.
  if (key) return identifier(*key);
  // A fresh id on every run, so repeating a change without --idempotency-key makes a new request
  // instead of resolving the earlier one.
  return ids::new_uuid();
}

Result<json::Value> read_input(std::string path, const std::optional<std::string>& snapshot) {
  json::Object input{{"path", std::move(path)}};
  if (snapshot) {
    // A malformed snapshot id fails here, before any request exists, so reads never send an
    // unchecked snapshot.
    auto id = identifier(*snapshot);
    if (!id) return fail(std::move(id.error()));
    input["snapshot_id"] = std::move(*id);
  }
  return json::Value(std::move(input));
}

CliError retry_error(CliError error, std::string_view request_id) {
  // `with_detail` is called on the copy taken by value, so the caller's error object is not
  // touched.
  error.with_detail("idempotency_key", std::string(request_id));
  error.with_detail("retry", std::string(kRetryText));
  return error;
}

// ----- requests as values -----

json::Value envelope(std::string_view operation, json::Value input) {
  // Both `call_request` and `instance_request` post this same shape; only the URL differs.
  return json::Object{{"input", std::move(input)}, {"operation", std::string(operation)}};
}

Result<Call> call_request(std::string_view base, std::string_view filesystem,
                          std::string_view operation, json::Value input) {
  // The URL uses the canonical id, so a filesystem typed in upper case or with braces still yields
  // a lower-case, hyphenated path segment.
  auto id = identifier(filesystem);
  if (!id) return fail(std::move(id.error()));
  // The third field is the query, left empty for posts. The request id stays empty, so failures of
  // plain calls carry no retry details.
  return Call{{http::Method::kPost, std::string(base) + "/" + *id + "/commands", std::nullopt,
               envelope(operation, std::move(input))},
              std::nullopt};
}

Result<Call> change_call_request(std::string_view base, std::string_view filesystem,
                                 std::string_view operation, json::Value input,
                                 std::string request_id) {
  auto call = call_request(base, filesystem, operation, std::move(input));
  // The only failure of `call_request` is a malformed filesystem. It gets the retry details
  // because the request id is already settled, and the user may repeat the command with it.
  if (!call) return fail(retry_error(std::move(call.error()), request_id));
  // Stored so that `send` adds the same retry details to any failure after the request goes out.
  call->request_id = std::move(request_id);
  return call;
}

Result<Call> mutation_request(std::string_view base, std::string_view filesystem,
                              std::string_view operation, json::Value input,
                              std::uint64_t expected_revision,
                              const std::optional<std::string>& idempotency_key) {
  // The id is settled first, so a malformed key fails with no retry details: there is no valid id
  // to repeat with yet.
  auto id = request_id(idempotency_key);
  if (!id) return fail(std::move(id.error()));
  // Both fields are added to the input the caller built, so callers pass an object; `change` in
  // entries adds "path" to it before this.
  input.set("expected_revision", expected_revision);
  input.set("request_id", *id);
  return change_call_request(base, filesystem, operation, std::move(input), std::move(*id));
}

// No identifier is checked, so this cannot fail. `request_id` stays empty;
// `configure_retention_request` fills it in afterwards.
Call instance_request(std::string_view base, std::string_view operation, json::Value input) {
  return Call{{http::Method::kPost, std::string(base) + "/commands", std::nullopt,
               envelope(operation, std::move(input))},
              std::nullopt};
}

// ----- sending -----

Result<json::Value> answer_data(std::uint16_t status, std::string_view body) {
  // A remote "error" in the body comes back here as the failure, whatever the HTTP status.
  auto decoded = api_envelope::ApiEnvelope::decode(status, body);
  if (!decoded) return fail(std::move(decoded.error()));
  // `into_data` is called on the moved envelope, so `decoded` must not be read after this line.
  auto data = std::move(*decoded).into_data();
  // "data": null is no answer either: nothing downstream could tell it from a success.
  if (data && data->is_null()) return fail(api_envelope::missing_data_error(status));
  return data;
}

Result<json::Value> request(request_context::RequestContext& context,
                            const platform_request::PlatformRequest& request) {
  // The token is wiped when it goes out of scope, whatever the outcome.
  auto token = context.cli_bearer();
  // Without a usable bearer, the call fails before any HTTP client is built.
  if (!token) return fail(std::move(token.error()));
  auto client = request_context::http_client(context);
  if (!client) return fail(std::move(client.error()));
  // The token is passed by address, and it lives in this scope until the request returns. The
  // query and body come unchanged from the built request.
  auto answer = client->raw_json_request(context, request.method, request.path, request.query,
                                         &*token, request.body, {});
  if (!answer) return fail(std::move(answer.error()));
  // The status and body go to `answer_data` whatever the status, so its decoding decides between
  // success and failure.
  return answer_data(answer->status, answer->body);
}

Result<json::Value> send(request_context::RequestContext& context, const Call& call) {
  auto data = request(context, call.request);
  // Only calls that carry a request id get the retry details; read failures come back unchanged.
  if (!data && call.request_id) return fail(retry_error(std::move(data.error()), *call.request_id));
  return data;
}

Result<json::Value> call(request_context::RequestContext& context, std::string_view base,
                         std::string_view filesystem, std::string_view operation,
                         json::Value input) {
  // Built without a request id, so this helper suits reads only: its failures never carry retry
  // details.
  auto r = call_request(base, filesystem, operation, std::move(input));
  if (!r) return fail(std::move(r.error()));
  return send(context, *r);
}

// ----- whole filesystems, the instance, and the upload recovery commands -----

Result<Call> list_request(std::string_view base, const filesystem_args::Page& page) {
  // Listing uses the collection itself with GET and a query, not an envelope. With the default
  // page this sends {"limit": 100}.
  json::Object query{{"limit", page.limit}};
  if (page.after) query["after"] = *page.after;
  return Call{{http::Method::kGet, std::string(base), json::Value(std::move(query))}, std::nullopt};
}

Result<Call> create_request(std::string_view base, const filesystem_args::Create& args) {
  // No filesystem id exists yet, so the only local check is the idempotency key.
  auto id = request_id(args.idempotency_key);
  if (!id) return fail(std::move(id.error()));
  // The same id goes both in the body and in the `Call`, so a failure while sending names the id
  // the platform saw.
  json::Value body = json::Object{{"name", args.name}, {"request_id", *id}};
  return Call{platform_request::PlatformRequest{http::Method::kPost, std::string(base)}.with_body(std::move(body)),
              *id};
}

Result<Call> show_request(std::string_view base, const filesystem_args::Resource& args) {
  return call_request(base, args.filesystem, "filesystem.show", json::Value::object());
}

Result<Call> fork_request(std::string_view base, const filesystem_args::Fork& args) {
  auto id = request_id(args.idempotency_key);
  if (!id) return fail(std::move(id.error()));
  json::Object input{{"name", args.name}, {"request_id", *id}};
  // A snapshot suppresses the revision. With --snapshot X --expected-revision 5, only
  // "snapshot_id" is sent.
  if (args.snapshot) {
    auto snapshot = identifier(*args.snapshot);
    if (!snapshot) return fail(std::move(snapshot.error()));
    input["snapshot_id"] = *snapshot;
  } else {
    // An absent revision is sent as an explicit JSON null, not left out.
    input["expected_revision"] =
        args.expected_revision ? json::Value(*args.expected_revision) : json::Value();
  }
  // Sent through `change_call_request`, so a malformed filesystem, found after the id is chosen,
  // already carries the retry details.
  return change_call_request(base, args.filesystem, "filesystem.fork", std::move(input),
                             std::move(*id));
}

Result<Call> delete_request(std::string_view base, const filesystem_args::Retire& args) {
  // The input starts empty and gets only "expected_revision" and "request_id" from
  // `mutation_request`.
  return mutation_request(base, args.filesystem, "filesystem.delete", json::Value::object(),
                          args.mutation.expected_revision, args.mutation.idempotency_key);
}

Call storage_request(std::string_view base) {
  return instance_request(base, "storage.show", json::Value::object());
}

Call cleanup_request(std::string_view base) {
  return instance_request(base, "cleanup.run", json::Value::object());
}

Result<Call> configure_retention_request(std::string_view base,
                                         const filesystem_args::ConfigureRetention& args) {
  // The only local check is the key. The instance command has no filesystem id, so nothing can
  // fail after the id is chosen.
  auto id = request_id(args.idempotency_key);
  if (!id) return fail(std::move(id.error()));
  json::Value input = json::Object{{"expected_policy_revision", args.expected_policy_revision},
                                   {"recovery_seconds", args.recovery_seconds},
                                   {"request_id", *id}};
  Call out = instance_request(base, "retention.configure", std::move(input));
  // Set by hand, because `instance_request` leaves the request id empty; without it, send failures
  // would lack retry details.
  out.request_id = *id;
  return out;
}

Result<Call> upload_status_request(std::string_view base, const filesystem_args::Upload& args) {
  // The upload id is checked before the filesystem id, so a call with both malformed reports one
  // `identifier_invalid` either way.
  return upload_request(base, args, "upload.status");
}

Result<Call> upload_commit_request(std::string_view base, const filesystem_args::Upload& args) {
  return upload_request(base, args, "upload.commit");
}

Result<Call> upload_abort_request(std::string_view base, const filesystem_args::Upload& args) {
  return upload_request(base, args, "upload.abort");
}

// ----- the frame -----

std::string collection_path(std::string_view org, std::string_view project,
                            std::string_view instance) {
  // Any escaping of the three keys is left to `transport::instance_path`.
  return transport::instance_path(org, project, instance, std::nullopt, "filesystems");
}

Result<std::string> scope(runtime::Runtime& rt, const filesystem_args::Scope& args) {
  // Presence is checked before the name checks, so a missing option is reported as
  // `owner_required`, even when another option is malformed.
  if (!args.org || !args.project || !args.instance) return fail(owner_required());
  if (auto ok = state::validate_name("org", *args.org); !ok) return fail(std::move(ok.error()));
  if (auto ok = state::validate_name("project", *args.project); !ok)
    return fail(std::move(ok.error()));
  if (auto ok = state::validate_name("instance", *args.instance); !ok)
    return fail(std::move(ok.error()));
  // A failure to resolve the selected target ends the scope. When no target is selected, the
  // comparison below is skipped and the explicit options stand alone.
  auto target = rt.optional_selected_target();
  if (!target) return fail(std::move(target.error()));
  // The session's branch plays no part: the filesystems belong to the instance.
  if (*target && ((*target)->org != *args.org || (*target)->project != *args.project ||
                  (*target)->instance != *args.instance))
    return fail(target_mismatch());
  // Built from the options, not from the session, which at this point can only match them.
  return collection_path(*args.org, *args.project, *args.instance);
}

Result<std::string> frame(runtime::Runtime& rt, const filesystem_args::Scope& args) {
  // Sign-in and session come first, so a sign-in may precede the scope errors.
  if (auto signed_in = rt.ensure_auth(); !signed_in) return fail(std::move(signed_in.error()));
  // Resolving "--session" comes before `scope`, which reads the selected target.
  if (auto resolved = cli_session::resolve_cli_session_target_if_present(rt); !resolved)
    return fail(std::move(resolved.error()));
  return scope(rt, args);
}

}  // namespace velmora::filesystem
