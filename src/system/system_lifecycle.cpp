#include "system/system_lifecycle.hpp"

#include <cstdint>
#include <utility>
#include <variant>

#include "core/ids.hpp"
#include "help/help.hpp"
#include "net/cli_session.hpp"
#include "net/platform_request.hpp"
#include "net/transport.hpp"

namespace velmora::system_lifecycle {

namespace {

using system_args::SystemLeaf;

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

// The option's value, else the target's.
std::optional<std::string> key_or_target(const std::optional<std::string>& given,
                                         const std::optional<state::SessionTargetState>& target,
                                         std::string state::SessionTargetState::*member) {
  if (given) return given;
  if (target) return (*target).*member;
  return std::nullopt;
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

// The owner options of whichever argument group a leaf holds.
const system_args::SystemOwnerArgs& owner_of(const system_args::LeafArgs& args) {
  return std::visit(
      [](const auto& a) -> const system_args::SystemOwnerArgs& {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, system_args::SystemOwnerArgs>) return a;
        else if constexpr (std::is_same_v<T, system_args::DraftIdArgs> ||
                           std::is_same_v<T, system_args::ReleaseIdArgs> ||
                           std::is_same_v<T, system_args::OwnerBodyArgs> ||
                           std::is_same_v<T, system_args::ReleaseListArgs> ||
                           std::is_same_v<T, system_args::NativeReleaseArgs>)
          return a.owner;
        else if constexpr (std::is_same_v<T, system_args::DraftRevisionArgs>) return a.draft.owner;
        else if constexpr (std::is_same_v<T, system_args::SuccessorArgs> ||
                           std::is_same_v<T, system_args::WithdrawArgs>)
          return a.release.owner;
        else return a.draft.draft.owner;  // DraftSaveArgs, DraftPublishArgs
      },
      args);
}

SystemRequest plain(http::Method method, const system_args::SystemOwnerArgs& owner,
                    std::string path) {
  return SystemRequest{method, owner, std::move(path), std::nullopt, std::nullopt};
}

// POST (or PUT) of the body options to a fixed path.
Result<SystemRequest> body_request(const system_args::OwnerBodyArgs& args, std::string path,
                                   const input::StdinText& stdin_text) {
  auto object = args::json_body(args.body, stdin_text);
  if (!object) return fail(std::move(object.error()));
  SystemRequest r = plain(http::Method::kPost, args.owner, std::move(path));
  r.body = std::move(*object);
  return r;
}

Result<SystemRequest> fingerprint_request(const system_args::ReleaseIdArgs& args,
                                          std::string_view prefix, http::Method method,
                                          std::string_view action,
                                          std::optional<json::Value> request_body) {
  auto path = release_path(prefix, args.fingerprint);
  if (!path) return fail(std::move(path.error()));
  if (!action.empty()) path->append("/").append(action);
  SystemRequest r = plain(method, args.owner, std::move(*path));
  r.body = std::move(request_body);
  return r;
}

Result<SystemRequest> draft_save(const system_args::DraftSaveArgs& args,
                                 const input::StdinText& stdin_text) {
  auto path = draft_path(args.draft.draft.draft_id);
  if (!path) return fail(std::move(path.error()));
  auto package = args::json_body(args.body, stdin_text);
  if (!package) return fail(std::move(package.error()));
  SystemRequest r = plain(http::Method::kPut, args.draft.draft.owner, std::move(*path));
  r.body = json::Value(json::Object{{"package", std::move(*package)},
                                    {"revision", json::Value(args.draft.revision)}});
  return r;
}

Result<SystemRequest> draft_publish(const system_args::DraftPublishArgs& args) {
  auto r = revision_request(args.draft, "publish");
  if (!r) return r;
  if (args.distribution) r->body->set("distribution", *args.distribution);
  return r;
}

Result<SystemRequest> release_list(const system_args::ReleaseListArgs& args) {
  SystemRequest r = plain(http::Method::kGet, args.owner, "releases");
  if (!args.cursor) return r;
  if (args.owner.owner_scope != "publisher")
    return fail(usage("release_cursor_invalid", "A cursor requires --owner-scope publisher"));
  if (auto ok = check_fingerprint(*args.cursor); !ok) return fail(std::move(ok.error()));
  r.query = json::Value(json::Object{{"cursor", *args.cursor}});
  return r;
}

Result<SystemRequest> native_request(const system_args::NativeReleaseArgs& args, bool qualify) {
  if (auto ok = native_selection(args); !ok) return fail(std::move(ok.error()));
  std::string base = "native-implementations/" + transport::path_segment(args.registration);
  if (qualify) {
    SystemRequest r = plain(http::Method::kPost, args.owner, base + "/qualifications");
    r.body = json::Value(json::Object{{"implementation_revision", args.implementation_revision},
                                      {"release_fingerprint", args.fingerprint}});
    return r;
  }
  base.append("/").append(*release_path("releases", args.fingerprint));
  SystemRequest r = plain(http::Method::kGet, args.owner, std::move(base));
  r.query = json::Value(json::Object{{"implementation_revision", args.implementation_revision}});
  return r;
}

Result<SystemRequest> publisher_request(const system_args::SystemOwnerArgs& owner,
                                        std::string path) {
  if (auto ok = publisher(owner); !ok) return fail(std::move(ok.error()));
  return plain(http::Method::kGet, owner, std::move(path));
}

std::vector<std::string> group_topic(system_args::SystemGroup group) {
  return {"system", system_args::group_word(group)};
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

  auto org = key_or_target(owner.org, *target, &state::SessionTargetState::org);
  if (!org) return fail(owner_required("org"));
  if (owner.owner_scope == "org") return transport::platform_path({"orgs", *org, "core"});

  auto project = key_or_target(owner.project, *target, &state::SessionTargetState::project);
  if (!project) return fail(owner_required("project"));
  if (owner.owner_scope != "instance")
    return transport::platform_path({"orgs", *org, "projects", *project, "core"});

  auto instance = key_or_target(owner.instance, *target, &state::SessionTargetState::instance);
  if (!instance) return fail(owner_required("instance"));
  return transport::platform_path(
      {"orgs", *org, "projects", *project, "instances", *instance, "core"});
}

Result<void> publisher(const system_args::SystemOwnerArgs& owner) {
  if (owner.owner_scope == "publisher") return {};
  return fail(usage("publisher_scope_required",
                    "Native authoring uses --owner-scope publisher; inspect installed branch "
                    "implementations through branch services"));
}

// ----- request bodies -----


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

Result<SystemRequest> revision_request(system_args::DraftRevisionArgs args, std::string_view action) {
  auto path = draft_path(args.draft.draft_id);
  if (!path) return fail(std::move(path.error()));
  path->append("/").append(action);
  SystemRequest r = plain(http::Method::kPost, std::move(args.draft.owner), std::move(*path));
  r.body = json::Value(json::Object{{"revision", json::Value(args.revision)}});
  return r;
}

Result<SystemRequest> request(const system_args::SystemCommand& command,
                              const input::StdinText& stdin_text) {
  using namespace system_args;
  const LeafArgs& a = command.args;
  const SystemOwnerArgs& owner = owner_of(a);
  switch (command.leaf) {
    case SystemLeaf::kCompile:
      return body_request(std::get<OwnerBodyArgs>(a), "compile", stdin_text);
    case SystemLeaf::kList:
      return plain(http::Method::kGet, owner, "releases");
    case SystemLeaf::kDraftCreate:
      return body_request(std::get<OwnerBodyArgs>(a), "drafts", stdin_text);
    case SystemLeaf::kDraftList:
      return plain(http::Method::kGet, owner, "drafts");
    case SystemLeaf::kDraftShow: {
      auto path = draft_path(std::get<DraftIdArgs>(a).draft_id);
      if (!path) return fail(std::move(path.error()));
      return plain(http::Method::kGet, owner, std::move(*path));
    }
    case SystemLeaf::kDraftSave:
      return draft_save(std::get<DraftSaveArgs>(a), stdin_text);
    case SystemLeaf::kDraftVerify:
      return revision_request(std::get<DraftRevisionArgs>(a), "verify");
    case SystemLeaf::kDraftPublish:
      return draft_publish(std::get<DraftPublishArgs>(a));
    case SystemLeaf::kDraftAbandon:
      return revision_request(std::get<DraftRevisionArgs>(a), "abandon");
    case SystemLeaf::kReleaseList:
      return release_list(std::get<ReleaseListArgs>(a));
    case SystemLeaf::kReleaseShow:
      return fingerprint_request(std::get<ReleaseIdArgs>(a), "releases", http::Method::kGet, "",
                                 std::nullopt);
    case SystemLeaf::kReleaseSuccessor: {
      const auto& s = std::get<SuccessorArgs>(a);
      return fingerprint_request(s.release, "releases", http::Method::kPost, "successor",
                                 json::Value(json::Object{{"intended_version", s.version}}));
    }
    case SystemLeaf::kReleaseWithdraw: {
      const auto& w = std::get<WithdrawArgs>(a);
      return fingerprint_request(w.release, "releases", http::Method::kPost, "withdraw",
                                 json::Value(json::Object{{"reason", w.reason}}));
    }
    case SystemLeaf::kBundleCompile:
      return body_request(std::get<OwnerBodyArgs>(a), "bundles/compile", stdin_text);
    case SystemLeaf::kBundleVerify:
      return body_request(std::get<OwnerBodyArgs>(a), "bundles/verify", stdin_text);
    case SystemLeaf::kBundlePublish:
      return body_request(std::get<OwnerBodyArgs>(a), "bundles/publish", stdin_text);
    case SystemLeaf::kBundleShow:
      return fingerprint_request(std::get<ReleaseIdArgs>(a), "bundles", http::Method::kGet, "",
                                 std::nullopt);
    case SystemLeaf::kNativeList:
      return publisher_request(owner, "native-implementations");
    case SystemLeaf::kNativeAuthority:
      return publisher_request(owner, "authority");
    case SystemLeaf::kNativeEligibility:
      return native_request(std::get<NativeReleaseArgs>(a), false);
    case SystemLeaf::kNativeQualify:
      return native_request(std::get<NativeReleaseArgs>(a), true);
  }
  return plain(http::Method::kGet, owner, "releases");
}

Result<output::CommandOutput> execute(runtime::Runtime& rt, const system_args::SystemArgs& args,
                                      const input::StdinText& stdin_text) {
  if (!args.command) {
    if (args.bare_group) return help::render_topic(group_topic(*args.bare_group));
    return help::render_topic({"system"});
  }
  // Argument checks come first: a bad argument is reported even where no owner is found.
  auto built = request(*args.command, stdin_text);
  if (!built) return fail(std::move(built.error()));
  auto owner = owner_path(built->owner, rt);
  if (!owner) return fail(std::move(owner.error()));
  auto headers = readable_headers(built->owner.readable_releases);
  if (!headers) return fail(std::move(headers.error()));

  platform_request::PlatformRequest platform{built->method, *owner + "/" + built->path,
                                             std::move(built->query), std::move(built->body)};
  return platform_request::execute_with_headers_and_timeout(rt, platform, *headers,
                                                            kRequestTimeout);
}

Result<output::CommandOutput> run(runtime::Runtime& rt, const system_args::SystemArgs& args,
                                  const input::StdinText& stdin_text) {
  if (auto ok = cli_session::resolve_cli_session_target_if_present(rt); !ok)
    return fail(std::move(ok.error()));
  return execute(rt, args, stdin_text);
}

}  // namespace velmora::system_lifecycle
