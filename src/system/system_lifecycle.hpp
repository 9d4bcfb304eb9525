#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "core/runtime.hpp"
#include "net/http.hpp"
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

// One system request, built before the owner path is known.
struct SystemRequest {
  http::Method method = http::Method::kGet;
  system_args::SystemOwnerArgs owner;
  std::string path;  // relative to the owner path, already escaped
  std::optional<json::Value> query;
  std::optional<json::Value> body;
};

// POST "drafts/{id}/{action}" with {"revision": N}: `draft verify`, `publish` and `abandon`.
Result<SystemRequest> revision_request(system_args::DraftRevisionArgs args, std::string_view action);

// The request of one leaf after its local checks, in the order they are documented.
Result<SystemRequest> request(const system_args::SystemCommand& command,
                              const input::StdinText& stdin_text);

// Runs one `system` invocation: a group's help page, or the checks, the owner path, the
// readable-releases header and one platform request whose answer is passed through.
Result<output::CommandOutput> execute(runtime::Runtime& rt, const system_args::SystemArgs& args,
                                      const input::StdinText& stdin_text);

// The family's entry from the command line: resolves the "--session" session when one is
// named (for a bare group too), then `execute`.
Result<output::CommandOutput> run(runtime::Runtime& rt, const system_args::SystemArgs& args,
                                  const input::StdinText& stdin_text);

}  // namespace velmora::system_lifecycle
