/*
 * Runs one storage sub-command: the request is built from the route and arguments, placed below
 * "database/storage" of the session's selected instance, sent, and its body returned untouched.
 */
#include "tenancy/database_storage.hpp"

#include "net/platform_request.hpp"

namespace velmora::database_storage {

Result<output::CommandOutput> execute(runtime::Runtime& rt, const resource_group::Route& route,
                                      const resource_group::RouteArgs& args,
                                      const input::StdinText& stdin_text) {
  auto request = resource_group::route_request(route, args, stdin_text);
  if (!request) return fail(std::move(request.error()));
  auto sent = resource_group::below_selected_instance(rt, std::move(*request).below("database/storage"));
  if (!sent) return fail(std::move(sent.error()));
  auto answer = platform_request::raw(rt, *sent);
  if (!answer) return fail(std::move(answer.error()));
  // A refusal keeps the remote status and exit kind and carries the raw body, unparsed, as the
  // "response" detail.
  if (answer->status >= 400)
    return fail(CliError("database_storage_request_failed", "Database storage request rejected",
                         answer->status, ExitKind::kRemote)
                    .with_detail("response", answer->body));
  // The body exactly as received: not re-serialised, no meta, no line feed of our own.
  return output::CommandOutput::text(std::move(answer->body), ExitKind::kSuccess);
}

}  // namespace velmora::database_storage
