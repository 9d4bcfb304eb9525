#pragma once

#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "filesystem/filesystem.hpp"
#include "filesystem/filesystem_args.hpp"

// The entries of one filesystem, by path: `ls` and `stat` read the current state or a
// snapshot; `mkdir`, `mv` (or its preview) and `rm` change the tree at an expected revision.
// Paths, destinations, cursors and move confirmations go out as typed: what they mean is the
// platform's to decide.
namespace velmora::filesystem::entries {

// The request of `ls`, `stat`, `mkdir`, `mv` or `rm`; nothing for any other sub-command.
std::optional<Result<Request>> plan(std::string_view base,
                                    const filesystem_args::FilesystemCommand& command);

}  // namespace velmora::filesystem::entries
