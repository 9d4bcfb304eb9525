#pragma once

#include <string>
#include <string_view>

#include "branch/branch_filesystems_args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "core/output.hpp"
#include "net/runtime.hpp"

// `branch filesystems`: the filesystems attached to the session's branch. `create` and
// `bindings` are platform requests of an instance administrator on the branch's attachments;
// the other six reach file contents through the filesystem operations installed on the branch,
// each one Exec invocation on the admission lane its operation class allows.
namespace velmora::branch_filesystems {

// A content operation: its key and input, ready for the lane check.
struct ContentCall {
  std::string operation;
  json::Value input;
  bool write = false;
};

// `show`: "filesystem.show" of the filesystem.
ContentCall show_call(const branch_filesystems_args::FilesystemId& args);
// `ls`: "entry.list" of {"filesystem_id", "path"}, then "snapshot_id", "limit", "after" when given.
ContentCall ls_call(const branch_filesystems_args::FilesystemPath& args);
// `execute`: the operation with the body options as its input.
Result<ContentCall> execute_call(const branch_filesystems_args::FilesystemExecute& args,
                                 const input::StdinText& stdin_text);

// Runs a content operation: the lane checked before anything is sent, then {"input",
// "operation"} through the filesystem facade, which resolves the session and admits the call.
Result<output::CommandOutput> content(runtime::Runtime& rt, Result<ContentCall> call);

// The admission lane of an operation key (compared exactly): a read goes on "read", or on
// "write" with "--write"; a mutation needs "--write" ("filesystem_write_required") and goes on
// "write"; any other key is "filesystem_operation_invalid".
Result<std::string_view> lane(std::string_view operation, bool write);

// The input of `stat` and `download`: {"filesystem_id", "path", "entry_id", "snapshot_id"},
// each of the last three only when given.
json::Value entry(const branch_filesystems_args::FilesystemEntry& args);

// The attachments of the session's branch, as an instance administrator sees them.
namespace provisioning {

// "/api/orgs/{org}/projects/{project}/instances/{instance}/filesystems/branches/{branch_id}":
// the keys of the session's target and its branch UUID in canonical form. Resolves the
// session first.
Result<std::string> path(runtime::Runtime& rt);

// POST of {"key", "name", "request_id"} on the attachment path, after the key check.
Result<output::CommandOutput> create(runtime::Runtime& rt,
                                     const branch_filesystems_args::FilesystemCreate& args);

// GET of the attachment path.
Result<output::CommandOutput> bindings(runtime::Runtime& rt);

// 1 to 120 characters: a lower-case ASCII letter, then lower-case letters, digits, "-" and
// "_"; "system" is reserved ("filesystem_key_invalid").
Result<void> check_key(std::string_view key);

}  // namespace provisioning

}  // namespace velmora::branch_filesystems
