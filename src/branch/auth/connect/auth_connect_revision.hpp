#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "branch/auth/connect/auth_connect_args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "net/runtime.hpp"

// `branch auth connect revise`: a successor journal for the same application, written from a
// finished one. The successor keeps the predecessor's ownership identities (composition owner,
// bundle application, bundle id, owned record ids), gets a newer bundle version and a new
// operation, and carries a revised intent. The predecessor is only read.
namespace velmora::auth_connect_revision {

// A stable three-part version, compared part by part.
using Version = std::array<std::uint64_t, 3>;

// "1.0.1" as numbers; each part decimal (a leading "+" allowed) within 64 bits, exactly three.
Result<Version> version(std::string_view text);

// Copies the owned record ids ("id", "application_id") of the predecessor's website records
// into the successor's; a successor id the predecessor lacks is refused.
Result<void> preserve_record_ids(json::Value& successor, const json::Value& predecessor);

// {"data": {"directory", "next", "remote_writes"}}.
Result<json::Value> revise(runtime::Runtime& rt, const auth_connect_args::ReviseArgs& args,
                           const input::StdinText& stdin_text);

}  // namespace velmora::auth_connect_revision
