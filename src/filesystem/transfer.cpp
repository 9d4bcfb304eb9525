/*
 * Runs the transfer commands against the platform rather than only building requests. `put`
 * derives the request id; put_inner then reserves an upload under it and reads the upload's state.
 * By that state it streams the file's content, commits, or returns an earlier result, and any
 * failure after the id exists is wrapped by retry_error with that id. `get` asks for a download of
 * one entry, streams it to the output file against the size and digest the platform reports, and
 * returns the answer without its download URL.
 */
#include "filesystem/transfer.hpp"

#include <utility>

#include "filesystem/filesystem.hpp"
#include "net/file_transfer.hpp"
#include "net/request_context.hpp"

namespace velmora::filesystem {

namespace {

CliError upload_terminal() {
  return CliError("filesystem_upload_terminal",
                  "The upload is aborted or expired; create a new request", 400, ExitKind::kUsage);
}

// The member "upload" of an answer, null when the answer has none (its fields then count as
// missing).
const json::Value& upload_of(const json::Value& data) {
  // Static so the returned reference outlives the call when no member is found.
  static const json::Value kNull;
  const json::Value* upload = data.is_object() ? data.find("upload") : nullptr;
  return upload ? *upload : kNull;
}

json::Value upload_input(const std::string& upload) {
  return json::Object{{"upload_id", upload}};
}

// The content of the reserved upload, streamed from the file with exactly the reserved length.
// The answer must be a platform answer with data; the data itself says nothing we use.
Result<void> send_content(request_context::RequestContext& context, std::string_view base,
                          const std::string& filesystem, const std::string& upload,
                          const filesystem_args::Put& args, std::uint64_t byte_size) {
  // The bearer token and client are obtained before the path is built; either failure ends the
  // upload with nothing sent.
  auto token = context.cli_bearer();
  if (!token) return fail(std::move(token.error()));
  auto client = request_context::http_client(context);
  if (!client) return fail(std::move(client.error()));
  std::string path = std::string(base) + "/" + filesystem + "/uploads/" + upload + "/content";
  // byte_size is the size described from the local file, the same one the reservation declared.
  auto answer =
      file_transfer::put_authenticated_file(*client, context, path, *token, args.file, byte_size);
  if (!answer) return fail(std::move(answer.error()));
  // Only answer_data's failure matters; its data is dropped.
  auto data = answer_data(answer->status, answer->body);
  if (!data) return fail(std::move(data.error()));
  return {};
}

}  // namespace

Result<json::Value> put(request_context::RequestContext& context, std::string_view base,
                        const filesystem_args::Put& args) {
  // A bad key fails here, outside retry_error, so its error carries no retry details.
  auto id = request_id(args.change.mutation.idempotency_key);
  if (!id) return fail(std::move(id.error()));
  auto done = put_inner(context, base, args, *id);
  if (!done) return fail(retry_error(std::move(done.error()), *id));
  return done;
}

Result<json::Value> put_inner(request_context::RequestContext& context, std::string_view base,
                              const filesystem_args::Put& args, const std::string& request_id) {
  // The file is described before anything is checked against the platform's identifiers.
  auto source = file_transfer::file_descriptor(args.file);
  if (!source) return fail(std::move(source.error()));
  auto filesystem = identifier(args.change.entry.filesystem);
  if (!filesystem) return fail(std::move(filesystem.error()));

  // Size and digest come from the local file described above, so the reservation names the exact
  // content that send_content later streams.
  json::Value reserve_input = json::Object{{"byte_size", source->byte_size},
                                           {"content_type", args.content_type},
                                           {"expected_revision", args.change.mutation.expected_revision},
                                           {"path", args.change.entry.path},
                                           {"request_id", request_id},
                                           {"sha256", source->sha256}};
  auto reserved = call(context, base, *filesystem, "upload.reserve", std::move(reserve_input));
  if (!reserved) return fail(std::move(reserved.error()));
  // An answer without an "upload" object makes "id" count as missing here.
  auto upload_text = file_transfer::required_result_string(upload_of(*reserved), "id");
  if (!upload_text) return fail(std::move(upload_text.error()));
  auto upload = identifier(*upload_text);
  if (!upload) return fail(std::move(upload.error()));

  // The state is read even right after reserving, so a run that finds the upload already committed
  // or verified does not send the content again.
  auto status = call(context, base, *filesystem, "upload.status", upload_input(*upload));
  if (!status) return fail(std::move(status.error()));
  const json::Value& reported = upload_of(*status);
  auto state = file_transfer::required_result_string(reported, "state");
  if (!state) return fail(std::move(state.error()));

  // Only these three texts, exactly: anything else is an upload that can no longer finish.
  if (*state == "committed") {
    // A committed upload yields its "result", or null when the answer has none.
    const json::Value* result = reported.find("result");
    return result ? *result : json::Value();
  }
  if (*state == "reserved") {
    auto sent = send_content(context, base, *filesystem, *upload, args, source->byte_size);
    if (!sent) return fail(std::move(sent.error()));
  } else if (*state != "verified") {
    return fail(upload_terminal());
  }
  return call(context, base, *filesystem, "upload.commit", upload_input(*upload));
}

Result<json::Value> get(request_context::RequestContext& context, std::string_view base,
                        const filesystem_args::Get& args) {
  auto input = read_input(args.entry.path, args.snapshot);
  if (!input) return fail(std::move(input.error()));
  auto data = call(context, base, args.entry.filesystem, "entry.download", std::move(*input));
  if (!data) return fail(std::move(data.error()));

  static const json::Value kNull;
  // A missing entry becomes null, so its byte_size and sha256 are reported as missing.
  const json::Value* found = data->is_object() ? data->find("entry") : nullptr;
  const json::Value& entry = found ? *found : kNull;
  auto client = request_context::http_client(context);
  if (!client) return fail(std::move(client.error()));
  // The URL is read from the top of the answer, not from the entry.
  auto url = file_transfer::required_result_string(*data, "download_url");
  if (!url) return fail(std::move(url.error()));
  auto byte_size = file_transfer::required_result_u64(entry, "byte_size");
  if (!byte_size) return fail(std::move(byte_size.error()));
  auto sha256 = file_transfer::required_result_string(entry, "sha256");
  if (!sha256) return fail(std::move(sha256.error()));

  auto done = file_transfer::download_verified_file(*client, *url, args.output_file, *byte_size, *sha256);
  if (!done) return fail(std::move(done.error()));

  json::Value result = std::move(*data);
  if (!result.is_object()) return fail(invalid());
  // The download URL is kept out of the returned answer.
  result.erase("download_url");
  // The path as typed; a name that is not UTF-8 is reported with replacement characters (the
  // file itself carries its real name).
  result.set("output_file", http::decode_text(args.output_file));
  return result;
}

}  // namespace velmora::filesystem
