#pragma once

#include <vector>

#include "branch/auth/connect/auth_connect_args.hpp"
#include "branch/auth/connect/auth_connect_journal.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/json.hpp"
#include "net/runtime.hpp"

// `branch auth connect prepare`: checks the intent, reads the session's branch (its Core
// composition, its Auth applications and its Auth contract), builds the bundle, and only then
// creates a new journal directory holding the setup, the intent, the bundle, the source
// package, the inspected composition and the client module. Nothing is written remotely.
namespace velmora::auth_connect_prepare {

// {"data": {"directory", "next", "permissions", "principal", "remote_writes", "reused_application",
// "sdk"}}.
Result<json::Value> prepare(runtime::Runtime& rt, const auth_connect_args::PrepareArgs& args,
                            const input::StdinText& stdin_text);

// {"entrypoint": "bundle.json", "files": {"bundle.json": <the bundle's pretty text>}}.
json::Value source_package(const json::Value& bundle);

// The six creation files of a journal, in the order they are written: setup, intent, bundle,
// source package, inspected composition, client module.
std::vector<auth_connect_journal::NewFile> creation_files(const json::Value& setup, const json::Value& intent,
                                                          const json::Value& bundle,
                                                          const json::Value& composition);

}  // namespace velmora::auth_connect_prepare
