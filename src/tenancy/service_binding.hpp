#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "net/runtime.hpp"
#include "tenancy/service_registry_args.hpp"

// The binding and reconnect request files of `tenancy instance services`: the live
// registration (and the branch or environment it is to serve) is read and checked, and the
// request document is saved into a new local file for a later, separate submission. Nothing
// on the platform changes.
namespace velmora::service_binding {

inline constexpr const char* kNextAction =
    "Review the saved request. Submit this exact file with composition plan or services "
    "reconnect; retain the operation identity after an interrupted response.";

// `binding-request`: reads the registration and the selected branch's Core document, then
// saves the composition change.
Result<json::Value> binding(runtime::Runtime& rt, const service_registry_args::BindingRequest& request);
// `reconnect-request`: reads the registration and its environment, then saves the body of
// `services reconnect`.
Result<json::Value> reconnect(runtime::Runtime& rt, const service_registry_args::ReconnectRequest& request);

// Writes the document as pretty JSON (no final line feed) into a new file, whole or not at
// all: an existing file is never touched and a failed write leaves nothing at the path.
// Returns {"applied": false, "next_action", "request", "request_file"}.
Result<json::Value> save(const std::filesystem::path& request_file, json::Value document);

// ----- the checks and documents, on answers already read -----

// The record under "data"."service" of a registration answer (null when missing).
json::Value registration_of(const json::Value& answer);
// The text at "operations".{contract}."contract_fingerprint": "service_contract_missing".
Result<std::string> contract_fingerprint(const json::Value& registration, std::string_view contract);
// "identity"."branch_id" of a branch head: "branch_head_invalid".
Result<std::string> head_branch_id(const json::Value& head);
// The branch id must be a text of "allowed_branch_ids": "service_branch_not_allowed".
Result<void> check_branch_allowed(const json::Value& registration, std::string_view branch_id);
// The fingerprints of the configuration objects addressed "service/{key}", by name; each
// must be owned by the application: "service_binding_owner_mismatch".
Result<json::Value> observations(const json::Value& core_answer, std::string_view key,
                                 std::string_view application_id);
json::Value binding_document(const service_registry_args::BindingRequest& request,
                             const json::Value& registration, std::string fingerprint,
                             json::Value head, json::Value observed);

// The registration's "environment_id" as a non-empty text: "service_response_invalid".
Result<std::string> environment_id_of(const json::Value& registration);
// The record under "data"."environment" of an environment answer (null when missing).
json::Value environment_of(const json::Value& answer);
// Checks that the environment runs the registration's current generation, then builds the
// reconnect document.
Result<json::Value> reconnect_document(const service_registry_args::ReconnectRequest& request,
                                       const json::Value& registration,
                                       const json::Value& environment);

}  // namespace velmora::service_binding
