#pragma once

#include <string_view>

#include "core/error.hpp"
#include "filesystem/filesystem.hpp"
#include "filesystem/filesystem_args.hpp"

// The named snapshots of one filesystem: `snapshot create` and `snapshot release` change
// what is kept at an expected revision; `snapshot list` and `snapshot show` read. Unlike the
// cursor of `ls`, the cursor of `snapshot list` is a snapshot id and is checked as one.
namespace velmora::filesystem::snapshots {

// The requests of `snapshot create`, `list`, `show` and `release`.
Result<Call> create(std::string_view base, const filesystem_args::CreateSnapshot& args);
Result<Call> list(std::string_view base, const filesystem_args::ListSnapshots& args);
Result<Call> show(std::string_view base, const filesystem_args::ShowSnapshot& args);
Result<Call> release(std::string_view base, const filesystem_args::ReleaseSnapshot& args);

}  // namespace velmora::filesystem::snapshots
