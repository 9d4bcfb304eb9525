/*
 * Turns the parsed arguments of each branch Core command into an Interaction and then sends it.
 * Every builder runs its local checks and returns either a finished Interaction or the first error
 * it meets. Each public executor passes that result to send_built, which stops on an error before
 * the runtime is used. So only a fully checked interaction reaches send, and send hands every
 * field to core_transport::execute_with_idempotency. The one table the builders share is
 * kSurfaces, which gateway_interaction uses to map a surface kind to its route.
 */
#include "branch/gateway.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "cli/argparse.hpp"
#include "core/keys.hpp"
#include "net/core_routes.hpp"
#include "net/core_transport.hpp"
#include "net/request_timeout.hpp"
#include "cli/args.hpp"

namespace velmora::gateway {

namespace {

// Usage errors always carry status 400 and ExitKind::kUsage. Every error this file builds itself
// goes through here, except sql_file_read_failed, which uses ExitKind::kInput.
CliError usage(std::string code, std::string message) {
  return CliError(std::move(code), std::move(message), 400, ExitKind::kUsage);
}

// The boolean --write flag picks the lane name, so false always gives "read".
const char* sql_lane(bool write) { return write ? "write" : "read"; }

// Gives the path's native string so that input::source_from_parts can take file options as text.
// An absent path stays absent.
std::optional<std::string> native(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  return path->native();
}

// ----- gateway surfaces -----

// Each surface kind and the route it is sent on.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSurfaces = {{
    {"sql", "sql"},
    {"query", "query"},
    {"mutation", "mutation"},
    {"ontology", "ontology"},
    {"disclosure", "disclosure"},
    {"operation", "exec"},
}};

// Both branches of gateway_interaction share this refusal: the operation surface needs the action
// "invoke", and every other surface needs "read" or "write".
CliError action_invalid() {
  return usage("gateway_action_invalid", "Use invoke for Exec, or read/write for another channel");
}

// "{system}.{key}" when a system is given and the key is not qualified yet.
std::string operation_key(const gateway_args::GatewayExecuteArgs& args) {
  // A key is qualified only when it has no '.'. For example, system "billing" with key "charge"
  // gives "billing.charge", while "ledger.charge" stays as it is even when a system is given.
  if (args.surface_system && args.surface_key.find('.') == std::string::npos)
    return *args.surface_system + "." + args.surface_key;
  return args.surface_key;
}

// The Exec body of an authored operation: the current identity of the key, or the reviewed
// identity from the definition file, which must select that same key.
Result<json::Value> operation_body(const gateway_args::GatewayExecuteArgs& args, json::Value input,
                                   const input::StdinText& stdin_text) {
  // The body and the identity check both use this one computed key, so the qualification applies
  // to both.
  std::string key = operation_key(args);
  json::Value body = core_transport::exec_body(key, std::move(input));
  const auto& definition = args.request.operation_definition_file;
  if (!definition) return body;
  // An unreadable or unparsable definition file passes the input parser's own error through
  // unchanged.
  auto identity = input::parse(input::File{definition->native()}, stdin_text);
  if (!identity) return fail(std::move(identity.error()));
  // Each of these cases gives exec_identity_mismatch: a non-object document, a missing
  // "operation_key", a non-string value, or a different key. The comparison is exact, so "charge"
  // in the file does not match a request for "billing.charge".
  const json::Value* selected = identity->is_object() ? identity->find("operation_key") : nullptr;
  if (!selected || !selected->is_string() || selected->as_string() != key)
    return fail(usage("exec_identity_mismatch",
                      "The reviewed identity must select the requested operation"));
  // The whole parsed definition document is attached, not only its key.
  body.set("identity", std::move(*identity));
  return body;
}

// ----- the System Model read -----

constexpr const char* kModelReadOperation = "branch model read";

// The time budget within its bounds. A negative budget is reported as typed rather than as
// the huge number its unsigned form would be.
Result<void> check_model_timeout(std::int64_t millis) {
  if (millis < 0) {
    // For a negative budget, this takes the error that bounded gives for a zero budget and adds
    // the value exactly as typed.
    CliError error = request_timeout::bounded(0, kModelReadOperation).error();
    return fail(std::move(error).with_detail("requested_ms", millis));
  }
  // Only pass or fail is kept from bounded. The limits later use the caller's original millis, not
  // any value bounded returns.
  auto bounded = request_timeout::bounded(static_cast<std::uint64_t>(millis), kModelReadOperation);
  if (!bounded) return fail(std::move(bounded.error()));
  return {};
}

// Core's execution limits for a time budget: fixed row, byte and statement bounds.
json::Value model_read_limits(std::int64_t millis) {
  // Only timeout_ms depends on the caller. The row, byte and statement bounds are constants.
  return json::Object{{"max_bytes", 8388608},
                      {"max_rows", 10000},
                      {"max_statements", 64},
                      {"timeout_ms", millis}};
}

}  // namespace

