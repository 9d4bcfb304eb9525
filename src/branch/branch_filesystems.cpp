/*
 * Routes branch filesystem work. Content operations are checked against fixed lists of read and
 * mutation keys to choose an admission lane before the call goes through the native filesystem
 * facade. The `show`, `ls`, `execute` and entry builders each produce the operation key and JSON
 * input that `content` then sends. Under `provisioning`, the session's target and branch UUID form
 * one platform path, on which `create` posts a checked key and `bindings` reads.
 */
#include "branch/branch_filesystems.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/ids.hpp"
#include "net/cli_session.hpp"
#include "net/core_transport.hpp"
#include "net/platform_request.hpp"
#include "net/transport.hpp"
#include "cli/args.hpp"

namespace velmora::branch_filesystems {

namespace {

// The operation classes of the family. Keys are named without the "filesystem." prefix, except
// the operations on a whole filesystem.
constexpr std::array<std::string_view, 23> kReads = {
    "filesystem.list",    "filesystem.show",     "filesystem.compare",   "filesystem.preview",
    "entry.list",         "entry.stat",          "entry.search",         "entry.thumbnail",
    "entry.download",     "entry.download.renew", "entry.move.preview",  "entry.undo.preview",
    "entry.batch.preview", "trash.list",         "history.list",         "activity.list",
    "changes.watch",      "snapshot.list",       "snapshot.show",        "upload.status",
    "access.explain",     "retention.show",      "recovery.restore.preview",
};

constexpr std::array<std::string_view, 25> kMutations = {
    "filesystem.apply",   "filesystem.rename",  "filesystem.delete",  "filesystem.retire",
    "filesystem.publish", "filesystem.restore", "filesystem.discard", "filesystem.release",
    "entry.move",         "entry.copy",         "entry.undo",         "entry.remove",
    "entry.batch",        "directory.create",   "hold.create",        "hold.release",
    "snapshot.create",    "snapshot.update",    "snapshot.release",   "upload.reserve",
    "upload.small",       "upload.commit",      "upload.abort",       "recovery.restore",
    "recovery.discard",
};

// A linear search with exact, case-sensitive comparison, so "Entry.list" or a key with trailing
// spaces is not listed.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Only the ASCII lowercase letters; any other byte, including non-ASCII, fails both checks.
bool is_key_start(char c) { return c >= 'a' && c <= 'z'; }
bool is_key_char(char c) {
  return is_key_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

ContentCall show_call(const branch_filesystems_args::FilesystemId& args) {
  return {"filesystem.show", json::Object{{"filesystem_id", args.filesystem_id}}};
}

ContentCall ls_call(const branch_filesystems_args::FilesystemPath& args) {
  // "filesystem_id" and "path" are always set; the other keys appear only when their options were
  // given.
  json::Object input{{"filesystem_id", args.filesystem_id}, {"path", args.path}};
  if (args.snapshot_id) input["snapshot_id"] = *args.snapshot_id;
  if (args.limit) input["limit"] = *args.limit;
  if (args.after) input["after"] = *args.after;
  return {"entry.list", std::move(input)};
}

Result<ContentCall> execute_call(const branch_filesystems_args::FilesystemExecute& args,
                                 const input::StdinText& stdin_text) {
  // The body comes from the body options or stdin; a parse failure is returned before any
  // operation is built.
  auto body = args::json_body(args.body, stdin_text);
  if (!body) return fail(std::move(body.error()));
  return ContentCall{args.operation, std::move(*body), args.write};
}

Result<output::CommandOutput> content(runtime::Runtime& rt, Result<ContentCall> call) {
  // A failed build passes through untouched, and the lane is checked before the request exists, so
  // an unknown or unadmitted key is never sent.
  if (!call) return fail(std::move(call.error()));
  auto chosen = lane(call->operation, call->write);
  if (!chosen) return fail(std::move(chosen.error()));
  json::Value request = json::Object{{"input", std::move(call->input)}, {"operation", call->operation}};
  return core_transport::native_facade::filesystems(rt, *chosen, request);
}

// Reads are checked first: "entry.list" gives "read", or "write" with `--write`; "entry.move"
// gives "write" only with `--write` and otherwise fails; "entry.foo" fails as invalid.
Result<std::string_view> lane(std::string_view operation, bool write) {
  if (listed(kReads, operation)) return std::string_view(write ? "write" : "read");
  if (listed(kMutations, operation)) {
    if (write) return std::string_view("write");
    return fail(CliError("filesystem_write_required",
                         "This mutation requires --write and an explicit governed write admission.",
                         400, ExitKind::kUsage));
  }
  return fail(CliError("filesystem_operation_invalid",
                       "Unknown branch filesystem operation; use velmora help branch filesystems.",
                       400, ExitKind::kUsage));
}

// Only "filesystem_id" is always present; the args do not check here which of path or entry id was
// given.
json::Value entry(const branch_filesystems_args::FilesystemEntry& args) {
  json::Object input{{"filesystem_id", args.filesystem_id}};
  if (args.path) input["path"] = *args.path;
  if (args.entry_id) input["entry_id"] = *args.entry_id;
  if (args.snapshot_id) input["snapshot_id"] = *args.snapshot_id;
  return input;
}

namespace provisioning {

Result<void> check_key(std::string_view key) {
  // Size counts bytes, so "docs-1" passes, "1docs" fails on its first byte, "Docs" fails on case
  // and "system" fails as reserved.
  bool ok = !key.empty() && key.size() <= 120 && is_key_start(key.front()) &&
            std::all_of(key.begin(), key.end(), is_key_char) && key != "system";
  if (ok) return {};
  return fail(CliError("filesystem_key_invalid",
                       "Use a 1–120 character key starting with a lowercase letter and containing "
                       "lowercase letters, digits, hyphens or underscores; system is reserved.",
                       400, ExitKind::kUsage));
}

// The target is resolved before the scope is read; either failure is returned as it came.
Result<std::string> path(runtime::Runtime& rt) {
  auto target = cli_session::resolve_selected_target(rt);
  if (!target) return fail(std::move(target.error()));
  auto scope = rt.optional_selected_scope();
  if (!scope) return fail(std::move(scope.error()));
  // The third element of the selected scope holds the branch id; a missing scope or an empty id is
  // an internal failure (500).
  if (!*scope || std::get<2>(**scope).empty())
    return fail(CliError("cli_session_unresolved", "Resolve a branch session before provisioning",
                         500, ExitKind::kInternal));
  // An id that does not parse as a UUID is a remote failure (502), since it came from the session.
  auto branch_id = ids::parse_uuid(std::get<2>(**scope));
  if (!branch_id)
    return fail(CliError("cli_session_response_invalid",
                         "The selected session has an invalid branch UUID", 502, ExitKind::kRemote));
  return transport::platform_path({"orgs", target->org, "projects", target->project, "instances",
                                   target->instance, "filesystems", "branches", *branch_id});
}

Result<output::CommandOutput> create(runtime::Runtime& rt,
                                     const branch_filesystems_args::FilesystemCreate& args) {
  // The key is checked before any session work, so a malformed key fails without resolving the
  // target.
  if (auto checked = check_key(args.key); !checked) return fail(std::move(checked.error()));
  auto attachments = path(rt);
  if (!attachments) return fail(std::move(attachments.error()));
  // The idempotency key is sent as "request_id".
  json::Value body =
      json::Object{{"key", args.key}, {"name", args.name}, {"request_id", args.idempotency_key}};
  return platform_request::execute(
      rt, {http::Method::kPost, std::move(*attachments), std::nullopt, std::move(body)});
}

Result<output::CommandOutput> bindings(runtime::Runtime& rt) {
  // Same path as `create`, read with no query and no body.
  auto attachments = path(rt);
  if (!attachments) return fail(std::move(attachments.error()));
  return platform_request::execute(
      rt, {http::Method::kGet, std::move(*attachments), std::nullopt, std::nullopt});
}

}  // namespace provisioning

}  // namespace velmora::branch_filesystems
