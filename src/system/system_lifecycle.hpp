#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "net/http.hpp"
#include "net/platform_request.hpp"
#include "net/runtime.hpp"
#include "system/system_args.hpp"

// Requests of the `system` family below an owner's Core path, and the owner path other
// families share.
//
// Every check here runs locally, before any request, and fails with status 400 and the usage
// exit kind.
namespace velmora::system_lifecycle {

// Every system request may wait this long: compiling and publishing take a while.
inline constexpr std::chrono::seconds kRequestTimeout{300};

// At most this many readable releases travel with one request.
inline constexpr std::size_t kMaxReadableReleases = 128;

inline constexpr const char* kReadableReleasesHeader = "x-velmora-readable-releases";

// ----- owner scopes -----

// The owner's Core path: "/api/publishers/velmora/core", or "/api/orgs/{org}[/projects/
// {project}[/instances/{instance}]]/core" as the scope asks. Each key comes from its option,
// else from the selected session's target (which must have been resolved when "--session" is
// given); values are escaped, not checked. A missing key is "owner_required"; any key with the
// publisher scope is "publisher_scope_invalid".
Result<std::string> owner_path(const system_args::SystemOwnerArgs& owner, const runtime::Runtime& rt);

// Passes only for the publisher scope: "publisher_scope_required" otherwise.
Result<void> publisher(const system_args::SystemOwnerArgs& owner);

// ----- identifiers and paths below the owner path -----

// True for "sha256:" and 64 lower-case hexadecimal digits, nothing more.
bool is_release_fingerprint(std::string_view text);

// "drafts/{id}", the id escaped as it was typed; an id that is no UUID is "draft_id_invalid".
Result<std::string> draft_path(std::string_view id);

// "{prefix}/{fingerprint}", the fingerprint escaped (its colon as %3A); a fingerprint of
// another form is "release_fingerprint_invalid".
Result<std::string> release_path(std::string_view prefix, std::string_view fingerprint);

// The checks of `native eligibility` and `qualify`, in order: publisher scope, registration
// ("native_registration_invalid"), release fingerprint, implementation revision.
Result<void> native_selection(const system_args::NativeReleaseArgs& args);

// The readable-releases header as one compact JSON array of the fingerprints, in order; no
// header for none. More than 128 values, or a bad one, fail before anything is sent.
Result<http::HeaderMap> readable_headers(const std::vector<std::string>& values);

// ----- requests -----

// One system request, built before the owner path is known: its path is relative to the
// owner path (without the "/" between them), already escaped.
struct OwnerRequest {
  system_args::SystemOwnerArgs owner;
  platform_request::PlatformRequest request;
};

// The request of each leaf, after its local checks in the order they are documented.

// POST of the body options to `path`: `compile`, `draft create`, `bundle compile`, `verify`
// and `publish`.
Result<OwnerRequest> body_request(const system_args::OwnerBodyArgs& args, std::string path,
                                  const input::StdinText& stdin_text);
// GET `path` of the owner: `list` ("releases") and `draft list` ("drafts").
OwnerRequest owner_request(const system_args::SystemOwnerArgs& owner, std::string path);
Result<OwnerRequest> draft_show(const system_args::DraftIdArgs& args);
// PUT of the package at an exact draft revision.
Result<OwnerRequest> draft_save(const system_args::DraftSaveArgs& args,
                                const input::StdinText& stdin_text);
// POST "drafts/{id}/{action}" with {"revision": N}: `draft verify`, `publish` and `abandon`.
Result<OwnerRequest> revision_request(system_args::DraftRevisionArgs args, std::string_view action);
Result<OwnerRequest> draft_publish(const system_args::DraftPublishArgs& args);
// A cursor pages only the publisher's releases, and is itself a release fingerprint.
Result<OwnerRequest> release_list(const system_args::ReleaseListArgs& args);
// GET "{prefix}/{fingerprint}": `release show` ("releases") and `bundle show` ("bundles").
Result<OwnerRequest> release_show(const system_args::ReleaseIdArgs& args, std::string_view prefix);
Result<OwnerRequest> release_successor(const system_args::SuccessorArgs& args);
Result<OwnerRequest> release_withdraw(const system_args::WithdrawArgs& args);
// GET `path` of the publisher: `native list` and `native authority`.
Result<OwnerRequest> publisher_request(const system_args::SystemOwnerArgs& owner,
                                       std::string path);
Result<OwnerRequest> native_eligibility(const system_args::NativeReleaseArgs& args);
Result<OwnerRequest> native_qualify(const system_args::NativeReleaseArgs& args);

// ----- running -----

// Resolves the session named by "--session", when one is.
Result<void> select_session(runtime::Runtime& rt);

// Sends a built request: the owner path, the readable-releases header and one platform
// request whose answer is passed through. A failed build is the result.
Result<output::CommandOutput> send(runtime::Runtime& rt, Result<OwnerRequest> request);

// The road of every system request: the named session first (for a bare group too, so its
// failure wins over any argument check), then `build` with its checks, then `send`.
template <typename Build>
Result<output::CommandOutput> run(runtime::Runtime& rt, Build build) {
  if (auto ok = select_session(rt); !ok) return fail(std::move(ok.error()));
  return send(rt, build());
}

}  // namespace velmora::system_lifecycle
