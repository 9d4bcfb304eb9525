#pragma once

#include <filesystem>
#include <optional>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/system.hpp"

// The version report: which build runs, where its executable lies and its digest, the install
// record that claims it, and the state of the release trust root. Built from local facts
// only; it sends nothing and reads no state.
namespace velmora::version_report {

// {"version": report} for the running process. Shared by `cli version` and a leading "-V" or
// "--version". Whatever cannot be found or read is null in the report, so this never fails.
Result<json::Value> execute_version(const system::System& sys);

// The same report for the executable at `executable` (none when its path is unknown).
json::Value for_executable(const std::optional<std::filesystem::path>& executable,
                           const system::System& sys);

}  // namespace velmora::version_report
