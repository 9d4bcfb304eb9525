#pragma once

#include "cli/args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"

// Requests of the `system` family below an owner's Core path, and the two helpers other
// families share: the "exactly one JSON object" request body and the owner path.
namespace velmora::system_lifecycle {

// The one JSON object a command sends: "--body-json", else "--body-file", else standard input
// with "--body-stdin". No option: "body_required"; a value that is not an object:
// "body_invalid"; unreadable or malformed input: the errors of `input::parse`.
Result<json::Value> body(const args::JsonBodyArgs& options, const input::StdinText& stdin_text);

}  // namespace velmora::system_lifecycle
