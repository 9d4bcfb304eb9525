#include "branch/query/query_constraints.hpp"

#include <cerrno>
#include <string>

#include "core/atomic_file.hpp"
#include "core/input.hpp"
#include "net/core_routes.hpp"

namespace velmora::query_constraints {

namespace {

CliError invalid_answer(std::string message) {
  return CliError("constraint_response_invalid", std::move(message), 502, ExitKind::kRemote);
}

// A path that exists, a missing directory or one we may not write in is a path to change; a
// failure while the bytes go to disk is a failed write. Either way nothing is left behind.
CliError file_error(const atomic_file::Failure& failure) {
  switch (failure.step) {
    case atomic_file::Step::kCreate:
    case atomic_file::Step::kReplace:
      return CliError("constraint_file_create_failed", "Use a new writable output path", 400,
                      ExitKind::kInput);
    default:
      return CliError("constraint_file_write_failed", "Constraint file write failed", 400,
                      ExitKind::kInput);
  }
}

}  // namespace

Result<json::Value> pack_request(const branch_query_args::QueryPackArgs& args) {
  if (!args.query && args.actions.empty())
    return fail(CliError("query_pack_selection_required",
                         "Choose --query or one or more --action values", 400, ExitKind::kUsage));
  return json::Value(json::Object{{"actions", json::Value(args.actions)},
                                  {"max_bytes", args.max_schema_bytes},
                                  {"objects", json::Value(json::Array{json::Value(args.object)})}});
}

Result<output::CommandOutput> execute_value(runtime::Runtime& rt, const json::Value& request,
                                            const std::optional<std::filesystem::path>& output_file) {
  const auto route = core_routes::command("branch query constraints");
  // A pack to save is read here, so a success without one is reported as a missing pack
  // rather than as an unknown outcome.
  const auto check = output_file ? core_transport::SuccessCheck::kCallerReadsValue
                                 : core_transport::SuccessCheck::kWhole;
  auto answer = core_transport::raw_with_detail(rt, route, "read", request, {}, check);
  if (!answer) return fail(std::move(answer.error()));
  if (!output_file) return core_transport::interaction_output(*answer);
  if (answer->status >= 300) return core_transport::unfinished_output(*answer);
  auto report = save_pack(*answer, *output_file);
  if (!report) return fail(std::move(report.error()));
  return output::CommandOutput::json(std::move(*report));
}

Result<json::Value> save_pack(const core_transport::CoreAnswer& answer,
                              const std::filesystem::path& output_file) {
  auto parsed = json::parse(answer.body);
  if (!parsed) return fail(invalid_answer("Core returned invalid JSON"));
  const json::Value* pack = parsed->find("value");
  if (!pack) return fail(invalid_answer("Core omitted the constraint pack"));

  const std::string bytes = json::write_pretty(*pack);
  auto written = atomic_file::create_new(output_file, bytes, {atomic_file::new_file_mode()});
  if (!written) return fail(file_error(written.error()));

  const json::Value* fingerprint = pack->find("fingerprint");
  return json::Value(json::Object{
      {"bytes", bytes.size()},
      {"fingerprint", fingerprint ? *fingerprint : json::Value()},
      {"output_file", input::display_path(output_file.native())},
      {"written", true},
  });
}

}  // namespace velmora::query_constraints
