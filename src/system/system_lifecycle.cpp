/*
 * Builds the requests of the `system` family from parsed arguments, checking every identifier
 * locally before a request exists. draft_path and release_path check one identifier each and
 * return it as an escaped path segment behind a fixed prefix; the builders pass that path to
 * plain, which pairs it with the owner and method in an OwnerRequest, and then add a JSON body or
 * query where the route needs one. fingerprint_request serves the release routes that may add an
 * action segment after the fingerprint. The native routes run native_selection before they touch
 * any path. Nothing is sent here: each builder only returns the request or the first local error.
 */
#include "system/system_lifecycle.hpp"

#include <cstdint>
#include <utility>

#include "core/ids.hpp"
#include "net/transport.hpp"

namespace velmora::system_lifecycle {

namespace {

// is_registration's upper bound: a 128-byte registration passes, 129 bytes fail.
constexpr std::size_t kMaxRegistrationLength = 128;

// Every local failure carries status 400 and the usage exit kind, which separates a refused
// argument from a remote refusal.
CliError usage(std::string code, std::string message) {
  return CliError(std::move(code), std::move(message), 400, ExitKind::kUsage);
}

// Only ASCII digits, letters and "-", ".", ":", "_" pass; a space or "/" makes the whole
// registration invalid.
bool is_registration_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
         c == '.' || c == ':' || c == '_';
}

// Empty or overlong text fails before the byte scan; "pg-16.2" passes, "pg 16" stops at the space.
bool is_registration(std::string_view text) {
  if (text.empty() || text.size() > kMaxRegistrationLength) return false;
  for (char c : text)
    if (!is_registration_byte(c)) return false;
  return true;
}

// No checks of its own: each caller has already validated whatever went into `path`.
OwnerRequest plain(http::Method method, const system_args::SystemOwnerArgs& owner,
                   std::string path) {
  return OwnerRequest{owner, {method, std::move(path)}};
}

// Example: prefix "releases", fingerprint F, action "withdraw" gives "releases/{escaped
// F}/withdraw"; an empty action leaves the path ending at the fingerprint, and std::nullopt leaves
// the request without a body.
Result<OwnerRequest> fingerprint_request(const system_args::ReleaseIdArgs& args,
                                         std::string_view prefix, http::Method method,
                                         std::string_view action,
                                         std::optional<json::Value> request_body) {
  auto path = release_path(prefix, args.fingerprint);
  if (!path) return fail(std::move(path.error()));
  if (!action.empty()) path->append("/").append(action);
  OwnerRequest r = plain(method, args.owner, std::move(*path));
  r.request.body = std::move(request_body);
  return r;
}

}  // namespace

// ----- owner scopes -----

Result<void> publisher(const system_args::SystemOwnerArgs& owner) {
  // Exact comparison, so any other scope, empty included, fails.
  if (owner.owner_scope == "publisher") return {};
  return fail(usage("publisher_scope_required",
                    "Native authoring uses --owner-scope publisher; inspect installed branch "
                    "implementations through branch services"));
}

// ----- identifiers and paths -----

Result<std::string> draft_path(std::string_view id) {
  // The UUID is parsed only as a check; the path keeps the id as typed, escaped, not a canonical
  // spelling of it.
  if (!ids::parse_uuid(id)) return fail(usage("draft_id_invalid", "Provide the exact draft UUID"));
  return "drafts/" + transport::path_segment(id);
}

Result<std::string> release_path(std::string_view prefix, std::string_view fingerprint) {
  if (auto ok = core_owner::check_release_fingerprint(fingerprint); !ok)
    return fail(std::move(ok.error()));
  return std::string(prefix) + "/" + transport::path_segment(fingerprint);
}

Result<void> native_selection(const system_args::NativeReleaseArgs& args) {
  // Scope comes first, so a non-publisher sees the scope error even when the identifiers are bad
  // too; both the fingerprint and the implementation revision must pass the release-fingerprint
  // rule.
  if (auto ok = publisher(args.owner); !ok) return ok;
  if (!is_registration(args.registration))
    return fail(usage("native_registration_invalid",
                      "Choose an exact deployed native registration from system native list"));
  if (auto ok = core_owner::check_release_fingerprint(args.fingerprint); !ok) return ok;
  return core_owner::check_release_fingerprint(args.implementation_revision);
}

// ----- requests -----

Result<OwnerRequest> body_request(const system_args::OwnerBodyArgs& args, std::string path,
                                  const input::StdinText& stdin_text) {
  // The body text is turned into the request body directly, whereas draft_save parses its body so
  // it can nest it in a new object.
  auto object = args::json_body_text(args.body, stdin_text);
  if (!object) return fail(std::move(object.error()));
  OwnerRequest r = plain(http::Method::kPost, args.owner, std::move(path));
  r.request.body = std::move(*object).into_body();
  return r;
}

Result<OwnerRequest> draft_show(const system_args::DraftIdArgs& args) {
  auto path = draft_path(args.draft_id);
  if (!path) return fail(std::move(path.error()));
  return plain(http::Method::kGet, args.owner, std::move(*path));
}

