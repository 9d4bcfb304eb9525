/*
 * Builds the single GET of each machine view, its key checked first, and sends it. With text
 * output, a successful answer's "data" goes through the view's render function. Every other
 * output, and every unsuccessful answer, stays JSON.
 */
#include "ops/machine.hpp"

#include <utility>

#include "core/input.hpp"
#include "net/platform_request.hpp"
#include "net/transport.hpp"

namespace velmora::machine {

using platform_request::PlatformRequest;

namespace {

constexpr const char* kArgCode = "machine_argument_invalid";
constexpr const char* kArgMessage = "Machine argument is invalid";

}  // namespace

Result<std::string> machine_key(std::string_view key) {
  auto trimmed = input::required_text(kArgCode, kArgMessage, "key", key);
  if (!trimmed) return fail(std::move(trimmed.error()));
  // The key becomes a path segment, where "." and ".." are dot segments rather than a machine
  // name.
  if (*trimmed == "." || *trimmed == "..") {
    return fail(CliError(kArgCode, kArgMessage, 400, ExitKind::kUsage)
                    .with_detail("field", "key")
                    .with_detail("reason", "must name a machine"));
  }
  return trimmed;
}

Result<PlatformRequest> list_request(const machine_args::MachineListArgs&) {
  return PlatformRequest{http::Method::kGet, transport::platform_path({"platform", "machines"})};
}

Result<PlatformRequest> show_request(const machine_args::MachineKeyArgs& show) {
  auto key = machine_key(show.key);
  if (!key) return fail(std::move(key.error()));
  return PlatformRequest{http::Method::kGet, transport::platform_path({"platform", "machines", *key})};
}

Result<PlatformRequest> storage_request(const machine_args::MachineStorageArgs& storage) {
  auto key = machine_key(storage.key);
  if (!key) return fail(std::move(key.error()));
  PlatformRequest out{http::Method::kGet, transport::platform_path({"platform", "machines", *key, "storage"})};
  // Depth is sent only when given; a depth of 0 still sends {"depth": 0}.
  if (storage.depth) {
    json::Value query = json::Value::object();
    query.set("depth", *storage.depth);
    out.query = std::move(query);
  }
  return out;
}

Result<output::CommandOutput> view(request_context::RequestContext& context, Result<PlatformRequest> built,
                                   args::OutputFormat output, Render render) {
  if (!built) return fail(std::move(built.error()));
  // Every output other than text is sent and passed through unrendered.
  if (output != args::OutputFormat::kText) return platform_request::execute(context, *built);
  auto answer = platform_request::raw(context, *built);
  if (!answer) return fail(std::move(answer.error()));
  if (http::is_success(answer->status)) {
    // A success without "data" renders from null, which the render functions turn into dashes or
    // "No machines.".
    const json::Value* data = answer->value().find("data");
    return output::CommandOutput::text(render(data ? *data : json::Value()), ExitKind::kSuccess);
  }
  // In text mode an unsuccessful answer is still written as its raw JSON.
  return passthrough::raw_json_output(std::move(*answer));
}

}  // namespace velmora::machine