Result<std::string> read_sql(const std::optional<std::string>& sql,
                             const std::optional<std::filesystem::path>& sql_file) {
  // Comparing the two has_value results rejects both cases in one test: both sources given, or
  // neither given.
  if (sql.has_value() == sql_file.has_value())
    return fail(usage("sql_source_required", "Provide exactly one SQL argument or --sql-file"));
  std::string text;
  if (sql) {
    text = *sql;
  } else {
    // The reader's failure details are dropped and replaced by sql_file_read_failed.
    auto read = input::read_text_file(sql_file->native());
    if (!read)
      return fail(
          CliError("sql_file_read_failed", "SQL file could not be read", 400, ExitKind::kInput));
    text = std::move(*read);
  }
  // This runs after a successful read, so a file holding only blank lines gets sql_required rather
  // than a read error.
  if (keys::trim(text).empty()) return fail(usage("sql_required", "SQL must not be empty"));
  return text;
}

// ----- builders -----

Result<Interaction> run_interaction(const args::RunArgs& args) {
  // The SQL is checked first, so the parameter JSON is judged only once the statement is valid.
  auto sql = read_sql(args.sql, args.sql_file);
  if (!sql) return fail(std::move(sql.error()));
  // The default is an empty array, so the body always has a "parameters" key.
  json::Value parameters = json::Value::array();
  if (args.params_json) {
    auto parsed = json::parse(*args.params_json);
    // Any JSON that is not an array is refused, an object included. The elements themselves are
    // not checked against the {sql_type,value} shape here.
    if (!parsed || !parsed->is_array())
      return fail(usage("parameters_invalid", "Use an array of {sql_type,value} parameters"));
    parameters = std::move(*parsed);
  }
  json::Value body = json::Object{{"parameters", std::move(parameters)}, {"sql", std::move(*sql)}};
  // SQL runs never carry limits or an idempotency key.
  return Interaction{"sql", sql_lane(args.write), std::move(body), std::nullopt, std::nullopt};
}

Result<Interaction> batch_interaction(const args::RunBatchArgs& args,
                                      const input::StdinText& stdin_text) {
  // Metadata is refused before any batch source is looked at.
  if (args.metadata_json)
    return fail(usage("batch_metadata_unsupported", "A Core SQL batch contains only statements"));
  const args::BatchBodyArgs& batch = args.batch;
  json::Value body;
  if (batch.batch_jsonl) {
    const std::string& path = batch.batch_jsonl->native();
    input::InputSource source = input::File{path};
    // A path that argparse::is_stdin_path recognises is read from the standard input text instead
    // of from a file.
    if (argparse::is_stdin_path(path)) source = input::Stdin{};
    auto statements = input::parse_jsonl_objects(source, stdin_text);
    if (!statements) return fail(std::move(statements.error()));
    // Each JSON line becomes one statement, in file order.
    body = json::Object{{"statements", json::Array(std::move(*statements))}};
  } else {
    // source_from_parts picks the inline text, the file or stdin. A missing source gives
    // batch_required, and a non-object gives batch_invalid.
    auto object = input::parse_required_object(
        input::source_from_parts(batch.batch_json, native(batch.batch_file), batch.batch_stdin),
        stdin_text, "batch_required", "A SQL batch is required", "batch_invalid",
        "A SQL batch must be an object");
    if (!object) return fail(std::move(object.error()));
    body = std::move(*object);
  }
  return Interaction{"batch", sql_lane(args.write), std::move(body), std::nullopt, std::nullopt};
}