Result<OwnerRequest> draft_save(const system_args::DraftSaveArgs& args,
                                const input::StdinText& stdin_text) {
  auto path = draft_path(args.draft.draft.draft_id);
  if (!path) return fail(std::move(path.error()));
  auto package = args::json_body(args.body, stdin_text);
  if (!package) return fail(std::move(package.error()));
  OwnerRequest r = plain(http::Method::kPut, args.draft.draft.owner, std::move(*path));
  // The package is nested beside the revision, e.g. {"package": {...}, "revision": 3}, so the save
  // applies only at that exact revision.
  r.request.body = json::Value(json::Object{{"package", std::move(*package)},
                                            {"revision", json::Value(args.draft.revision)}});
  return r;
}

// Taken by value so the owner can be moved into the request.
Result<OwnerRequest> revision_request(system_args::DraftRevisionArgs args, std::string_view action) {
  auto path = draft_path(args.draft.draft_id);
  if (!path) return fail(std::move(path.error()));
  path->append("/").append(action);
  OwnerRequest r = plain(http::Method::kPost, std::move(args.draft.owner), std::move(*path));
  r.request.body = json::Value(json::Object{{"revision", json::Value(args.revision)}});
  return r;
}

Result<OwnerRequest> draft_publish(const system_args::DraftPublishArgs& args) {
  auto r = revision_request(args.draft, "publish");
  if (!r) return r;
  // Without a distribution the body stays {"revision": N} from revision_request; with one it is
  // rebuilt, e.g. {"distribution": "public", "revision": 5}. The distribution text itself is not
  // checked here.
  if (args.distribution) {
    json::Value body = json::Object{{"revision", json::Value(args.draft.revision)}};
    body.set("distribution", *args.distribution);
    r->request.body = std::move(body);
  }
  return r;
}

Result<OwnerRequest> release_list(const system_args::ReleaseListArgs& args) {
  // With no cursor any owner scope may list; only a cursor brings the publisher and fingerprint
  // checks.
  OwnerRequest r = plain(http::Method::kGet, args.owner, "releases");
  if (!args.cursor) return r;
  if (args.owner.owner_scope != "publisher")
    return fail(usage("release_cursor_invalid", "A cursor requires --owner-scope publisher"));
  if (auto ok = core_owner::check_release_fingerprint(*args.cursor); !ok) return fail(std::move(ok.error()));
  // The cursor travels as a query value, not a path segment, so it is not escaped here.
  r.request.query = json::Value(json::Object{{"cursor", *args.cursor}});
  return r;
}

Result<OwnerRequest> release_show(const system_args::ReleaseIdArgs& args, std::string_view prefix) {
  return fingerprint_request(args, prefix, http::Method::kGet, "", std::nullopt);
}

Result<OwnerRequest> release_successor(const system_args::SuccessorArgs& args) {
  // The intended version is sent as typed, with no local check.
  return fingerprint_request(args.release, "releases", http::Method::kPost, "successor",
                             json::Value(json::Object{{"intended_version", args.version}}));
}

Result<OwnerRequest> release_withdraw(const system_args::WithdrawArgs& args) {
  return fingerprint_request(args.release, "releases", http::Method::kPost, "withdraw",
                             json::Value(json::Object{{"reason", args.reason}}));
}

Result<OwnerRequest> publisher_request(const system_args::SystemOwnerArgs& owner,
                                       std::string path) {
  if (auto ok = publisher(owner); !ok) return fail(std::move(ok.error()));
  return plain(http::Method::kGet, owner, std::move(path));
}

Result<OwnerRequest> native_eligibility(const system_args::NativeReleaseArgs& args) {
  // The dereference of release_path below relies on native_selection having already accepted this
  // same fingerprint.
  if (auto ok = native_selection(args); !ok) return fail(std::move(ok.error()));
  // E.g. registration "pg-16" gives "native-implementations/pg-16/releases/{escaped fingerprint}".
  std::string path = "native-implementations/" + transport::path_segment(args.registration) +
                     "/" + *release_path("releases", args.fingerprint);
  OwnerRequest r = plain(http::Method::kGet, args.owner, std::move(path));
  r.request.query = json::Value(json::Object{{"implementation_revision", args.implementation_revision}});
  return r;
}

Result<OwnerRequest> native_qualify(const system_args::NativeReleaseArgs& args) {
  if (auto ok = native_selection(args); !ok) return fail(std::move(ok.error()));
  OwnerRequest r = plain(http::Method::kPost, args.owner,
                         "native-implementations/" + transport::path_segment(args.registration) +
                             "/qualifications");
  // Here the fingerprint sits inside the JSON body, so it is sent unescaped.
  r.request.body = json::Value(json::Object{{"implementation_revision", args.implementation_revision},
                                            {"release_fingerprint", args.fingerprint}});
  return r;
}

}  // namespace velmora::system_lifecycle
