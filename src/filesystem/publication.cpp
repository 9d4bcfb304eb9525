/*
 * Turns `apply` into one request to the target filesystem. The changes file is parsed and its
 * outer shape checked, then the idempotency key, the source id and the snapshot id are checked in
 * that order, and the first failure ends the build.
 */
#include "filesystem/publication.hpp"

#include <utility>

#include "core/input.hpp"

namespace velmora::filesystem::publication {

CliError publication_invalid() {
  return CliError("filesystem_publication_invalid",
                  "The changes file must contain an array of 1 to 128 changes", 400,
                  ExitKind::kUsage);
}

Result<Call> publish(std::string_view base, const filesystem_args::Publish& args) {
  // A file that cannot be read or parsed fails here with the reader's own error.
  auto changes = input::parse(input::File{args.changes_file}, std::nullopt);
  if (!changes) return fail(std::move(changes.error()));
  // For example 0 or 129 changes fail and 1 to 128 pass; a JSON object in the file fails too.
  if (!changes->is_array() || changes->size() == 0 || changes->size() > kMaxChanges)
    return fail(publication_invalid());
  auto id = request_id(args.mutation.idempotency_key);
  if (!id) return fail(std::move(id.error()));
  auto source = identifier(args.source);
  if (!source) return fail(std::move(source.error()));
  auto snapshot = identifier(args.snapshot);
  if (!snapshot) return fail(std::move(snapshot.error()));

  // The same request id goes into the input and, moved, into the call.
  json::Value input = json::Object{{"changes", std::move(*changes)},
                                   {"expected_revision", args.mutation.expected_revision},
                                   {"request_id", *id},
                                   {"snapshot_id", std::move(*snapshot)},
                                   {"source_filesystem_id", std::move(*source)}};
  // Always to the target: the source is only named in the input.
  return change_call_request(base, args.filesystem,
                             args.preview ? "filesystem.preview" : "filesystem.publish",
                             std::move(input), std::move(*id));
}

}  // namespace velmora::filesystem::publication
