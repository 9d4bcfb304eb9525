#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "filesystem/filesystem_args.hpp"
#include "net/request_context.hpp"

// The two commands that move file content: `put` describes a local file (size and SHA-256),
// reserves an upload for it, streams the bytes only while the platform still waits for them
// and commits; `get` fetches an entry from its storage address into a temporary file and puts
// it in place of the destination only once its size and digest are proven.
//
// Both run after the frame (credential, session, scope) with the collection path it built.
namespace velmora::filesystem {

// `put`. A repeated command with the same "--idempotency-key" reaches the same upload, and
// the state the platform reports decides how far it goes; so every failure after the request
// id is known carries that id and the advice to repeat.
Result<json::Value> put(request_context::RequestContext& context, std::string_view base,
                        const filesystem_args::Put& args);
// The steps of `put` once the request id is known; their errors have no retry details yet.
Result<json::Value> put_inner(request_context::RequestContext& context, std::string_view base,
                              const filesystem_args::Put& args, const std::string& request_id);

// `get`: the answer of "entry.download" without its storage address, with "output_file" as
// typed. A read: its errors carry no retry details.
Result<json::Value> get(request_context::RequestContext& context, std::string_view base,
                        const filesystem_args::Get& args);

}  // namespace velmora::filesystem
