#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "filesystem/filesystem_args.hpp"
#include "net/http.hpp"
#include "net/platform_request.hpp"
#include "net/request_context.hpp"
#include "net/runtime.hpp"

// `filesystem`: the standalone, versioned filesystems of one instance. Nearly every
// sub-command is one operation envelope {"input", "operation"} posted to the command endpoint
// of one filesystem, or of the instance; listing and creating use the collection itself.
//
// A change carries a request id ("--idempotency-key", else a new UUIDv7) and the revision it
// expects; whatever goes wrong once it could have been sent carries that id and the advice to
// repeat the command with it, so an uncertain outcome can be resolved without a second change.
// Requests are built whole (`Call`), with every local check done, before anything is sent.
namespace velmora::filesystem {

inline constexpr std::string_view kRetryText =
    "Repeat the same command and expected revision with this --idempotency-key to resolve an "
    "uncertain result";

// ----- identifiers and small pieces -----

// A UUID typed as 32 hexadecimal digits, hyphenated, braced or as a "urn:uuid:" name (prefix
// in any case), digits of either case, nothing trimmed: its canonical text (lower-case,
// hyphenated). "filesystem_identifier_invalid" otherwise.
Result<std::string> identifier(std::string_view text);
// The canonical form of the key when one is given, else a new UUIDv7.
Result<std::string> request_id(const std::optional<std::string>& key);
// {"path"}, and "snapshot_id" (canonical) when a snapshot is given.
Result<json::Value> read_input(std::string path, const std::optional<std::string>& snapshot);
// The error with the details "idempotency_key" and "retry" added; nothing else changes.
CliError retry_error(CliError error, std::string_view request_id);

CliError identifier_invalid();
CliError owner_required();
CliError target_mismatch();
CliError invalid();

// ----- requests as values -----

// One platform request of the family (its path already escaped) and, for a change, the
// request id: every failure of sending it carries the retry details with this id.
struct Call {
  platform_request::PlatformRequest request;
  std::optional<std::string> request_id;
};

// {"input", "operation"}.
json::Value envelope(std::string_view operation, json::Value input);

// "{base}/{filesystem}/commands" with the envelope; the filesystem is checked first.
Result<Call> call_request(std::string_view base, std::string_view filesystem,
                          std::string_view operation, json::Value input);
// The call of a change that carries `request_id`: a malformed filesystem already carries the
// retry details, and so will every failure of sending it.
Result<Call> change_call_request(std::string_view base, std::string_view filesystem,
                                 std::string_view operation, json::Value input,
                                 std::string request_id);
// A change of the tree: the request id first (a bad key fails without retry details), then
// "expected_revision" and "request_id" in the input, then the call, whose own failure (a bad
// filesystem) carries the retry details.
Result<Call> mutation_request(std::string_view base, std::string_view filesystem,
                              std::string_view operation, json::Value input,
                              std::uint64_t expected_revision,
                              const std::optional<std::string>& idempotency_key);
// POST "{base}/commands" with the envelope: a command of the instance.
Call instance_request(std::string_view base, std::string_view operation, json::Value input);

// ----- sending -----

// The "data" of a platform answer: a remote "error" becomes the error; neither, or "data":
// null, is "api_response_missing_data".
Result<json::Value> answer_data(std::uint16_t status, std::string_view body);
// The request road: stored bearer, the profile's client, one request, its `answer_data`.
Result<json::Value> request(request_context::RequestContext& context,
                            const platform_request::PlatformRequest& request);
// Sends a built call; a change's failure carries its retry details.
Result<json::Value> send(request_context::RequestContext& context, const Call& call);
// One envelope to one filesystem, sent.
Result<json::Value> call(request_context::RequestContext& context, std::string_view base,
                         std::string_view filesystem, std::string_view operation,
                         json::Value input);

// ----- whole filesystems, the instance, and the upload recovery commands -----

Result<Call> list_request(std::string_view base, const filesystem_args::Page& page);
Result<Call> create_request(std::string_view base, const filesystem_args::Create& args);
Result<Call> show_request(std::string_view base, const filesystem_args::Resource& args);
// From a snapshot when one is named (and then without a revision, even one given), else from
// the current state at the expected revision, null when none is given.
Result<Call> fork_request(std::string_view base, const filesystem_args::Fork& args);
Result<Call> delete_request(std::string_view base, const filesystem_args::Retire& args);
Call storage_request(std::string_view base);
Call cleanup_request(std::string_view base);
Result<Call> configure_retention_request(std::string_view base,
                                         const filesystem_args::ConfigureRetention& args);
Result<Call> upload_status_request(std::string_view base, const filesystem_args::Upload& args);
Result<Call> upload_commit_request(std::string_view base, const filesystem_args::Upload& args);
Result<Call> upload_abort_request(std::string_view base, const filesystem_args::Upload& args);

// ----- the frame -----

// "/api/orgs/{org}/projects/{project}/instances/{instance}/filesystems", each key escaped.
std::string collection_path(std::string_view org, std::string_view project,
                            std::string_view instance);

// The scope checks of the frame, once the credential and the session are settled: all three
// options present, each a valid state name, and equal to the session's target when one is
// named. Returns the collection path.
Result<std::string> scope(runtime::Runtime& rt, const filesystem_args::Scope& args);

// The frame every sub-command runs in: makes sure of a credential (signing in when none is
// stored), resolves the session named by "--session", then checks the scope. Returns the
// collection path.
Result<std::string> frame(runtime::Runtime& rt, const filesystem_args::Scope& args);

}  // namespace velmora::filesystem
