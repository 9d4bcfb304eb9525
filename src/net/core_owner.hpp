#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "net/http.hpp"
#include "net/platform_request.hpp"
#include "net/runtime.hpp"

// The owner of a Core's systems and the road of a request below its Core path. The `system`
// family sends every request this way; tenancy lists an owner's releases and branch auth
// connect plans against a project's Core the same way, so it lives below them all.
//
// Every check here runs locally, before any request, and fails with status 400 and the usage
// exit kind.
namespace velmora::core_owner {

// Every request below an owner's Core path may wait this long: compiling and publishing take
// a while.
inline constexpr std::chrono::seconds kRequestTimeout{300};

// At most this many readable releases travel with one request.
inline constexpr std::size_t kMaxReadableReleases = 128;

inline constexpr const char* kReadableReleasesHeader = "x-velmora-readable-releases";

// Whose systems a request addresses: an organisation, a project, an instance, or the
// platform's own publisher. Keys left out come from the selected session's target.
struct Owner {
  std::string owner_scope = "project";  // "org", "project", "instance" or "publisher"
  std::optional<std::string> org;
  std::optional<std::string> project;
  std::optional<std::string> instance;
  std::vector<std::string> readable_releases;  // release fingerprints, in the order given
};

// The owner's Core path: "/api/publishers/velmora/core", or "/api/orgs/{org}[/projects/
// {project}[/instances/{instance}]]/core" as the scope asks. Each key comes from its option,
// else from the selected session's target (which must have been resolved when "--session" is
// given); values are escaped, not checked. A missing key is "owner_required"; any key with the
// publisher scope is "publisher_scope_invalid".
Result<std::string> owner_path(const Owner& owner, const runtime::Runtime& rt);

// True for "sha256:" and 64 lower-case hexadecimal digits, nothing more.
bool is_release_fingerprint(std::string_view text);

// Passes only for a release fingerprint: "release_fingerprint_invalid" otherwise.
Result<void> check_release_fingerprint(std::string_view text);

// The readable-releases header as one compact JSON array of the fingerprints, in order; no
// header for none. More than 128 values, or a bad one, fail before anything is sent.
Result<http::HeaderMap> readable_headers(const std::vector<std::string>& values);

// One request below an owner's Core path, built before the path is known: its path is relative
// to the owner path (without the "/" between them), already escaped.
struct Request {
  Owner owner;
  platform_request::PlatformRequest request;
};

// GET `path` of the owner: `system list` and `tenancy ... systems list` ("releases"),
// `system draft list` ("drafts").
Request owner_request(const Owner& owner, std::string path);

// Resolves the session named by "--session", when one is.
Result<void> select_session(runtime::Runtime& rt);

// Sends a built request: the owner path, the readable-releases header and one platform
// request whose answer is passed through. A failed build is the result.
Result<output::CommandOutput> send(runtime::Runtime& rt, Result<Request> request);

// The road of every request below an owner's Core path: the named session first (for a bare
// group too, so its failure wins over any argument check), then `build` with its checks, then
// `send`.
template <typename Build>
Result<output::CommandOutput> run(runtime::Runtime& rt, Build build) {
  if (auto ok = select_session(rt); !ok) return fail(std::move(ok.error()));
  return send(rt, build());
}

}  // namespace velmora::core_owner
