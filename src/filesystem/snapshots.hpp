#pragma once

#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "filesystem/filesystem.hpp"
#include "filesystem/filesystem_args.hpp"

// The named snapshots of one filesystem: `snapshot create` and `snapshot release` change
// what is kept at an expected revision; `snapshot list` and `snapshot show` read. Unlike the
// cursor of `ls`, the cursor of `snapshot list` is a snapshot id and is checked as one.
namespace velmora::filesystem::snapshots {

// The request of a `snapshot` sub-command; nothing for any other sub-command.
std::optional<Result<Request>> plan(std::string_view base,
                                    const filesystem_args::FilesystemCommand& command);

}  // namespace velmora::filesystem::snapshots
