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
#include "net/core_owner.hpp"
#include "net/http.hpp"
#include "net/platform_request.hpp"
#include "net/runtime.hpp"
#include "system/system_args.hpp"

// Requests of the `system` family below an owner's Core path. The owner path, the
// readable-releases header and the road every such request takes are shared with other
// families and live in `net/core_owner`.
//
// Every check here runs locally, before any request, and fails with status 400 and the usage
// exit kind.
namespace velmora::system_lifecycle {

// ----- owner scopes -----

// Passes only for the publisher scope: "publisher_scope_required" otherwise.
Result<void> publisher(const system_args::SystemOwnerArgs& owner);

// ----- identifiers and paths below the owner path -----

// "drafts/{id}", the id escaped as it was typed; an id that is no UUID is "draft_id_invalid".
Result<std::string> draft_path(std::string_view id);

// "{prefix}/{fingerprint}", the fingerprint escaped (its colon as %3A); a fingerprint of
// another form is "release_fingerprint_invalid".
Result<std::string> release_path(std::string_view prefix, std::string_view fingerprint);

// The checks of `native eligibility` and `qualify`, in order: publisher scope, registration
// ("native_registration_invalid"), release fingerprint, implementation revision.
Result<void> native_selection(const system_args::NativeReleaseArgs& args);

// ----- requests -----

// One system request, built before the owner path is known and sent by `core_owner::run`.
using OwnerRequest = core_owner::Request;

// The request of each leaf, after its local checks in the order they are documented.

// POST of the body options to `path`: `compile`, `draft create`, `bundle compile`, `verify`
// and `publish`.
Result<OwnerRequest> body_request(const system_args::OwnerBodyArgs& args, std::string path,
                                  const input::StdinText& stdin_text);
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

}  // namespace velmora::system_lifecycle
