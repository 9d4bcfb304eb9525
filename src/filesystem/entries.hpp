#pragma once

#include <string_view>

#include "core/error.hpp"
#include "filesystem/filesystem.hpp"
#include "filesystem/filesystem_args.hpp"

// The entries of one filesystem, by path: `ls` and `stat` read the current state or a
// snapshot; `mkdir`, `mv` (or its preview) and `rm` change the tree at an expected revision.
// Paths, destinations, cursors and move confirmations go out as typed: what they mean is the
// platform's to decide.
namespace velmora::filesystem::entries {

// The requests of `ls`, `stat`, `mkdir`, `mv` and `rm`.
Result<Call> list(std::string_view base, const filesystem_args::ListEntries& args);
Result<Call> stat(std::string_view base, const filesystem_args::ReadEntry& args);
Result<Call> mkdir(std::string_view base, const filesystem_args::ChangeEntry& args);
// A preview is a change too: it names the revision it expects and carries a request id.
Result<Call> move(std::string_view base, const filesystem_args::Move& args);
Result<Call> remove(std::string_view base, const filesystem_args::ChangeEntry& args);

}  // namespace velmora::filesystem::entries
