/*
 * Builds the requests of what the platform keeps of one filesystem. The four reads share one
 * helper that sends an empty object as input under a fixed operation name. `release`, `hold
 * create` and `hold release` go through mutation_request with the expected revision and
 * idempotency key of their Mutation.
 */
#include "filesystem/retention.hpp"

#include <utility>

namespace velmora::filesystem::retention {

namespace {

Result<Call> read(std::string_view base, const filesystem_args::Resource& args,
                  std::string_view operation) {
  return call_request(base, args.filesystem, operation, json::Value::object());
}

}  // namespace

// Only the expected revision and key accompany the empty input.
Result<Call> release(std::string_view base, const filesystem_args::Retire& args) {
  return mutation_request(base, args.filesystem, "filesystem.release", json::Value::object(),
                          args.mutation.expected_revision, args.mutation.idempotency_key);
}

Result<Call> show(std::string_view base, const filesystem_args::Resource& args) {
  return read(base, args, "retention.show");
}

Result<Call> usage(std::string_view base, const filesystem_args::Resource& args) {
  return read(base, args, "usage.show");
}

Result<Call> collection_preview(std::string_view base, const filesystem_args::Resource& args) {
  return read(base, args, "collection.preview");
}

Result<Call> collection_run(std::string_view base, const filesystem_args::Resource& args) {
  return read(base, args, "collection.run");
}

Result<Call> create_hold(std::string_view base, const filesystem_args::CreateHold& args) {
  json::Object input{{"purpose", args.purpose}};
  // A hold may name no snapshot; only a given snapshot is checked and sent, while the purpose is
  // sent as typed.
  if (args.snapshot) {
    auto snapshot = identifier(*args.snapshot);
    if (!snapshot) return fail(std::move(snapshot.error()));
    input["snapshot_id"] = std::move(*snapshot);
  }
  return mutation_request(base, args.filesystem, "hold.create", std::move(input),
                          args.mutation.expected_revision, args.mutation.idempotency_key);
}

Result<Call> release_hold(std::string_view base, const filesystem_args::ReleaseHold& args) {
  // The hold id is checked before mutation_request is reached.
  auto hold = identifier(args.hold);
  if (!hold) return fail(std::move(hold.error()));
  return mutation_request(base, args.filesystem, "hold.release",
                          json::Object{{"hold_id", std::move(*hold)}},
                          args.mutation.expected_revision, args.mutation.idempotency_key);
}

}  // namespace velmora::filesystem::retention
