/*
 * Assembles the `services` command tree. Seven verbs come from the kRoutes table through
 * resource_group::route_command and end in service_registry::execute. The other verbs
 * (binding-request, reconnect-request, status, explain, doctor and logs) get hand-written options
 * and runners. Those runners read the parsed Matches into plain structs or option values, hand
 * them to service_binding or service_diagnostics, and wrap the result as JSON output. Options are
 * declared with hyphens but read back under underscored keys, as "timeout-ms" is read as
 * "timeout_ms", so renaming an option means changing both spellings. Every runner also reads "id",
 * which no option added here declares; each of these commands starts from with_id.
 */
#include "tenancy/service_registry_args.hpp"

#include <utility>

#include "help/help.hpp"
#include "tenancy/service_binding.hpp"
#include "tenancy/service_diagnostics.hpp"
#include "tenancy/service_registry.hpp"

namespace velmora::service_registry_args {

namespace {

using args::Arg;
using args::Command;
using args::Invocation;
using args::Matches;
using args::required_value;
using args::ValueParser;
using resource_group::at;
using resource_group::with_id;
using Output = Result<output::CommandOutput>;

// A required option whose text must pass the UUID parser before any runner sees it.
Arg uuid_option(std::string long_name, std::string value_name) {
  return Arg::option(std::move(long_name), std::move(value_name))
      .with_parser(ValueParser::uuid())
      .is_required();
}

Arg text_option(std::string long_name, std::string value_name) {
  return Arg::option(std::move(long_name), std::move(value_name)).is_required();
}

// The required path option shared by both request verbs; binding-request adds its own help text to
// it.
Arg request_file() {
  return Arg::option("request-file", "REQUEST_FILE").with_parser(ValueParser::path()).is_required();
}

Command binding_request() {
  Command c = with_id("binding-request");
  c.arg(text_option("key", "KEY"));
  c.arg(text_option("system", "SYSTEM"));
  c.arg(text_option("contract", "CONTRACT"));
  c.arg(text_option("operation", "OPERATION"));
  c.arg(uuid_option("executor", "EXECUTOR"));
  c.arg(uuid_option("application-id", "APPLICATION_ID"));
  c.arg(uuid_option("operation-id", "OPERATION_ID"));
  // The range is 100 to 120000 ms. The default "60000" matches both the value_or fallback in
  // BindingRequest::from and the struct's initializer, so all three must change together.
  c.arg(Arg::option("timeout-ms", "TIMEOUT_MS")
            .with_parser(ValueParser::unsigned_range(100, 120'000))
            .with_default("60000"));
  c.arg(request_file().with_help("New local file; preserve it for plan/review/apply and recovery"));
  // Unlike reconnect-request, this verb has no lambda: args::run_step is instantiated with the
  // struct type and service_binding::binding.
  c.runs(args::run_step<BindingRequest, service_binding::binding>);
  return c;
}

Command reconnect_request() {
  Command c = with_id("reconnect-request");
  c.arg(uuid_option("operation-id", "OPERATION_ID"));
  c.arg(request_file());
  // Builds the struct from the matches and wraps reconnect's result as JSON; no other option is
  // read.
  c.runs([](const Invocation& inv) {
    return args::json_output(
        service_binding::reconnect(inv.rt, ReconnectRequest::from(inv.matches)));
  });
  return c;
}

// `status` and `explain` inspect the service without running anything on its environment.
Output inspect(const Invocation& inv) {
  // Both nullopts request neither doctor checks nor log reading. Status and explain share this
  // runner, so the two verbs make the same call.
  return args::json_output(service_diagnostics::inspect(
      inv.rt, required_value(inv.matches, "id"), std::nullopt, std::nullopt));
}

// The inspection options; the inspection itself is another module's. Its document is printed
// as the envelope's "data", as are the request files'.
Command doctor() {
  Command c = with_id("doctor");
  c.arg(Arg::option("health-path", "HEALTH_PATH").with_default("/health"));
  c.runs([](const Invocation& inv) {
    service_diagnostics::Doctor doctor;
    // The value_or fallback repeats the option's default, so a change to "/health" must be made in
    // both places.
    doctor.health_path = inv.matches.value("health_path").value_or("/health");
    return args::json_output(service_diagnostics::inspect(
        inv.rt, required_value(inv.matches, "id"), doctor, std::nullopt));
  });
  return c;
}

Command logs() {
  Command c = with_id("logs");
  // The path is required and has no default, so the command never chooses a guest file by itself.
  c.arg(Arg::option("path", "PATH")
            .is_required()
            .with_help("Guest path, supplied explicitly. Never point this at a credential file"));
  // Lines run from 1 to 1000, default 100. Seconds (below) run from 1 to 30, default 15.
  c.arg(Arg::option("lines", "LINES").with_parser(ValueParser::unsigned_range(1, 1000)).with_default("100"));
  c.arg(Arg::flag("follow").with_help("Follow for a bounded interval. Re-run for the next interval"));
  c.arg(Arg::option("seconds", "SECONDS").with_parser(ValueParser::unsigned_range(1, 30)).with_default("15"));
  c.runs([](const Invocation& inv) {
    const Matches& m = inv.matches;
    // Positional aggregate initialisation, so this depends on Logs' member order: path, line
    // count, follow flag, seconds. The fallbacks 100 and 15 mirror the option defaults.
    service_diagnostics::Logs logs{
        required_value(m, "path"), m.value_u32("lines").value_or(100),
        m.flag("follow"), m.value_u32("seconds").value_or(15)};
    return args::json_output(
        service_diagnostics::inspect(inv.rt, required_value(m, "id"), std::nullopt, logs));
  });
  return c;
}

template <std::size_t I>
Command route() {
  return resource_group::route_command<kRoutes, I, service_registry::execute>();
}

}  // namespace

// Fields are read in struct order. The timeout falls back to 60000, and a missing request file
// yields an empty path rather than a failure.
BindingRequest BindingRequest::from(const Matches& m) {
  return {required_value(m, "id"),
          required_value(m, "key"),
          required_value(m, "system"),
          required_value(m, "contract"),
          required_value(m, "operation"),
          required_value(m, "executor"),
          required_value(m, "application_id"),
          required_value(m, "operation_id"),
          m.value_u32("timeout_ms").value_or(60'000),
          args::path_value(m, "request_file").value_or(std::filesystem::path())};
}

// Same rule as BindingRequest::from: an absent request file becomes an empty path.
ReconnectRequest ReconnectRequest::from(const Matches& m) {
  return {required_value(m, "id"), required_value(m, "operation_id"),
          args::path_value(m, "request_file").value_or(std::filesystem::path())};
}

args::Command command() {
  Command services("services");
  // at(kRoutes, "list") is evaluated at compile time, because its result is a template argument to
  // route.
  services.subcommand(route<at(kRoutes, "list")>());
  services.subcommand(binding_request());
  services.subcommand(reconnect_request());
  // Status and explain are both plain with_id commands with no options of their own, run by the
  // same inspect function.
  services.subcommand(with_id("status").runs(inspect));
  services.subcommand(with_id("explain").runs(inspect));
  services.subcommand(doctor());
  services.subcommand(logs());
  services.subcommand(route<at(kRoutes, "create")>());
  services.subcommand(route<at(kRoutes, "show")>());
  services.subcommand(route<at(kRoutes, "replace")>());
  services.subcommand(route<at(kRoutes, "reconnect")>());
  services.subcommand(route<at(kRoutes, "update-policy")>());
  services.subcommand(route<at(kRoutes, "disable")>());
  // Typed alone, the group shows its help page.
  services.runs([](const Invocation&) -> Result<output::CommandOutput> {
    return help::render_topic({"service-capabilities"});
  });
  return std::move(services).with_id_fn(resource_group::id_keeping_hyphens);
}

}  // namespace velmora::service_registry_args
