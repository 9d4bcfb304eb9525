#include "tenancy/service_registry_args.hpp"

#include <array>
#include <utility>

#include "cli/invocation.hpp"
#include "tenancy/resource_group.hpp"
#include "tenancy/service_registry.hpp"

namespace velmora::service_registry_args {

namespace {

using args::Arg;
using args::Command;
using args::Matches;
using args::required_value;
using args::ValueParser;

constexpr std::array<std::pair<std::string_view, RegistrySub>, 13> kRegistrySubs = {{
    {"list", RegistrySub::kList},
    {"binding-request", RegistrySub::kBindingRequest},
    {"reconnect-request", RegistrySub::kReconnectRequest},
    {"status", RegistrySub::kStatus},
    {"explain", RegistrySub::kExplain},
    {"doctor", RegistrySub::kDoctor},
    {"logs", RegistrySub::kLogs},
    {"create", RegistrySub::kCreate},
    {"show", RegistrySub::kShow},
    {"replace", RegistrySub::kReplace},
    {"reconnect", RegistrySub::kReconnect},
    {"update-policy", RegistrySub::kUpdatePolicy},
    {"disable", RegistrySub::kDisable},
}};

Arg id_arg() { return Arg::positional("ID").with_parser(ValueParser::uuid()).is_required(); }

Arg uuid_option(std::string long_name, std::string value_name) {
  return Arg::option(std::move(long_name), std::move(value_name))
      .with_parser(ValueParser::uuid())
      .is_required();
}

Arg text_option(std::string long_name, std::string value_name) {
  return Arg::option(std::move(long_name), std::move(value_name)).is_required();
}

Arg request_file() {
  return Arg::option("request-file", "REQUEST_FILE").with_parser(ValueParser::path()).is_required();
}

Command binding_request() {
  Command c = resource("binding-request");
  c.arg(text_option("key", "KEY"));
  c.arg(text_option("system", "SYSTEM"));
  c.arg(text_option("contract", "CONTRACT"));
  c.arg(text_option("operation", "OPERATION"));
  c.arg(uuid_option("executor", "EXECUTOR"));
  c.arg(uuid_option("application-id", "APPLICATION_ID"));
  c.arg(uuid_option("operation-id", "OPERATION_ID"));
  c.arg(Arg::option("timeout-ms", "TIMEOUT_MS")
            .with_parser(ValueParser::unsigned_range(100, 120'000))
            .with_default("60000"));
  c.arg(request_file().with_help("New local file; preserve it for plan/review/apply and recovery"));
  return c;
}

Command reconnect_request() {
  Command c = resource("reconnect-request");
  c.arg(uuid_option("operation-id", "OPERATION_ID"));
  c.arg(request_file());
  return c;
}

// The inspection options; the inspection itself is another module's.
Command doctor() {
  Command c = resource("doctor");
  c.arg(Arg::option("health-path", "HEALTH_PATH").with_default("/health"));
  return c;
}

Command logs() {
  Command c = resource("logs");
  c.arg(Arg::option("path", "PATH")
            .is_required()
            .with_help("Guest path, supplied explicitly. Never point this at a credential file"));
  c.arg(Arg::option("lines", "LINES").with_parser(ValueParser::unsigned_range(1, 1000)).with_default("100"));
  c.arg(Arg::flag("follow").with_help("Follow for a bounded interval. Re-run for the next interval"));
  c.arg(Arg::option("seconds", "SECONDS").with_parser(ValueParser::unsigned_range(1, 30)).with_default("15"));
  return c;
}

RegistryCommand registry_from(RegistrySub sub, const Matches& m) {
  RegistryCommand c;
  c.sub = sub;
  c.id = args::declared_value(m, "id").value_or("");
  c.body = body_of(m);
  if (sub == RegistrySub::kBindingRequest) {
    c.binding = {c.id,
                 required_value(m, "key"),
                 required_value(m, "system"),
                 required_value(m, "contract"),
                 required_value(m, "operation"),
                 required_value(m, "executor"),
                 required_value(m, "application_id"),
                 required_value(m, "operation_id"),
                 static_cast<std::uint32_t>(m.value_u64("timeout_ms").value_or(60'000)),
                 args::path_value(m, "request_file").value_or(std::filesystem::path())};
  } else if (sub == RegistrySub::kReconnectRequest) {
    c.reconnect = {c.id, required_value(m, "operation_id"),
                   args::path_value(m, "request_file").value_or(std::filesystem::path())};
  } else if (sub == RegistrySub::kDoctor) {
    c.doctor.health_path = m.value("health_path").value_or("/health");
  } else if (sub == RegistrySub::kLogs) {
    c.logs = {required_value(m, "path"), static_cast<std::uint32_t>(m.value_u64("lines").value_or(100)),
              m.flag("follow"), static_cast<std::uint32_t>(m.value_u64("seconds").value_or(15))};
  }
  return c;
}

// One runner on the group word serves the bare group and every sub-command below it.
Result<output::CommandOutput> run(const args::Invocation& inv) {
  return service_registry::execute(inv.rt, RegistryArgs::from(inv.matches), inv.stdin_text);
}

}  // namespace

args::Command resource(std::string word) {
  Command c(std::move(word));
  c.arg(id_arg());
  return c;
}

args::Command replace(std::string word) {
  Command c = resource(std::move(word));
  args::JsonBodyArgs::add_to(c);
  return c;
}

args::Command create() {
  Command c("create");
  args::JsonBodyArgs::add_to(c);
  return c;
}

args::JsonBodyArgs body_of(const args::Matches& m) {
  return m.command().find_arg("body_json") ? args::JsonBodyArgs::from(m) : args::JsonBodyArgs{};
}

std::string_view RegistryCommand::name() const {
  return kRegistrySubs[static_cast<std::size_t>(sub)].first;
}


RegistryArgs RegistryArgs::from(const Matches& matches) {
  const Matches* sub = matches.subcommand();
  auto kind = sub ? resource_group::sub_of(kRegistrySubs, sub->name()) : std::nullopt;
  if (!kind) return {};
  return {registry_from(*kind, *sub)};
}


args::Command command() {
  Command services("services");
  services.subcommand(Command("list"));
  services.subcommand(binding_request());
  services.subcommand(reconnect_request());
  services.subcommand(resource("status"));
  services.subcommand(resource("explain"));
  services.subcommand(doctor());
  services.subcommand(logs());
  services.subcommand(create());
  services.subcommand(resource("show"));
  services.subcommand(replace("replace"));
  services.subcommand(replace("reconnect"));
  services.subcommand(replace("update-policy"));
  services.subcommand(resource("disable"));
  services.runs(run);
  return services.with_id_fn(resource_group::id_keeping_hyphens);
}


}  // namespace velmora::service_registry_args
