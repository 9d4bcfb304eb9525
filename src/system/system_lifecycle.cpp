#include "system/system_lifecycle.hpp"

#include <cstdint>
#include <utility>

#include "core/ids.hpp"
#include "net/cli_session.hpp"
#include "net/platform_request.hpp"
#include "net/transport.hpp"

namespace velmora::system_lifecycle {

namespace {

constexpr std::string_view kFingerprintPrefix = "sha256:";
constexpr std::size_t kFingerprintLength = 71;
constexpr std::size_t kMaxRegistrationLength = 128;

CliError usage(std::string code, std::string message) {
  return CliError(std::move(code), std::move(message), 400, ExitKind::kUsage);
}

CliError owner_required(const char* option) {
  return usage("owner_required",
               std::string("Provide --") + option + " or an explicitly selected session");
}

CliError release_scope_invalid(std::string message) {
  return usage("release_scope_invalid", std::move(message));
}

// The option's value, else the target's. The key becomes one whole path segment, so an empty
// option is refused rather than leaving the segment empty (or quietly taking the target's).
Result<std::string> key_or_target(const char* option, const std::optional<std::string>& given,
                                  const std::optional<state::SessionTargetState>& target,
                                  std::string state::SessionTargetState::*member) {
  if (given && given->empty())
    return fail(owner_required(option)
                    .with_detail("field", option)
                    .with_detail("reason", "must not be empty"));
  if (given) return *given;
  if (target) return (*target).*member;
  return fail(owner_required(option));
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool is_registration_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
         c == '.' || c == ':' || c == '_';
}

bool is_registration(std::string_view text) {
  if (text.empty() || text.size() > kMaxRegistrationLength) return false;
  for (char c : text)
    if (!is_registration_byte(c)) return false;
  return true;
}

Result<void> check_fingerprint(std::string_view fingerprint) {
  if (auto path = release_path("releases", fingerprint); !path) return fail(std::move(path.error()));
  return {};
}

OwnerRequest plain(http::Method method, const system_args::SystemOwnerArgs& owner,
                   std::string path) {
  return OwnerRequest{owner, {method, std::move(path)}};
}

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

Result<std::string> owner_path(const system_args::SystemOwnerArgs& owner, const runtime::Runtime& rt) {
  if (owner.owner_scope == "publisher") {
    if (owner.org || owner.project || owner.instance)
      return fail(usage("publisher_scope_invalid",
                        "The Velmora publisher is not a tenancy owner; omit --org, --project "
                        "and --instance"));
    return std::string("/api/publishers/velmora/core");
  }
  // A named session must be usable before any key is looked at.
  auto target = rt.optional_selected_target();
  if (!target) return fail(std::move(target.error()));

  auto org = key_or_target("org", owner.org, *target, &state::SessionTargetState::org);
  if (!org) return fail(std::move(org.error()));
  if (owner.owner_scope == "org") return transport::platform_path({"orgs", *org, "core"});

  auto project = key_or_target("project", owner.project, *target, &state::SessionTargetState::project);
  if (!project) return fail(std::move(project.error()));
  if (owner.owner_scope != "instance")
    return transport::platform_path({"orgs", *org, "projects", *project, "core"});

  auto instance = key_or_target("instance", owner.instance, *target, &state::SessionTargetState::instance);
  if (!instance) return fail(std::move(instance.error()));
  return transport::platform_path(
      {"orgs", *org, "projects", *project, "instances", *instance, "core"});
}

Result<void> publisher(const system_args::SystemOwnerArgs& owner) {
  if (owner.owner_scope == "publisher") return {};
  return fail(usage("publisher_scope_required",
                    "Native authoring uses --owner-scope publisher; inspect installed branch "
                    "implementations through branch services"));
}

// ----- identifiers and paths -----

bool is_release_fingerprint(std::string_view text) {
  if (text.size() != kFingerprintLength || !text.starts_with(kFingerprintPrefix)) return false;
  for (char c : text.substr(kFingerprintPrefix.size()))
    if (!is_lower_hex(c)) return false;
  return true;
}

Result<std::string> draft_path(std::string_view id) {
  if (!ids::parse_uuid(id)) return fail(usage("draft_id_invalid", "Provide the exact draft UUID"));
  return "drafts/" + transport::path_segment(id);
}

Result<std::string> release_path(std::string_view prefix, std::string_view fingerprint) {
  if (!is_release_fingerprint(fingerprint))
    return fail(usage("release_fingerprint_invalid", "Provide the exact sha256: fingerprint"));
  return std::string(prefix) + "/" + transport::path_segment(fingerprint);
}

Result<void> native_selection(const system_args::NativeReleaseArgs& args) {
  if (auto ok = publisher(args.owner); !ok) return ok;
  if (!is_registration(args.registration))
    return fail(usage("native_registration_invalid",
                      "Choose an exact deployed native registration from system native list"));
  if (auto ok = check_fingerprint(args.fingerprint); !ok) return ok;
  return check_fingerprint(args.implementation_revision);
}

Result<http::HeaderMap> readable_headers(const std::vector<std::string>& values) {
  if (values.size() > kMaxReadableReleases)
    return fail(release_scope_invalid("At most 128 readable releases may be supplied"));
  for (const auto& value : values)
    if (auto ok = check_fingerprint(value); !ok) return fail(std::move(ok.error()));
  http::HeaderMap headers;
  if (values.empty()) return headers;
  std::string text = json::write_compact(json::Value(values));
  if (!http::is_header_text(text)) return fail(release_scope_invalid("Invalid readable releases"));
  headers.emplace_back(kReadableReleasesHeader, std::move(text));
  return headers;
}

// ----- requests -----

Result<OwnerRequest> body_request(const system_args::OwnerBodyArgs& args, std::string path,
                                  const input::StdinText& stdin_text) {
  auto object = args::json_body_text(args.body, stdin_text);
  if (!object) return fail(std::move(object.error()));
  OwnerRequest r = plain(http::Method::kPost, args.owner, std::move(path));
  r.request.body = std::move(*object).into_body();
  return r;
}

OwnerRequest owner_request(const system_args::SystemOwnerArgs& owner, std::string path) {
  return plain(http::Method::kGet, owner, std::move(path));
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
  r.request.body = json::Value(json::Object{{"package", std::move(*package)},
                                            {"revision", json::Value(args.draft.revision)}});
  return r;
}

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
  if (args.distribution) {
    json::Value body = json::Object{{"revision", json::Value(args.draft.revision)}};
    body.set("distribution", *args.distribution);
    r->request.body = std::move(body);
  }
  return r;
}

Result<OwnerRequest> release_list(const system_args::ReleaseListArgs& args) {
  OwnerRequest r = plain(http::Method::kGet, args.owner, "releases");
  if (!args.cursor) return r;
  if (args.owner.owner_scope != "publisher")
    return fail(usage("release_cursor_invalid", "A cursor requires --owner-scope publisher"));
  if (auto ok = check_fingerprint(*args.cursor); !ok) return fail(std::move(ok.error()));
  r.request.query = json::Value(json::Object{{"cursor", *args.cursor}});
  return r;
}

Result<OwnerRequest> release_show(const system_args::ReleaseIdArgs& args, std::string_view prefix) {
  return fingerprint_request(args, prefix, http::Method::kGet, "", std::nullopt);
}

Result<OwnerRequest> release_successor(const system_args::SuccessorArgs& args) {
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
  if (auto ok = native_selection(args); !ok) return fail(std::move(ok.error()));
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
  r.request.body = json::Value(json::Object{{"implementation_revision", args.implementation_revision},
                                            {"release_fingerprint", args.fingerprint}});
  return r;
}

// ----- running -----

Result<void> select_session(runtime::Runtime& rt) {
  return cli_session::resolve_cli_session_target_if_present(rt);
}

Result<output::CommandOutput> send(runtime::Runtime& rt, Result<OwnerRequest> built) {
  // Argument checks come first: a bad argument is reported even where no owner is found.
  if (!built) return fail(std::move(built.error()));
  auto owner = owner_path(built->owner, rt);
  if (!owner) return fail(std::move(owner.error()));
  auto headers = readable_headers(built->owner.readable_releases);
  if (!headers) return fail(std::move(headers.error()));

  return platform_request::execute_with_headers_and_timeout(
      rt, std::move(built->request).below(*owner + "/"), *headers, kRequestTimeout);
}

}  // namespace velmora::system_lifecycle
