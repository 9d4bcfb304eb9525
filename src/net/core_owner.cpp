/*
 * Turns an Owner into the Core path its requests go below, checks release fingerprints and packs
 * them into one header, then sends a built request through the platform request layer. The named
 * session is resolved first through select_session; send then reports a failed build, derives the
 * owner path from options or the selected session's target, builds the readable-releases header,
 * and executes with the 300 second timeout. Every local refusal is a usage error with status 400,
 * raised before anything is sent.
 */
#include "net/core_owner.hpp"

#include <utility>

#include "net/cli_session.hpp"
#include "net/platform_request.hpp"
#include "net/transport.hpp"

namespace velmora::core_owner {

namespace {

constexpr std::string_view kFingerprintPrefix = "sha256:";
// The 7 characters of "sha256:" plus 64 hexadecimal digits, the hex length of a SHA-256 digest.
constexpr std::size_t kFingerprintLength = 71;

// Every local refusal in this file is built here, so they all share status 400 and the usage exit
// kind.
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
  // The member pointer picks the target's field, e.g. &SessionTargetState::project yields the
  // target's project; no target and no option is "owner_required" below.
  if (target) return (*target).*member;
  return fail(owner_required(option));
}

// Upper-case digits are refused, so "sha256:AB…" is not a fingerprint.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

// ----- the owner -----

Result<std::string> owner_path(const Owner& owner, const runtime::Runtime& rt) {
  // The publisher scope is settled before the session target is read, so it needs no selected
  // session at all.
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

  // Keys resolve in the order org, project, instance, so when several are missing the first of
  // these is the one reported.
  auto org = key_or_target("org", owner.org, *target, &state::SessionTargetState::org);
  if (!org) return fail(std::move(org.error()));
  if (owner.owner_scope == "org") return transport::platform_path({"orgs", *org, "core"});

  auto project = key_or_target("project", owner.project, *target, &state::SessionTargetState::project);
  if (!project) return fail(std::move(project.error()));
  // Any scope other than "org" and "instance" stops here with the project path, which is the
  // default scope.
  if (owner.owner_scope != "instance")
    return transport::platform_path({"orgs", *org, "projects", *project, "core"});

  auto instance = key_or_target("instance", owner.instance, *target, &state::SessionTargetState::instance);
  if (!instance) return fail(std::move(instance.error()));
  return transport::platform_path(
      {"orgs", *org, "projects", *project, "instances", *instance, "core"});
}

// ----- release fingerprints -----

bool is_release_fingerprint(std::string_view text) {
  if (text.size() != kFingerprintLength || !text.starts_with(kFingerprintPrefix)) return false;
  for (char c : text.substr(kFingerprintPrefix.size()))
    if (!is_lower_hex(c)) return false;
  return true;
}

Result<void> check_release_fingerprint(std::string_view text) {
  if (!is_release_fingerprint(text))
    return fail(usage("release_fingerprint_invalid", "Provide the exact sha256: fingerprint"));
  return {};
}

Result<http::HeaderMap> readable_headers(const std::vector<std::string>& values) {
  // The count is checked before any value, so 129 values fail on the count even when one of them
  // is also malformed.
  if (values.size() > kMaxReadableReleases)
    return fail(release_scope_invalid("At most 128 readable releases may be supplied"));
  for (const auto& value : values)
    if (auto ok = check_release_fingerprint(value); !ok) return fail(std::move(ok.error()));
  http::HeaderMap headers;
  // No values means no header at all, not an empty JSON array.
  if (values.empty()) return headers;
  // Two fingerprints become ["sha256:…","sha256:…"] with no spaces; the text must still pass as
  // header text before it is added.
  std::string text = json::write_compact(json::Value(values));
  if (!http::is_header_text(text)) return fail(release_scope_invalid("Invalid readable releases"));
  headers.emplace_back(kReadableReleasesHeader, std::move(text));
  return headers;
}

// ----- requests -----

Request owner_request(const Owner& owner, std::string path) {
  return Request{owner, {http::Method::kGet, std::move(path)}};
}

Result<void> select_session(runtime::Runtime& rt) {
  return cli_session::resolve_cli_session_target_if_present(rt);
}

Result<output::CommandOutput> send(runtime::Runtime& rt, Result<Request> built) {
  // Argument checks come first: a bad argument is reported even where no owner is found.
  if (!built) return fail(std::move(built.error()));
  // Order of refusals: a failed build, then the owner path, then the header, so a bad fingerprint
  // is reported only once the owner resolves.
  auto owner = owner_path(built->owner, rt);
  if (!owner) return fail(std::move(owner.error()));
  auto headers = readable_headers(built->owner.readable_releases);
  if (!headers) return fail(std::move(headers.error()));

  // The owner path with a trailing "/" is given as the prefix of the request's relative path,
  // which carries no leading "/".
  return platform_request::execute_with_headers_and_timeout(
      rt, std::move(built->request).below(*owner + "/"), *headers, kRequestTimeout);
}

}  // namespace velmora::core_owner
