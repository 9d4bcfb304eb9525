#pragma once

#include <filesystem>
#include <optional>

#include "branch/query/branch_query_args.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "net/core_transport.hpp"
#include "net/runtime.hpp"

// Constraint packs of `branch query constraints` and `branch query pack`: one read interaction
// on the "query/constraints" route, whose answer is printed as Core sent it, or whose pack is
// saved to a new file with a report of what was written.
namespace velmora::query_constraints {

// {"actions", "max_bytes", "objects"} for the one object of `pack`; without "--query" and
// without "--action" it is "query_pack_selection_required".
Result<json::Value> pack_request(const branch_query_args::QueryPackArgs& args);

// Sends the request; without an output file, or for an answer of 300 or more, the answer is
// the output as Core sent it; otherwise its pack is saved (`save_pack`).
Result<output::CommandOutput> execute_value(runtime::Runtime& rt, const json::Value& request,
                                            const std::optional<std::filesystem::path>& output_file);

// Saves the member "value" of a 2xx answer as pretty JSON (keys in byte order, no final line
// feed) to a file that must not exist yet, written whole or not at all, and returns the report
// {"bytes", "fingerprint", "output_file", "written"}.
Result<json::Value> save_pack(const core_transport::CoreAnswer& answer,
                              const std::filesystem::path& output_file);

}  // namespace velmora::query_constraints
