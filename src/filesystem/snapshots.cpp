/*
 * Builds the requests of the snapshot commands of one filesystem. `show` and `release` share
 * snapshot_input, which checks the snapshot id and wraps it as the input. `create` and `release`
 * are mutations at the expected revision, while `list` and `show` are plain calls.
 */
#include "filesystem/snapshots.hpp"

#include <utility>

namespace velmora::filesystem::snapshots {

namespace {

// A bad id returns the identifier's error before any request is built.
Result<json::Value> snapshot_input(const std::string& snapshot) {
  auto id = identifier(snapshot);
  if (!id) return fail(std::move(id.error()));
  return json::Value(json::Object{{"snapshot_id", std::move(*id)}});
}

}  // namespace

Result<Call> create(std::string_view base, const filesystem_args::CreateSnapshot& args) {
  // The name is sent as typed, with no identifier check.
  return mutation_request(base, args.filesystem, "snapshot.create",
                          json::Object{{"name", args.name}}, args.mutation.expected_revision,
                          args.mutation.idempotency_key);
}

Result<Call> list(std::string_view base, const filesystem_args::ListSnapshots& args) {
  // The limit is always sent, 100 unless given; the cursor is sent only when given, and then
  // checked as a snapshot id.
  json::Object input{{"limit", args.page.limit}};
  if (args.page.after) {
    auto after = identifier(*args.page.after);
    if (!after) return fail(std::move(after.error()));
    input["after"] = std::move(*after);
  }
  return call_request(base, args.filesystem, "snapshot.list", std::move(input));
}

Result<Call> show(std::string_view base, const filesystem_args::ShowSnapshot& args) {
  auto input = snapshot_input(args.snapshot);
  if (!input) return fail(std::move(input.error()));
  return call_request(base, args.filesystem, "snapshot.show", std::move(*input));
}

Result<Call> release(std::string_view base, const filesystem_args::ReleaseSnapshot& args) {
  auto input = snapshot_input(args.snapshot);
  if (!input) return fail(std::move(input.error()));
  return mutation_request(base, args.filesystem, "snapshot.release", std::move(*input),
                          args.mutation.expected_revision, args.mutation.idempotency_key);
}

}  // namespace velmora::filesystem::snapshots
