#include "filesystem/entries.hpp"

#include <utility>

namespace velmora::filesystem::entries {

namespace {

Result<Call> change(std::string_view base, const filesystem_args::ChangeEntry& args,
                    std::string_view operation, json::Value input) {
  input.set("path", args.entry.path);
  return mutation_request(base, args.entry.filesystem, operation, std::move(input),
                          args.mutation.expected_revision, args.mutation.idempotency_key);
}

}  // namespace

Result<Call> list(std::string_view base, const filesystem_args::ListEntries& args) {
  auto input = read_input(args.path, args.snapshot);
  if (!input) return fail(std::move(input.error()));
  input->set("limit", args.page.limit);
  if (args.page.after) input->set("after", *args.page.after);
  return call_request(base, args.filesystem, "entry.list", std::move(*input));
}

Result<Call> stat(std::string_view base, const filesystem_args::ReadEntry& args) {
  auto input = read_input(args.entry.path, args.snapshot);
  if (!input) return fail(std::move(input.error()));
  return call_request(base, args.entry.filesystem, "entry.stat", std::move(*input));
}

// A preview is a change too: it names the revision it expects and carries a request id. The
// confirmation a preview hands back is the user's to pass on; it is never read here.
Result<Call> move(std::string_view base, const filesystem_args::Move& args) {
  json::Object input{{"destination", args.destination}};
  if (args.move_confirmation) input["move_confirmation"] = *args.move_confirmation;
  return change(base, args.change, args.preview ? "entry.move.preview" : "entry.move",
                std::move(input));
}

Result<Call> mkdir(std::string_view base, const filesystem_args::ChangeEntry& args) {
  return change(base, args, "directory.create", json::Value::object());
}

Result<Call> remove(std::string_view base, const filesystem_args::ChangeEntry& args) {
  return change(base, args, "entry.remove", json::Value::object());
}

}  // namespace velmora::filesystem::entries
