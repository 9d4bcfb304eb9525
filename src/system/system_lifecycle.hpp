#pragma once

#include <string>

#include "cli/args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/runtime.hpp"
#include "system/system_args.hpp"

// Requests of the `system` family below an owner's Core path, and the two helpers other
// families share: the "exactly one JSON object" request body and the owner path.
namespace velmora::system_lifecycle {

// The one JSON object a command sends: "--body-json", else "--body-file", else standard input
// with "--body-stdin". No option: "body_required"; a value that is not an object:
// "body_invalid"; unreadable or malformed input: the errors of `input::parse`.
Result<json::Value> body(const args::JsonBodyArgs& options, const input::StdinText& stdin_text);

// The owner's Core path: "/api/publishers/velmora/core", or "/api/orgs/{org}[/projects/
// {project}[/instances/{instance}]]/core" as the scope asks. Each key comes from its option,
// else from the selected session's target (which must have been resolved when "--session" is
// given); values are escaped, not checked. A missing key is "owner_required".
Result<std::string> owner_path(const system_args::SystemOwnerArgs& owner, const runtime::Runtime& rt);

}  // namespace velmora::system_lifecycle
