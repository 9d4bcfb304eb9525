#pragma once

#include <string_view>

#include "core/error.hpp"
#include "filesystem/filesystem.hpp"
#include "filesystem/filesystem_args.hpp"

// What the platform keeps of one filesystem and for how long: `release`, `retention`,
// `usage`, `hold create`, `hold release`, `collection preview` and `collection run`. The
// instance's retention period (`configure-retention`) is a command of the instance, planned
// with the other commands of the instance.
namespace velmora::filesystem::retention {

// `release`: the filesystem's storage given back at an expected revision.
Result<Call> release(std::string_view base, const filesystem_args::Retire& args);
// `retention`, `usage`, `collection preview` and `collection run`: reads of one filesystem.
Result<Call> show(std::string_view base, const filesystem_args::Resource& args);
Result<Call> usage(std::string_view base, const filesystem_args::Resource& args);
Result<Call> collection_preview(std::string_view base, const filesystem_args::Resource& args);
Result<Call> collection_run(std::string_view base, const filesystem_args::Resource& args);
Result<Call> create_hold(std::string_view base, const filesystem_args::CreateHold& args);
Result<Call> release_hold(std::string_view base, const filesystem_args::ReleaseHold& args);

}  // namespace velmora::filesystem::retention
