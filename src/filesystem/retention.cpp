#include "filesystem/retention.hpp"

#include <utility>

namespace velmora::filesystem::retention {

namespace {

using filesystem_args::Sub;

Result<Request> read(std::string_view base, const filesystem_args::Resource& args,
                     std::string_view operation) {
  return call_request(base, args.filesystem, operation, json::Value::object());
}

Result<Request> create_hold(std::string_view base, const filesystem_args::CreateHold& args) {
  json::Object input{{"purpose", args.purpose}};
  if (args.snapshot) {
    auto snapshot = identifier(*args.snapshot);
    if (!snapshot) return fail(std::move(snapshot.error()));
    input["snapshot_id"] = std::move(*snapshot);
  }
  return mutation_request(base, args.filesystem, "hold.create", std::move(input),
                          args.mutation.expected_revision, args.mutation.idempotency_key);
}

Result<Request> release_hold(std::string_view base, const filesystem_args::ReleaseHold& args) {
  auto hold = identifier(args.hold);
  if (!hold) return fail(std::move(hold.error()));
  return mutation_request(base, args.filesystem, "hold.release",
                          json::Object{{"hold_id", std::move(*hold)}},
                          args.mutation.expected_revision, args.mutation.idempotency_key);
}

}  // namespace

std::optional<Result<Request>> plan(std::string_view base,
                                    const filesystem_args::FilesystemCommand& command) {
  const auto& g = command.group;
  switch (command.sub) {
    case Sub::kRelease: {
      const auto& a = std::get<filesystem_args::Retire>(g);
      return mutation_request(base, a.filesystem, "filesystem.release", json::Value::object(),
                              a.mutation.expected_revision, a.mutation.idempotency_key);
    }
    case Sub::kRetention:
      return read(base, std::get<filesystem_args::Resource>(g), "retention.show");
    case Sub::kUsage:
      return read(base, std::get<filesystem_args::Resource>(g), "usage.show");
    case Sub::kCollectionPreview:
      return read(base, std::get<filesystem_args::Resource>(g), "collection.preview");
    case Sub::kCollectionRun:
      return read(base, std::get<filesystem_args::Resource>(g), "collection.run");
    case Sub::kHoldCreate:
      return create_hold(base, std::get<filesystem_args::CreateHold>(g));
    case Sub::kHoldRelease:
      return release_hold(base, std::get<filesystem_args::ReleaseHold>(g));
    default:
      return std::nullopt;
  }
}

}  // namespace velmora::filesystem::retention
