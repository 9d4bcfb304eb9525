#include "tenancy/database_storage.hpp"

#include "help/help.hpp"
#include "net/cli_session.hpp"
#include "net/platform_request.hpp"
#include "net/transport.hpp"
#include "cli/args.hpp"

namespace velmora::database_storage {

namespace {

using database_storage_args::StorageSub;

struct Route {
  http::Method method;
  const char* suffix;  // "{id}" stands for the UUID
  bool body;
};

Route route_of(StorageSub sub) {
  using M = http::Method;
  switch (sub) {
    case StorageSub::kShow: return {M::kGet, "", false};
    case StorageSub::kRecovery: return {M::kGet, "/recovery", false};
    case StorageSub::kLifecycle: return {M::kGet, "/lifecycle", false};
    case StorageSub::kLifecyclePolicy: return {M::kPut, "/lifecycle/policy", true};
    case StorageSub::kRetention: return {M::kPut, "/lifecycle/resources/{id}", true};
    case StorageSub::kRefresh: return {M::kPost, "/refresh", true};
    case StorageSub::kPolicyPreview: return {M::kPost, "/policy/preview", true};
    case StorageSub::kPolicy: return {M::kPut, "/policy", true};
    case StorageSub::kCleanup: return {M::kPost, "/cleanup", true};
    case StorageSub::kRestore: return {M::kPost, "/restore", true};
    case StorageSub::kOperation: return {M::kGet, "/operations/{id}", false};
    case StorageSub::kReleaseSnapshot: return {M::kPost, "/snapshots/{id}/release", true};
  }
  return {M::kGet, "", false};
}

}  // namespace

Result<StorageRequest> build_request(const database_storage_args::StorageCommand& command,
                                     const input::StdinText& stdin_text) {
  Route route = route_of(command.sub);
  StorageRequest out{route.method, route.suffix, std::nullopt};
  // The UUID is canonical text already (the parser holds it so), so it needs no escaping.
  if (auto at = out.suffix.find("{id}"); at != std::string::npos)
    out.suffix.replace(at, 4, command.id);
  if (route.body) {
    auto body = args::json_body(command.body, stdin_text);
    if (!body) return fail(std::move(body.error()));
    out.body = std::move(*body);
  }
  return out;
}

Result<output::CommandOutput> execute(runtime::Runtime& rt, const database_storage_args::StorageArgs& args,
                                      const input::StdinText& stdin_text) {
  if (!args.command) return help::render_topic({"database-storage"});
  auto request = build_request(*args.command, stdin_text);
  if (!request) return fail(std::move(request.error()));
  auto target = cli_session::resolve_selected_target(rt);
  if (!target) return fail(std::move(target.error()));
  std::string path = transport::platform_path(
                         {"orgs", target->org, "projects", target->project, "instances",
                          target->instance}) +
                     "/database/storage" + request->suffix;
  auto answer = platform_request::raw(rt, {request->method, std::move(path), std::nullopt,
                                           std::move(request->body)});
  if (!answer) return fail(std::move(answer.error()));
  if (answer->status >= 400)
    return fail(CliError("database_storage_request_failed", "Database storage request rejected",
                         answer->status, ExitKind::kRemote)
                    .with_detail("response", answer->body));
  // The body exactly as received: not re-serialised, no meta, no line feed of our own.
  return output::CommandOutput::text(std::move(answer->body), ExitKind::kSuccess);
}

}  // namespace velmora::database_storage