Result<Interaction> gateway_interaction(const gateway_args::GatewayExecuteArgs& args,
                                        const input::StdinText& stdin_text) {
  const gateway_args::RequestOptions& request = args.request;
  // The input comes first, so a bad input is reported even when the surface is wrong too.
  auto input = input::parse_optional_object(
      input::source_from_parts(request.input_json, native(request.input_file), request.input_stdin),
      stdin_text, "gateway_input_invalid", "Gateway input must be an object");
  if (!input) return fail(std::move(input.error()));

  // The lookup matches on the kind. Only "operation" maps to a route other than its own name,
  // namely "exec".
  const auto* surface = std::ranges::find(kSurfaces, std::string_view(args.surface_kind),
                                          &std::pair<std::string_view, std::string_view>::first);
  if (surface == kSurfaces.end())
    return fail(usage("gateway_surface_invalid",
                      "Use sql, query, mutation, ontology, disclosure, or operation"));

  // Lane and body are filled in by the branch below and limits after it. The idempotency key is
  // carried for every surface.
  Interaction interaction{std::string(surface->second), {}, {}, std::nullopt, args.idempotency_key};
  if (args.surface_kind == "operation") {
    if (args.action != "invoke") return fail(action_invalid());
    // An explicit --execution-lane replaces the default "write". The lane text is not checked
    // here.
    interaction.lane = request.execution_lane.value_or("write");
    auto body = operation_body(args, std::move(*input), stdin_text);
    if (!body) return fail(std::move(body.error()));
    interaction.body = std::move(*body);
  } else {
    if (args.action != "read" && args.action != "write") return fail(action_invalid());
    // A definition file given with any surface other than operation is refused rather than
    // ignored.
    if (request.operation_definition_file)
      return fail(usage("exec_identity_unsupported", "Callable identity is valid only for Exec"));
    // A mutation always needs the write lane, whatever the action says.
    interaction.lane =
        request.execution_lane.value_or(args.surface_kind == "mutation" ? "write" : args.action);
    interaction.body = std::move(*input);
  }

  // This only checks that the limits are valid JSON, and any JSON value is kept. Because it runs
  // last, a limits error shows only when everything else is valid.
  if (request.limits_json) {
    auto limits = json::parse(*request.limits_json);
    if (!limits) return fail(usage("limits_invalid", "Limits must be Core limits JSON"));
    interaction.limits = std::move(*limits);
  }
  return interaction;
}

Result<Interaction> raw_interaction(const composition_args::InteractionArgs& args,
                                    const input::StdinText& stdin_text) {
  // args::json_body reads the body. The channel and lane are passed on as typed, with no check
  // here.
  auto body = args::json_body(args.body, stdin_text);
  if (!body) return fail(std::move(body.error()));
  return Interaction{args.channel, args.lane, std::move(*body), std::nullopt, args.idempotency_key};
}

Result<Interaction> model_read_interaction(const system_model_args::SystemModelReadArgs& args,
                                           const input::StdinText& stdin_text) {
  // The budget is checked before the body, so a bad budget is reported even without one.
  std::optional<json::Value> limits;
  if (args.request_timeout_ms) {
    if (auto checked = check_model_timeout(*args.request_timeout_ms); !checked)
      return fail(std::move(checked.error()));
    // The limits use the same millis that passed the check. Without a budget, no limits are sent
    // at all.
    limits = model_read_limits(*args.request_timeout_ms);
  }
  auto body = input::parse_required_object(
      args.body.source(), stdin_text, "system_model_request_required",
      "System Model read request is required", "system_model_request_invalid",
      "System Model read request must be a JSON object");
  if (!body) return fail(std::move(body.error()));
  // The route comes from core_routes::command for the operation name, and the lane is always
  // "read".
  return Interaction{std::string(core_routes::command(kModelReadOperation)), "read",
                     std::move(*body), std::move(limits), std::nullopt};
}

// ----- executors -----

Result<output::CommandOutput> send(runtime::Runtime& rt, const Interaction& interaction) {
  // The fields are forwarded unchanged, with the optional limits given as the first argument.
  return core_transport::execute_with_idempotency(interaction.limits, rt, interaction.route,
                                                  interaction.lane, interaction.body,
                                                  interaction.idempotency_key);
}

namespace {

Result<output::CommandOutput> send_built(runtime::Runtime& rt, Result<Interaction> interaction) {
  // A builder error returns here before the runtime is touched, so nothing is sent.
  if (!interaction) return fail(std::move(interaction.error()));
  return send(rt, *interaction);
}

}  // namespace

Result<output::CommandOutput> execute(runtime::Runtime& rt,
                                      const gateway_args::GatewayExecuteArgs& args,
                                      const input::StdinText& stdin_text) {
  return send_built(rt, gateway_interaction(args, stdin_text));
}

// Each public executor is just its builder followed by send_built.
Result<output::CommandOutput> execute_run(runtime::Runtime& rt, const args::RunArgs& args) {
  return send_built(rt, run_interaction(args));
}

Result<output::CommandOutput> execute_run_batch(runtime::Runtime& rt,
                                                const args::RunBatchArgs& args,
                                                const input::StdinText& stdin_text) {
  return send_built(rt, batch_interaction(args, stdin_text));
}

Result<output::CommandOutput> execute_interaction(runtime::Runtime& rt,
                                                  const composition_args::InteractionArgs& args,
                                                  const input::StdinText& stdin_text) {
  return send_built(rt, raw_interaction(args, stdin_text));
}

Result<output::CommandOutput> execute_system_model_read(
    runtime::Runtime& rt, const system_model_args::SystemModelReadArgs& args,
    const input::StdinText& stdin_text) {
  // The time budget check inside the builder also runs before anything is sent.
  return send_built(rt, model_read_interaction(args, stdin_text));
}

}  // namespace velmora::gateway
