#pragma once

#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/state.hpp"
#include "net/runtime.hpp"

// The steps of a prepared journal, each run under its lock once the journal was matched to
// the session (see `auth_connect::plan`): `plan` verifies and publishes the bundle and asks
// for a composition plan; `apply` applies exactly the reviewed plan; `status` reads the saved
// operation and the current applications. Every step resumes from the files present: a
// request body is saved before it is sent, an answer after it arrived, and a re-run that
// would send something else is refused.
namespace velmora::auth_connect_plan {

// What a step of an existing journal is handed.
struct Journal {
  std::filesystem::path directory;
  json::Value setup;
  state::SessionTargetState target;
  std::string core_path;  // the branch's Core path
};

// The saved "plan.json" when there is one; else {"data": {"next", "planning"}}.
Result<json::Value> plan(runtime::Runtime& rt, const Journal& journal);

// {"data": {"next", "result"}}: the apply answer of the plan whose fingerprint is `confirm`.
Result<json::Value> apply(runtime::Runtime& rt, const Journal& journal, const std::string& confirm);

// {"data": {"applications", "next", "operation", "qualification", "sdk"}}; writes nothing.
Result<json::Value> status(runtime::Runtime& rt, const Journal& journal);

// The "x-velmora-readable-releases" value: each requirement's "release" (null when none), in
// key order, as compact JSON.
std::string readable_releases(const json::Value& requirements);

}  // namespace velmora::auth_connect_plan
