#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/args.hpp"
#include "diagnostics/service_diagnostics.hpp"

// The command line of `tenancy instance services`: the service registrations of the selected
// session's instance. UUIDs are checked by the parser and held in canonical text, whatever
// form was typed.
namespace velmora::service_registry_args {

// The `services` sub-commands, in the order the parser lists them.
enum class RegistrySub : std::uint8_t {
  kList, kBindingRequest, kReconnectRequest, kStatus, kExplain, kDoctor, kLogs, kCreate, kShow,
  kReplace, kReconnect, kUpdatePolicy, kDisable,
};

// `binding-request`: a composition change that binds the service to one operation.
struct BindingRequest {
  std::string id;  // the service registration
  std::string key;
  std::string system;
  std::string contract;
  std::string operation;
  std::string executor;        // UUID of the executor principal
  std::string application_id;  // UUID
  std::string operation_id;    // UUID
  std::uint32_t timeout_ms = 60'000;
  std::filesystem::path request_file;
};

// `reconnect-request`: the body of a later `services reconnect`.
struct ReconnectRequest {
  std::string id;
  std::string operation_id;
  std::filesystem::path request_file;
};

struct RegistryCommand {
  RegistrySub sub = RegistrySub::kList;
  std::string id;           // every verb but list and create
  args::JsonBodyArgs body;  // create, replace, reconnect, update-policy
  BindingRequest binding;
  ReconnectRequest reconnect;
  service_diagnostics::Doctor doctor;  // doctor
  service_diagnostics::Logs logs;      // logs

  // The sub-command's word as typed.
  std::string_view name() const;
};

struct RegistryArgs {
  std::optional<RegistryCommand> command;  // absent for a bare group

  // From the matches of the `services` word.
  static RegistryArgs from(const args::Matches& matches);
};

// The `services` command with its thirteen sub-commands, run by the service registry. Its
// command ids are the group's id, a dot and the sub-command's word with its hyphens kept, or
// "help" for the bare group.
args::Command command();

// Sub-commands that the namespaces group shapes the same way: one positional UUID "ID"
// (`resource`), that and the body options (`replace`), the body options alone (`create`).
args::Command resource(std::string word);
args::Command replace(std::string word);
args::Command create();
// The body options of a parsed sub-command, none when it has no such options.
args::JsonBodyArgs body_of(const args::Matches& matches);

}  // namespace velmora::service_registry_args
