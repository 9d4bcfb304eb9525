#pragma once

#include <cstddef>
#include <string_view>

#include "core/error.hpp"
#include "filesystem/filesystem.hpp"
#include "filesystem/filesystem_args.hpp"

// `apply` (alias `publish`): one change set, read from a JSON file, that copies entries from
// a snapshot of a source filesystem into the target and may create folders and remove entries
// there; with "--preview" the platform only checks it. The client checks the file's outer
// shape and the identifiers; the changes themselves are the platform's to judge.
namespace velmora::filesystem::publication {

inline constexpr std::size_t kMaxChanges = 128;

// "filesystem_publication_invalid": the file holds no array of 1 to 128 changes.
CliError publication_invalid();

// The request of `apply`. The changes file is read first, so an unreadable file is reported
// before any identifier.
Result<Call> publish(std::string_view base, const filesystem_args::Publish& args);

}  // namespace velmora::filesystem::publication
