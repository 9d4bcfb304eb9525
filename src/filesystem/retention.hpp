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
Result<Request> release(std::string_view base, const filesystem_args::Retire& args);
// `retention`, `usage`, `collection preview` and `collection run`: reads of one filesystem.
Result<Request> show(std::string_view base, const filesystem_args::Resource& args);
Result<Request> usage(std::string_view base, const filesystem_args::Resource& args);
Result<Request> collection_preview(std::string_view base, const filesystem_args::Resource& args);
Result<Request> collection_run(std::string_view base, const filesystem_args::Resource& args);
Result<Request> create_hold(std::string_view base, const filesystem_args::CreateHold& args);
Result<Request> release_hold(std::string_view base, const filesystem_args::ReleaseHold& args);

}  // namespace velmora::filesystem::retention
