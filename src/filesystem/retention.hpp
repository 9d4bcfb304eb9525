#pragma once

#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "filesystem/filesystem.hpp"
#include "filesystem/filesystem_args.hpp"

// What the platform keeps of one filesystem and for how long: `release`, `retention`,
// `usage`, `hold create`, `hold release`, `collection preview` and `collection run`. The
// instance's retention period (`configure-retention`) is a command of the instance and is
// built by the executor itself.
namespace velmora::filesystem::retention {

// The request of one of the sub-commands above; nothing for any other.
std::optional<Result<Request>> plan(std::string_view base,
                                    const filesystem_args::FilesystemCommand& command);

}  // namespace velmora::filesystem::retention
